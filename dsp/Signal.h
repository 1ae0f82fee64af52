#pragma once

// Multichannel blocks of samples with shared, reference-counted storage.
//
// A signal is a channel count, a sample count and a shared pointer to its
// storage: one 64-byte aligned buffer per channel. Copying or assigning a
// signal shares the storage (no samples are copied); copy() makes an
// independent deep copy. The reference count is atomic, so signals sharing
// storage may be copied and released on different threads; the samples
// themselves are used by one thread at a time.
//
// Operations that build a new signal allocate. Code on the audio thread keeps
// member signals and reuses them with ensureDimensions(), which allocates only
// when a block is larger than any before.

#include "Vector.h"

#include <cassert>
#include <memory>
#include <vector>

namespace zarn::audio
{
/** The storage of a signal: one aligned buffer of `capacity` elements per channel. */
template <typename T>
struct SignalData
{
    SignalData (int channels, int samples)
        : numSamples (samples), capacity (samples)
    {
        buffers.reserve ((std::size_t) (channels > 0 ? channels : 0));

        try
        {
            for (int c = 0; c < channels; ++c)
                buffers.push_back (vec::allocate<T> (samples));
        }
        catch (...)
        {
            // No destructor runs for storage that is not constructed.
            for (auto* b : buffers)
                vec::free (b);
            throw;
        }
    }

    ~SignalData()
    {
        for (auto* b : buffers)
            vec::free (b);
    }

    SignalData (const SignalData&) = delete;
    SignalData& operator= (const SignalData&) = delete;

    int numSamples = 0;
    int capacity = 0;
    std::vector<T*> buffers;
};

template <typename T>
class Signal
{
public:
    using SampleType = T;

    /** An empty signal: 0 channels, 0 samples, no storage. */
    Signal() = default;

    /** New storage of the given size; the samples are not initialised. */
    Signal (int channels, int samples)
        : numChannels (channels), numSamples (samples),
          data (std::make_shared<SignalData<T>> (channels, samples))
    {
    }

    /** New storage with every sample set to value. */
    Signal (int channels, int samples, T value)
        : Signal (channels, samples)
    {
        for (int c = 0; c < numChannels; ++c)
            vec::set (value, data->buffers[(std::size_t) c], numSamples);
    }

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept { return numSamples; }
    bool hasStorage() const noexcept { return data != nullptr; }

    /** The storage's capacity per channel (0 without storage). */
    int getCapacity() const noexcept { return data != nullptr ? data->capacity : 0; }

    /** Channel c's buffer. Writes are seen by every signal sharing the storage. */
    T* getChannelData (int channel) const noexcept
    {
        assert (data != nullptr && channel >= 0 && channel < (int) data->buffers.size());
        return data->buffers[(std::size_t) channel];
    }

    /** True when both signals refer to the same storage. */
    bool sharesStorageWith (const Signal& other) const noexcept { return data != nullptr && data == other.data; }

    /** An independent deep copy (an empty signal gives an empty signal). */
    Signal copy() const
    {
        if (data == nullptr)
            return {};

        Signal result (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            vec::copy (getChannelData (c), result.getChannelData (c), numSamples);

        return result;
    }

    /** Keeps the storage when it holds at least `channels` buffers of at least
        `samples` elements (only the counts change, the samples stay); otherwise
        replaces it with new, uninitialised storage of exactly that size. */
    void ensureDimensions (int channels, int samples)
    {
        if (data != nullptr && data->capacity >= samples && (int) data->buffers.size() >= channels)
        {
            numChannels = channels;
            numSamples = samples;
            return;
        }

        data = std::make_shared<SignalData<T>> (channels, samples);
        numChannels = channels;
        numSamples = samples;
    }

    /** Sets every sample of every channel to zero (no allocation). */
    void clear() noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            vec::zero (getChannelData (c), numSamples);
    }

    /** Copies src's samples into this signal's storage, channel by channel, for
        the smaller of the two channel and sample counts (no allocation). */
    void copyFrom (const Signal& src) noexcept
    {
        const int channels = numChannels < src.numChannels ? numChannels : src.numChannels;
        const int samples = numSamples < src.numSamples ? numSamples : src.numSamples;

        for (int c = 0; c < channels; ++c)
            vec::copy (src.getChannelData (c), getChannelData (c), samples);
    }

    Signal extractSection (int offset, int length) const
    {
        Signal result (numChannels, length);

        for (int c = 0; c < numChannels; ++c)
            vec::copy (getChannelData (c) + offset, result.getChannelData (c), length);

        return result;
    }

    Signal extractChannels (int first, int count) const
    {
        Signal result (count, numSamples);

        for (int k = 0; k < count; ++k)
            vec::copy (getChannelData (first + k), result.getChannelData (k), numSamples);

        return result;
    }

