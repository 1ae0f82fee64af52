/*
 * Tests FourierTransform's real forward and inverse transforms against a direct double-precision
 * DFT and against known spectra, how it tracks the length it is set up for, and that
 * vec::RealFft::get hands out one shared transform per length under concurrent requests. A real
 * signal of n samples maps to n/2 + 1 complex bins. The inverse is unnormalised, so forward then
 * inverse multiplies by n, and the returning inverse makes its output 2 (bins - 1) samples long.
 */
#include <dsp/FourierTransform.h>
#include <dsp/RealFft.h>
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace zarn::audio;

namespace
{
using test::randomSignal;

// Direct DFT in double precision: bin k of x.
std::vector<complex64> directDft (const float* x, int n)
{
    // Only bins 0..n/2 are kept, as for a real input; n = 8 gives 5 bins.
    std::vector<complex64> bins ((std::size_t) n / 2 + 1);

    for (int k = 0; k <= n / 2; ++k)
        for (int i = 0; i < n; ++i)
        {
            // Negative exponent: bin k sums x[i] e^(-2 pi j k i / n), the sign convention the
            // forward transform is checked against.
            const double w = -2.0 * M_PI * (double) k * (double) i / (double) n;
            bins[(std::size_t) k].re += x[i] * std::cos (w);
            bins[(std::size_t) k].im += x[i] * std::sin (w);
        }

    return bins;
}
} // namespace

TEST (FourierTransform, anImpulseAndAConstantGiveFlatAndDcSpectra)
{
    FourierTransform fft;
    // Channel 0 is a unit impulse, whose spectrum is 1 in every bin. Channel 1 is all ones, which
    // puts their sum, 8, in the DC bin and 0 everywhere else.
    Signal32 x (2, 8, 0.0f);
    x.getChannelData (0)[0] = 1.0f;
    vec::set (1.0f, x.getChannelData (1), 8);

    ComplexSignal32 spectrum (2, 5);
    fft.forwardReal (x, spectrum);

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_FLOAT_EQ (spectrum.getChannelData (0)[k].re, 1.0f);
        EXPECT_FLOAT_EQ (spectrum.getChannelData (0)[k].im, 0.0f);
        EXPECT_NEAR (spectrum.getChannelData (1)[k].re, k == 0 ? 8.0f : 0.0f, 1e-6f);
        EXPECT_NEAR (spectrum.getChannelData (1)[k].im, 0.0f, 1e-6f);
    }
}

TEST (FourierTransform, forwardMatchesADirectDftAndTheRoundTripScalesByTheLength)
{
    // Lengths run from 2 to 32768; the quadratic-cost direct DFT is only run up to 1024.
    for (int n : { 2, 4, 8, 64, 1024, 32768 })
    {
        SCOPED_TRACE (n);
        FourierTransform fft;
        const Signal32 x = randomSignal (2, n, (unsigned) n);
        ComplexSignal32 spectrum (2, n / 2 + 1);
        fft.forwardReal (x, spectrum);

        if (n <= 1024)
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto reference = directDft (x.getChannelData (c), n);

                for (int k = 0; k <= n / 2; ++k)
                {
                    // Rounding error grows with the number of terms summed, hence a tolerance
                    // proportional to sqrt(n).
                    EXPECT_NEAR (spectrum.getChannelData (c)[k].re, reference[(std::size_t) k].re, 1e-4 * std::sqrt ((double) n));
                    EXPECT_NEAR (spectrum.getChannelData (c)[k].im, reference[(std::size_t) k].im, 1e-4 * std::sqrt ((double) n));
                }
            }
        }

        const Signal32 y = fft.inverseReal (spectrum);
        ASSERT_EQ (y.getNumChannels(), 2);
        ASSERT_EQ (y.getNumSamples(), n);

        // Forward then inverse is unnormalised, so each sample comes back multiplied by n, and the
        // tolerance scales with n as well.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (y.getChannelData (c)[i], (float) n * x.getChannelData (c)[i], 2e-5f * (float) n) << "channel " << c << " sample " << i;
    }
}

