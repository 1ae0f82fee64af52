/*
 * Generates cosine tones and half-cosine ramps into one channel, then copies that channel to every
 * other channel, so every multi-channel result holds identical channels. The Signal32 forms return
 * an empty signal for fewer than one channel and a zero-length signal for a non-positive n.
 * Otherwise they fill channel 0 through the pointer forms and then call copyChannel0.
 */
#include "SignalGenerator.h"

#include "Random.h"

#include <cmath>

namespace zarn::audio
{
namespace
{
constexpr double pi = 3.141592653589793;

// Channel 0 must already hold the samples; with a single channel the loop does not run.
void copyChannel0 (Signal32& s)
{
    for (int c = 1; c < s.getNumChannels(); ++c)
        vec::copy (s.getChannelData (0), s.getChannelData (c), s.getNumSamples());
}
} // namespace

void SignalGenerator<float>::generateTone (float* dst, int n, float sampleRate, float magnitude, float frequency, float& phase) noexcept
{
    // The frequency goes to vec::tone as cycles per sample, and phase goes by reference so that it
    // can be advanced for the next block.
    vec::tone (dst, n, magnitude, frequency / sampleRate, phase);
}

Signal32 SignalGenerator<float>::generateTone (int numChannels, int n, float sampleRate, float magnitude, float frequency, float& phase)
{
    if (numChannels < 1)
        return {};

    Signal32 result (numChannels, n > 0 ? n : 0);

    if (n > 0)
    {
        generateTone (result.getChannelData (0), n, sampleRate, magnitude, frequency, phase);
        copyChannel0 (result);
    }

    return result;
}

float SignalGenerator<float>::sinusRampShape (int k, int n) noexcept
{
    // Computed in double and then rounded: k = 0 gives 0 and k = n / 2 gives 1, while k = n would
    // give 2; with n = 4 and k = 1 the result is 1 - cos (pi / 4), about 0.293.
    return (float) (1.0 - std::cos (pi * (double) k / (double) n));
}

float SignalGenerator<float>::sinusRampValue (int k, int n, float from, float to) noexcept
{
    const float h = (to - from) * 0.5f;
    return from + h * sinusRampShape (k, n);
}

void SignalGenerator<float>::generateSinusRamp (float* dst, int n, float from, float to) noexcept
{
    // h is half the swing because the shape rises from 0 towards 2: from 0 to 1 with n = 2 gives
    // 0, then 1 - cos (pi / 2) = 1 times 0.5, so 0.5.
    const float h = (to - from) * 0.5f;

    for (int k = 0; k < n; ++k)
        dst[k] = from + h * sinusRampShape (k, n);
}

Signal32 SignalGenerator<float>::generateSinusRamp (int numChannels, int n, float from, float to)
{
    if (numChannels < 1)
        return {};

    Signal32 result (numChannels, n > 0 ? n : 0);

    if (n > 0)
    {
        generateSinusRamp (result.getChannelData (0), n, from, to);
        copyChannel0 (result);
    }

    return result;
}
} // namespace zarn::audio