    Signal createMultichannelSignal (int channels) const
    {
        Signal result (channels, numSamples);

        for (int c = 0; c < channels; ++c)
            vec::copy (getChannelData (0), result.getChannelData (c), numSamples);

        return result;
    }

    static Signal concatenate (const Signal& a, const Signal& b)
    {
        Signal result (a.numChannels, a.numSamples + b.numSamples);

        for (int c = 0; c < a.numChannels; ++c)
        {
            vec::copy (a.getChannelData (c), result.getChannelData (c), a.numSamples);
            vec::copy (b.getChannelData (c), result.getChannelData (c) + a.numSamples, b.numSamples);
        }

        return result;
    }

    /** Every sample clamped: first raised to low, then lowered to high. */
    static Signal bound (const Signal& s, T low, T high)
    {
        Signal result (s.numChannels, s.numSamples);

        for (int c = 0; c < s.numChannels; ++c)
        {
            vec::thresholdLT (s.getChannelData (c), result.getChannelData (c), s.numSamples, low);
            vec::thresholdGT (result.getChannelData (c), s.numSamples, high);
        }

        return result;
    }

    // Element-wise arithmetic: shaped like the left operand; the right operand
    // must have at least as many channels and samples.
    Signal operator+ (const Signal& right) const { return combine (right, [] (const T* r, T* d, int n) { vec::add (r, d, n); }); }
    Signal operator- (Signal right) const        { return combine (right, [] (const T* r, T* d, int n) { vec::sub (r, d, n); }); }
    Signal operator* (const Signal& right) const { return combine (right, [] (const T* r, T* d, int n) { vec::mul (r, d, n); }); }
    Signal operator/ (const Signal& right) const { return combine (right, [] (const T* r, T* d, int n) { vec::div (r, d, n); }); }

    /** Every sample times factor; exactly 0 gives exact zeros, exactly 1 an identical copy. */
    Signal operator* (T factor) const
    {
        Signal result = copy();

        for (int c = 0; c < result.numChannels; ++c)
            vec::mulC (factor, result.getChannelData (c), result.numSamples);

        return result;
    }

protected:
    template <typename Op>
    Signal combine (const Signal& right, Op op) const
    {
        Signal result = copy();

        for (int c = 0; c < result.numChannels; ++c)
            op (right.getChannelData (c), result.getChannelData (c), result.numSamples);

        return result;
    }

    int numChannels = 0;
    int numSamples = 0;
    std::shared_ptr<SignalData<T>> data;
};

template <typename T>
Signal<T> operator* (T factor, const Signal<T>& s)
{
    return s * factor;
}

/** A signal of real samples. */
template <typename T>
class RealSignal : public Signal<T>
{
public:
    using Signal<T>::Signal;
    RealSignal() = default;
    RealSignal (const Signal<T>& other) : Signal<T> (other) {}

    /** The signed maximum of each channel (0 for a channel with no samples). */
    std::vector<T> getMaxLevels() const
    {
        std::vector<T> levels ((std::size_t) this->numChannels, T (0));

        for (int c = 0; c < this->numChannels; ++c)
            vec::max (this->getChannelData (c), this->numSamples, &levels[(std::size_t) c]);

        return levels;
    }
};

class Signal64;
class ComplexSignal32;

/** 32-bit real audio: the unit of audio between the processor and the engine. */
class Signal32 : public RealSignal<float>
{
public:
    using RealSignal<float>::RealSignal;
    Signal32() = default;
    Signal32 (const Signal<float>& other) : RealSignal<float> (other) {}

    Signal64 toSignal64() const;
    ComplexSignal32 toComplex() const;

    static const Signal32 empty;
};

/** 64-bit real samples. */
class Signal64 : public Signal<double>
{
public:
    using Signal<double>::Signal;
    Signal64() = default;
    Signal64 (const Signal<double>& other) : Signal<double> (other) {}

    /** Each sample rounded to the nearest single-precision value. */
    Signal32 toSignal32() const;

    static const Signal64 empty;
};

/** Spectra: each channel holds the bins of one spectrum. */
class ComplexSignal32 : public Signal<complex32>
{
public:
    using Signal<complex32>::Signal;
    ComplexSignal32() = default;
    ComplexSignal32 (const Signal<complex32>& other) : Signal<complex32> (other) {}

    /** Element i of channel c = magnitude[c][i] * e^(j phase[c][i]). */
    ComplexSignal32 (const Signal<float>& magnitude, const Signal<float>& phase);

    /** The phase atan2 (im, re) of every element, in radians. */
    Signal32 getPhaseSignal() const;

    static const ComplexSignal32 empty;
};

class ComplexSignal64 : public Signal<complex64>
{
public:
    using Signal<complex64>::Signal;
    ComplexSignal64() = default;

    static const ComplexSignal64 empty;
};
} // namespace zarn::audio
