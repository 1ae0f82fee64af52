#pragma once

// Signals and reference measurements the dsp and reverb tests share: seeded
// white noise and the zero-padded magnitude spectrum of an impulse response.

#include <dsp/FourierTransform.h>
#include <dsp/Signal.h>
#include <dsp/Vector.h>

#include <algorithm>
#include <random>
#include <vector>

namespace zarn::audio::test
{
/** channels x samples of uniform noise in [-1, 1), the same for the same seed. */
inline Signal32 randomSignal (int channels, int samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signal32 s (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannelData (c)[i] = dist (rng);

    return s;
}

/** Magnitudes of bins 0 .. n/2 of the n-point spectrum of x's first
    min (taps, n) samples, zero-padded to n. */
inline std::vector<float> magnitudeSpectrum (const float* x, int taps, int n)
{
    Signal32 padded (1, n, 0.0f);
    vec::copy (x, padded.getChannelData (0), std::min (taps, n));
    ComplexSignal32 spectrum (1, n / 2 + 1);
    FourierTransform fft;
    fft.forwardReal (padded, spectrum);
    std::vector<float> m ((size_t) (n / 2 + 1));
    vec::magnitude (spectrum.getChannelData (0), m.data(), n / 2 + 1);
    return m;
}
} // namespace zarn::audio::test