TEST (FourierTransform, theInverseLeavesItsSharedInputUntouchedAndIgnoresTheEdgeImaginaryParts)
{
    FourierTransform fft;
    const Signal32 x = randomSignal (1, 16, 7u);
    ComplexSignal32 spectrum (1, 9);
    fft.forwardReal (x, spectrum);

    // sharer is copy-constructed and before is a deep copy made with copy(). Identical bytes after
    // inverseReal show that the inverse changed nothing in the data seen through sharer.
    const ComplexSignal32 sharer = spectrum;
    const ComplexSignal32 before = spectrum.copy();
    const Signal32 plain = fft.inverseReal (spectrum);

    EXPECT_EQ (std::memcmp (before.getChannelData (0), sharer.getChannelData (0), 9 * sizeof (complex32)), 0);

    // Bin 0 (DC) and bin 8 (Nyquist for 16 samples) of a real signal have no imaginary part in
    // theory. Setting them here must leave the output byte-for-byte the same.
    spectrum.getChannelData (0)[0].im = 3.0f;
    spectrum.getChannelData (0)[8].im = -5.0f;
    const Signal32 withEdges = fft.inverseReal (spectrum);

    EXPECT_EQ (std::memcmp (plain.getChannelData (0), withEdges.getChannelData (0), 16 * sizeof (float)), 0);
    // The inverse also leaves these edited values in the spectrum rather than clearing them.
    EXPECT_EQ (spectrum.getChannelData (0)[0].im, 3.0f);
    EXPECT_EQ (spectrum.getChannelData (0)[8].im, -5.0f);
}

TEST (FourierTransform, keepsItsSetUpForOneLengthAndChangesItForAnother)
{
    FourierTransform fft;
    // A fresh transform has length 0. Each call then sets the length to that call's signal length,
    // whether forward or inverse.
    EXPECT_EQ (fft.getLength(), 0);

    Signal32 x8 (1, 8, 0.0f);
    ComplexSignal32 s5 (1, 5, complex32 {});
    fft.forwardReal (x8, s5);
    EXPECT_EQ (fft.getLength(), 8);

    Signal32 y8 (1, 8);
    fft.inverseReal (s5, y8);
    EXPECT_EQ (fft.getLength(), 8);

    ComplexSignal32 s9 (1, 9, complex32 {});
    Signal32 y16 (1, 16);
    // 9 bins with a 16-sample output switch the set-up to length 16.
    fft.inverseReal (s9, y16);
    EXPECT_EQ (fft.getLength(), 16);

    fft.forwardReal (x8, s5);
    EXPECT_EQ (fft.getLength(), 8);

    // No channels: nothing computed, but the set-up follows the length.
    Signal32 none (0, 32);
    ComplexSignal32 noSpectrum;
    fft.forwardReal (none, noSpectrum);
    EXPECT_EQ (fft.getLength(), 32);
}

TEST (FourierTransform, theReturningInverseSizesItsResultFromTheBinCount)
{
    FourierTransform fft;
    const ComplexSignal32 spectrum (2, 17, complex32 { 1.0f, 0.0f });
    // 17 bins give 2 * (17 - 1) = 32 output samples per channel.
    const Signal32 y = fft.inverseReal (spectrum);

    EXPECT_EQ (y.getNumChannels(), 2);
    EXPECT_EQ (y.getNumSamples(), 32);
    EXPECT_NEAR (y.getChannelData (1)[0], 32.0f, 1e-4f); // a flat spectrum is an impulse
    EXPECT_NEAR (y.getChannelData (1)[5], 0.0f, 1e-4f);
}

TEST (RealFft, oneSharedTransformPerLengthEvenWhenManyThreadsAskAtOnce)
{
    constexpr int numThreads = 8;
    // One slot per thread and request, written only by that thread, so the vector needs no
    // locking.
    std::vector<const vec::RealFft*> seen ((std::size_t) numThreads * 4);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, &seen]
        {
            for (int k = 0; k < 4; ++k)
                seen[(std::size_t) (t * 4 + k)] = &vec::RealFft::get (1 << (18 + (k + t) % 4));
        });

    for (auto& t : threads)
        t.join();

    for (int t = 0; t < numThreads; ++t)
        for (int k = 0; k < 4; ++k)
        {
            const int n = 1 << (18 + (k + t) % 4);
            // Every thread's pointer for a length must equal the one find returns, i.e. there is a
            // single instance per length.
            EXPECT_EQ (seen[(std::size_t) (t * 4 + k)], vec::RealFft::find (n));
            EXPECT_EQ (seen[(std::size_t) (t * 4 + k)]->getSize(), n);
        }

    // find reports only lengths already created, and neither 3 nor 2^29 was requested here.
    EXPECT_EQ (vec::RealFft::find (3), nullptr);
    EXPECT_EQ (vec::RealFft::find (1 << 29), nullptr);
}
