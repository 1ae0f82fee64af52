#pragma once

// The part IirFilter32 and IirFilter64 share: one coefficient set installed on
// one history per channel, computed in precision T (float or double).
//
// setFilter() with the same order and channel count only exchanges the taps
// and keeps every history, so coefficients may change while audio runs
// without clicks or allocation; another order or channel count rebuilds the
// states with zero history (allocates). process() and reset() never allocate.
// Not thread-safe: the owner serialises setFilter, reset and process (the
// engine does so under its tail lock).

#include "IirCoefficients.h"
#include "IirState.h"
#include "Signal.h"

namespace zarn::audio
{
template <typename T>
class IirFilterBase
{
public:
    IirFilterBase (const IirFilterBase&) = delete;
    IirFilterBase& operator= (const IirFilterBase&) = delete;

    /** Installs `coefficients` on `numChannels` channel states. Returns false
        and changes nothing when the set is not valid (IirCoefficients::isValid)
        or numChannels is negative. */
    bool setFilter (int numChannels, const IirCoefficients& coefficients);

    /** Filters one channel's len single-precision samples (in place allowed),
        computing in precision T. */
    void processChannel (int channel, const float* src, float* dst, int len) noexcept
    {
        states.processChannel (channel, src, dst, len);
    }

    /** Filters channels 0 .. count - 1 from caller buffers (in place allowed);
        computes in precision T. No allocation. */
    void process (const float* const* src, float* const* dst, int count, int len) noexcept
    {
        states.process (0, src, dst, count, len);
    }

    /** Zeros every channel's history; the taps stay. */
    void reset() noexcept { states.clearHistory(); }

    /** A copy of the installed coefficients. */
    IirCoefficients getCoefficients() const { return { b, a }; }

    int getOrder() const noexcept { return order; }
    int getNumChannels() const noexcept { return channels; }

protected:
    IirFilterBase() = default;
    ~IirFilterBase() = default;

    /** Filters channel c of input into channel c of output for every installed
        channel present in input, over input's length. */
    template <typename Sample>
    void processSignal (const Signal<Sample>& input, const Signal<Sample>& output) noexcept
    {
        const int n = input.getNumSamples();
        const int count = channels < input.getNumChannels() ? channels : input.getNumChannels();

        // Groups of channel pointers keep the interleaved kernels busy without a heap array.
        for (int c = 0; c < count; c += 4)
        {
            const int group = count - c < 4 ? count - c : 4;
            const Sample* src[4];
            Sample* dst[4];

            for (int k = 0; k < group; ++k)
            {
                src[k] = input.getChannelData (c + k);
                dst[k] = output.getChannelData (c + k);
            }

            states.process (c, src, dst, group, n);
        }
    }

    std::vector<double> b, a;
    vec::IirState<T> states;
    int order = 0;
    int channels = 0;
};

template <typename T>
bool IirFilterBase<T>::setFilter (int numChannels, const IirCoefficients& coefficients)
{
    if (numChannels < 0 || ! coefficients.isValid())
        return false;

    const int newOrder = coefficients.getOrder();

    if (newOrder != order || numChannels != channels)
    {
        order = newOrder;
        channels = numChannels;
        states.init (coefficients.b.data(), coefficients.a.data(), order, channels);
    }
    else
    {
        states.setTaps (coefficients.b.data(), coefficients.a.data());
    }

    // Same length as before on a tap exchange: no allocation.
    b.assign (coefficients.b.begin(), coefficients.b.end());
    a.assign (coefficients.a.begin(), coefficients.a.end());
    return true;
}
} // namespace zarn::audio
