/*
 * Checks the static generators of SignalGenerator<float>. generateSinusRamp fills every channel
 * with the same half-cosine fade that starts at one value and heads for another over n samples.
 * generateTone writes a cosine of given magnitude and frequency from the phase passed by
 * reference, then leaves that phase advanced and wrapped into [0, 2π). The ramp tests pin the
 * start value, the closed form and the sum of opposing fades. The tone tests pin continuation
 * across blocks, and finite samples and phases for inputs outside the nominal range.
 */
#include <dsp/SignalGenerator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarn::audio;

namespace
{
constexpr double twoPi = 6.283185307179586;
}

TEST (SignalGenerator, sinusRampFollowsHalfACosineFromItsStartValue)
{
    const auto r = SignalGenerator<float>::generateSinusRamp (2, 4, 0.0f, 1.0f);
    ASSERT_EQ (r.getNumChannels(), 2);
    ASSERT_EQ (r.getNumSamples(), 4);
    // For n = 4 the ramp from 0 to 1 is (1 - cos (π i / 4)) / 2, giving 0, about 0.146, 0.5 and
    // about 0.854; it never reaches 1.
    const float expected[] = { 0.0f, (float) ((1.0 - std::cos (3.141592653589793 / 4)) / 2), 0.5f,
                               (float) ((1.0 + std::cos (3.141592653589793 / 4)) / 2) };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (r.getChannelData (c)[i], expected[i], 1e-7f) << c << " " << i;

    EXPECT_NEAR (expected[1], 0.146f, 1e-3f);

    struct Case { int n; float from, to; };

    // n = 1 gives only the start value, and equal ends must stay exactly at that value. The last
    // case spans from -3.3 to a million.
    for (auto [n, from, to] : { Case { 1, 0.3f, -7.0f }, Case { 1, 2.0f, 5.0f }, Case { 8, 0.7f, 0.7f },
                                Case { 3, 1e-3f, 1.0f }, Case { 512, 0.1234567f, 0.9f }, Case { 7, -3.3f, 1e6f } })
    {
        const auto ramp = SignalGenerator<float>::generateSinusRamp (1, n, from, to);
        EXPECT_EQ (ramp.getChannelData (0)[0], from) << n;

        for (int i = 0; i < n; ++i)
        {
            const double exact = from + (to - from) * 0.5 * (1.0 - std::cos (3.141592653589793 * i / n));
            EXPECT_NEAR (ramp.getChannelData (0)[i], exact, 1e-6 * (1.0 + std::fabs (exact))) << n << " " << i;

            if (from == to)
            {
                EXPECT_EQ (ramp.getChannelData (0)[i], from);
            }
        }
    }
}

TEST (SignalGenerator, opposingRampsSumToOneAtEverySample)
{
    for (int n : { 1, 2, 3, 64, 1000, 4097 })
    {
        const auto down = SignalGenerator<float>::generateSinusRamp (1, n, 1.0f, 0.0f);
        const auto up = SignalGenerator<float>::generateSinusRamp (1, n, 0.0f, 1.0f);

        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (down.getChannelData (0)[i] + up.getChannelData (0)[i], 1.0f, 1.2e-7f) << n << " " << i;

        EXPECT_EQ (down.getChannelData (0)[0], 1.0f);
        EXPECT_EQ (up.getChannelData (0)[0], 0.0f);
    }
}

TEST (SignalGenerator, toneStartsAtItsPhaseAndAdvancesItAcrossTheBlock)
{
    // The relative frequency is single precision, as the tone generator takes it.
    const double f = (double) (1000.0f / 48000.0f);

    for (int n : { 1, 48, 100, 4800, 10001 })
    {
        float phase = 0.0f;
        const auto t = SignalGenerator<float>::generateTone (2, n, 48000.0f, 1.0f, 1000.0f, phase);
        EXPECT_EQ (t.getChannelData (0)[0], 1.0f);
        // After n samples the phase is 2π f n wrapped into [0, 2π); for n = 48 that is about one
        // full cycle.
        EXPECT_NEAR (phase, std::fmod (twoPi * f * n, twoPi), 1e-6) << n;
        EXPECT_GE (phase, 0.0f);
        EXPECT_LT ((double) phase, twoPi);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (t.getChannelData (0)[i], std::cos (twoPi * f * i), 1e-6) << i;
            ASSERT_EQ (t.getChannelData (1)[i], t.getChannelData (0)[i]);
        }
    }

    // Two blocks continue one another.
    float phase = 0.5f;
    const auto a = SignalGenerator<float>::generateTone (1, 37, 44100.0f, 0.5f, 441.0f, phase);
    const auto b = SignalGenerator<float>::generateTone (1, 37, 44100.0f, 0.5f, 441.0f, phase);
    // 441 Hz at 44100 Hz is 0.01 cycle per sample, so b's first sample continues where a's 37
    // samples stopped.
    EXPECT_NEAR (b.getChannelData (0)[0], 0.5 * std::cos (twoPi * 0.01 * 37 + 0.5), 1e-5);
    EXPECT_NEAR (a.getChannelData (0)[36], 0.5 * std::cos (twoPi * 0.01 * 36 + 0.5), 1e-5);
}

TEST (SignalGenerator, toneOutsideItsNominalRangeStillWritesDefinedSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { float magnitude, frequency, phase; };

    for (auto [magnitude, frequency, phase] : { Case { 1.0f, 100.0f, -1.0f }, Case { 1.0f, 100.0f, 7.0f },
                                                Case { 1.0f, 100.0f, 1000.0f }, Case { 1.0f, 100.0f, nan },
                                                Case { 0.0f, 100.0f, 1.0f }, Case { -2.0f, 100.0f, 1.0f },
                                                Case { 1.0f, 30000.0f, 1.0f }, Case { nan, 100.0f, 1.0f },
                                                Case { 1.0f, nan, 1.0f } })
    {
        float p = phase;
        // Negative, large or NaN phases, zero or negative magnitudes, a frequency above half the
        // sample rate and NaN inputs must still give finite samples and a phase in [0, 2π).
        const auto t = SignalGenerator<float>::generateTone (1, 64, 48000.0f, magnitude, frequency, p);

        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (t.getChannelData (0)[i])) << magnitude << " " << frequency << " " << phase;

        EXPECT_GE (p, 0.0f);
        EXPECT_LT ((double) p, twoPi);

        if (std::isfinite (phase) && std::isfinite (magnitude) && std::isfinite (frequency))
        {
            // Wrapping twice maps negative phases into [0, 2π): -1 becomes 2π - 1, about 5.283.
            const double start = std::fmod (std::fmod ((double) phase, twoPi) + twoPi, twoPi);
            EXPECT_NEAR (t.getChannelData (0)[0], magnitude * std::cos (start), 1e-4);
        }
    }
}
