/*
 * Evaluates the equaliser's magnitude on a linear frequency grid from four closed-form filter
 * responses multiplied together. It turns that magnitude into a centred linear-phase FIR with one
 * inverse real transform. It also filters signals by zero-padded fast convolution, transforming
 * each response channel once and reusing one time buffer and one spectrum buffer for every signal.
 * With holdLowFrequencies, it builds a LowFrequencyFit per run of identical response channels and
 * hands it the uncut convolution still held in the time buffer.
 */
#include "OutputEqualizer.h"

#include "LowFrequencyFit.h"
#include "dsp/Butterworth.h"
#include "dsp/MathEx.h"
#include "dsp/RealFft.h"
#include "dsp/ScratchBuffer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zarn::audio
{
namespace
{
    bool isPowerOfTwo (int n) noexcept
    {
        // Rejects 0 and 1, so a transform always has at least two points; for example, 8 & 7 is 0
        // and passes, while 12 & 11 is 8 and fails.
        return n >= 2 && (n & (n - 1)) == 0;
    }

    bool isSilent (const float* x, int n) noexcept
    {
        // Exact comparison: only a channel whose every sample is zero skips the transform.
        return vec::maxAbs (x, n) == 0.0f;
    }
} // namespace

namespace OutputEqualizer
{
    Signal32 getFrequencyResponse (const EqualizerSettings& s, double sampleRate, int numBins)
    {
        numBins = std::max (0, numBins);
        std::vector<float> frequencies ((std::size_t) numBins, 0.0f);

        if (numBins >= 2)
        {
            // These are the bins of a real transform of 2 numBins - 2 points: with 513 bins at
            // 48000 Hz the spacing is 48000 / 1024, about 46.9 Hz, and the last bin lies at 24000
            // Hz. With fewer than 2 bins every frequency stays 0.
            const double spacing = sampleRate / (double) (2 * numBins - 2);

            for (int i = 0; i < numBins; ++i)
                frequencies[(std::size_t) i] = (float) ((double) i * spacing);
        }

        // Each slope is passed in units of 6 dB per octave, so the default high pass of 24 dB/oct
        // becomes 4.
        Signal32 h = Butterworth::evaluateHighPassFilter (frequencies, s.highPassCutOff, s.highPassSlope / 6.0f, 0.0f);
        const Signal32 lowShelf = Butterworth::evaluateLowShelfFilter (frequencies, s.lowShelfGain, s.lowShelfCutOff, s.lowShelfSlope / 6.0f, 0.0f);
        const Signal32 highShelf = Butterworth::evaluateHighShelfFilter (frequencies, s.highShelfGain, s.highShelfCutOff, s.highShelfSlope / 6.0f, 0.0f);
        const Signal32 lowPass = Butterworth::evaluateLowPassFilter (frequencies, s.lowPassCutOff, s.lowPassSlope / 6.0f, 0.0f);

        // The product builds up in place in h's only channel, which is then returned.
        float* m = h.getChannelData (0);
        vec::mul (lowShelf.getChannelData (0), m, numBins);
        vec::mul (highShelf.getChannelData (0), m, numBins);
        vec::mul (lowPass.getChannelData (0), m, numBins);
        return h;
    }

    Signal32 createImpulseResponse (const EqualizerSettings& settings, double sampleRate, int length, int numChannels)
    {
        length = std::max (0, length);
        const int half = length / 2;
        Signal32 response (1, length, 0.0f);

        if (! isPowerOfTwo (length))
        {
            // A zero length returns an empty response instead of an impulse.
            if (length > 0)
                response.getChannelData (0)[half] = 1.0f;

            return response.createMultichannelSignal (numChannels);
        }

        // A zero-phase spectrum scaled by 1 / N: its inverse transform is the
        // circularly even impulse response with the main lobe at sample 0.
        const Signal32 magnitude = getFrequencyResponse (settings, sampleRate, half + 1);
        vec::ScratchBuffer<complex32> spectrum (half + 1);
        vec::ScratchBuffer<float> circular (length);
        const float scale = 1.0f / (float) length;

        for (int k = 0; k <= half; ++k)
            spectrum.data[k] = { magnitude.getChannelData (0)[k] * scale, 0.0f };

        vec::RealFft::get (length).inverseDestroyingInput (spectrum.data, circular.data);

        // Rotate by half the length: the centre moves to sample N / 2.
        float* r = response.getChannelData (0);
        // For example, with length 8 and half 4, circular[4..7] becomes r[0..3] and circular[0..3]
        // becomes r[4..7], so circular sample 0 lands at r[4].
        vec::copy (circular.data + half, r, length - half);
        vec::copy (circular.data, r + (length - half), half);

        return response.createMultichannelSignal (numChannels);
    }

    void applyFilter (std::vector<Signal32>& signals, const Signal32& response, bool holdLowFrequencies)
    {
        if (signals.empty())
            return;

        const int length = signals.front().getNumSamples();
        const int numChannels = signals.front().getNumChannels();
        const int taps = response.getNumSamples();

        // Empty or mismatched input returns early and leaves every signal untouched.
        if (length < 1 || numChannels < 1 || taps < 1 || response.getNumChannels() < numChannels)
            return;

        // Linear convolution by one transform of at least S + R - 1 points.
        const int n = std::max (2, MathEx::findLargerPowerOfTwo (length + taps - 1));
        const int bins = n / 2 + 1;
        // The advance that makes the filtering zero phase: with 64 taps, output sample i is
        // convolution sample i + 31.
        const int start = (taps - 1) / 2;
        const auto& fft = vec::RealFft::get (n);
        // Applied when the result is copied out, and handed to the fit as the same scale.
        const float scale = 1.0f / (float) n;

        vec::ScratchBuffer<float> time (n);
        vec::ScratchBuffer<complex32> spectrum (bins);
        ComplexSignal32 responseSpectra (numChannels, bins);

        for (int c = 0; c < numChannels; ++c)
        {
            vec::copy (response.getChannelData (c), time.data, taps);
            vec::zero (time.data + taps, n - taps);
            fft.forward (time.data, responseSpectra.getChannelData (c));
        }

        // The fit of each channel's lowest frequencies, against the magnitude
        // of that channel's response (channels with equal responses share one).
        std::vector<std::shared_ptr<const LowFrequencyFit>> fits ((std::size_t) numChannels);

        if (holdLowFrequencies)
        {
            std::vector<float> magnitude ((std::size_t) bins);

            for (int c = 0; c < numChannels; ++c)
            {
                const float* h = response.getChannelData (c);

                // Only consecutive identical channels are detected; those share one fit object
                // instead of factoring the same system again.
                if (c > 0 && std::equal (h, h + taps, response.getChannelData (c - 1)))
                {
                    fits[(std::size_t) c] = fits[(std::size_t) c - 1];
                    continue;
                }

                vec::magnitude (responseSpectra.getChannelData (c), magnitude.data(), bins);
                // The equaliser's response is 40 ms long: the correction may
                // change the first and last 0.7 ms of each signal.
                fits[(std::size_t) c] = std::make_shared<const LowFrequencyFit> (magnitude.data(), n, length, taps / 64);
            }
        }

        for (auto& signal : signals)
        {
            // A signal of another shape is skipped and keeps its unfiltered samples.
            if (signal.getNumSamples() != length || signal.getNumChannels() != numChannels)
                continue;

            Signal32 filtered (numChannels, length);

            for (int c = 0; c < numChannels; ++c)
            {
                const float* x = signal.getChannelData (c);
                float* y = filtered.getChannelData (c);

                if (isSilent (x, length))
                {
                    vec::zero (y, length);
                    continue;
                }

                vec::copy (x, time.data, length);
                vec::zero (time.data + length, n - length);
                fft.forward (time.data, spectrum.data);
                vec::mul (responseSpectra.getChannelData (c), spectrum.data, bins);
                fft.inverseDestroyingInput (spectrum.data, time.data);
                // Keeps convolution samples start to start + length - 1.
                vec::mulC (time.data + start, scale, y, length);

                if (holdLowFrequencies)
                    fits[(std::size_t) c]->apply (time.data, length + taps - 1, start, scale, y);
            }

            signal = filtered;
        }
    }

    Signal32 applyFilter (const Signal32& signal, const Signal32& response)
    {
        std::vector<Signal32> signals { signal };
        applyFilter (signals, response);
        // When the batch call changed nothing and the element still shares the input's storage, a
        // copy is returned, so the result never aliases the argument.
        return signals.front().sharesStorageWith (signal) ? signal.copy() : signals.front();
    }
} // namespace OutputEqualizer
} // namespace zarn::audio
