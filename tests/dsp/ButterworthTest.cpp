/*
 * Checks the Butterworth magnitude evaluators. Each one takes a list of frequencies and returns a
 * one-channel signal with one magnitude per frequency. The low and high passes are compared with
 * the closed form in `butterworth`, including fractional orders and an added corner gain in dB.
 * The edge inputs zero, negative, NaN and infinite frequencies and an empty list must give exact
 * values. The shelves, band stop and peak are checked at their ends, corners and centre, and for
 * cuts that are the reciprocal of boosts. An equaliser-like product of four responses must stay
 * exactly zero at DC and finite and positive elsewhere.
 */
#include <dsp/Butterworth.h>
#include <dsp/MathEx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zarn::audio;
namespace MathEx = zarn::MathEx;

namespace
{
// Runs from 1 Hz to 96 kHz, so the 800 Hz corner used below is approached from deep in the pass
// band and from far into the stop band.
const std::vector<float> spread { 1.0f, 20.0f, 100.0f, 440.0f, 1000.0f, 2500.0f, 9000.0f, 20000.0f, 96000.0f };

// Closed-form magnitude 1 / sqrt (1 + r^(2n)), with r = f / fc for a low pass and fc / f for a
// high pass. For example, r = 2 at order 2 gives 1 / sqrt (17).
double butterworth (double r, double order)
{
    return 1.0 / std::sqrt (1.0 + std::pow (r, 2.0 * order));
}
} // namespace

TEST (Butterworth, passFiltersAreHalfPowerAtTheCornerAndFollowTheirOrder)
{
    // The arguments are frequencies, corner, order and corner gain in dB. At 1000 Hz, r = 1, which
    // gives 1 / sqrt 2. At 2000 Hz, r = 2, which gives 1 / sqrt (1 + 2^4) = 1 / sqrt 17.
    const auto lp = Butterworth::evaluateLowPassFilter ({ 1000.0f, 2000.0f }, 1000.0f, 2.0f, 0.0f);
    ASSERT_EQ (lp.getNumChannels(), 1);
    ASSERT_EQ (lp.getNumSamples(), 2);
    EXPECT_FLOAT_EQ (lp.getChannelData (0)[0], (float) (1.0 / std::sqrt (2.0)));
    EXPECT_FLOAT_EQ (lp.getChannelData (0)[1], (float) (1.0 / std::sqrt (17.0)));

    // At its own corner, r = 1 for any order, so a third-order high pass also gives 1 / sqrt 2.
    const auto hp = Butterworth::evaluateHighPassFilter ({ 250.0f }, 250.0f, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ (hp.getChannelData (0)[0], (float) (1.0 / std::sqrt (2.0)));

    // Fractional orders are evaluated as written, not rounded.
    for (float order : { 0.5f, 1.0f, 1.5f, 2.25f, 4.0f, 8.0f })
    {
        const auto low = Butterworth::evaluateLowPassFilter (spread, 800.0f, order, 0.0f);
        const auto high = Butterworth::evaluateHighPassFilter (spread, 800.0f, order, 0.0f);

        for (size_t i = 0; i < spread.size(); ++i)
        {
            // The tolerance is absolute because the float result is held against the double
            // reference, and the deep stop-band values are tiny.
            EXPECT_NEAR (low.getChannelData (0)[i], butterworth (spread[i] / 800.0, order), 2e-6) << order << " " << spread[i];
            EXPECT_NEAR (high.getChannelData (0)[i], butterworth (800.0 / spread[i], order), 2e-6) << order << " " << spread[i];
        }
    }

    // A half-order slope is 3 dB per octave far above the corner.
    const auto half = Butterworth::evaluateLowPassFilter ({ 64000.0f, 128000.0f }, 100.0f, 0.5f, 0.0f);
    // Far above the corner the magnitude tends to r^-n. With n = 0.5, doubling r from 640 to 1280
    // scales it by 2^-0.5, which is -3.01 dB.
    EXPECT_NEAR (MathEx::toDecibel (half.getChannelData (0)[1] / half.getChannelData (0)[0]), -3.01f, 0.01f);
}

TEST (Butterworth, cornerGainShiftsTheValueAtTheCorner)
{
    for (float c : { -6.0f, 3.0f, 9.0f })
    {
        const auto lp = Butterworth::evaluateLowPassFilter ({ 500.0f }, 500.0f, 2.0f, c);
        const auto hp = Butterworth::evaluateHighPassFilter ({ 500.0f }, 500.0f, 1.5f, c);
        // The corner gain multiplies the half-power value. For example, -6 dB gives 0.501 / 1.414,
        // which is about 0.354.
        const double expected = std::pow (10.0, c / 20.0) / std::sqrt (2.0);
        EXPECT_NEAR (lp.getChannelData (0)[0], expected, 1e-5) << c;
        EXPECT_NEAR (hp.getChannelData (0)[0], expected, 1e-5) << c;
    }
}

TEST (Butterworth, highPassIsExactlyZeroAtAndBelowZeroHertzAndForNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The list holds zeros of both signs, a negative frequency, NaN and minus infinity. All of
    // them must give exactly 0, even with 3 dB of corner gain.
    const std::vector<float> f { 0.0f, -0.0f, -100.0f, nan, -std::numeric_limits<float>::infinity() };

    for (float c : { 0.0f, 3.0f })
    {
        const auto hp = Butterworth::evaluateHighPassFilter (f, 100.0f, 2.0f, c);

        for (size_t i = 0; i < f.size(); ++i)
            EXPECT_EQ (hp.getChannelData (0)[i], 0.0f) << i;
    }

    // The low pass is 1 at 0 Hz and 0 at infinity, never NaN.
    const auto lp = Butterworth::evaluateLowPassFilter ({ 0.0f, std::numeric_limits<float>::infinity() }, 100.0f, 2.0f, 0.0f);
    // At 0 Hz, r = 0 gives exactly 1. At infinity, the result must be a clean 0 rather than NaN
    // from an infinite ratio.
    EXPECT_EQ (lp.getChannelData (0)[0], 1.0f);
    EXPECT_EQ (lp.getChannelData (0)[1], 0.0f);
}

TEST (Butterworth, shelvesOfZeroDecibelsAreExactlyUnity)
{
    std::vector<float> f = spread;
    // 0 Hz and a negative frequency are added so the unity rule also covers the edges of the
    // frequency range.
    f.push_back (0.0f);
    f.push_back (-5.0f);

    // 1e-9 dB is a linear factor of about 1 + 1.2e-10, which is below float resolution, so it too
    // must give exactly 1. The corner gains 0 and 3 must not disturb that.
    for (float gain : { 0.0f, -0.0f, 1e-9f })
        for (float corner : { 0.0f, 3.0f })
        {
            const auto low = Butterworth::evaluateLowShelfFilter (f, gain, 200.0f, 1.0f, corner);
            const auto high = Butterworth::evaluateHighShelfFilter (f, gain, 5000.0f, 2.0f, corner);

            for (size_t i = 0; i < f.size(); ++i)
            {
                EXPECT_EQ (low.getChannelData (0)[i], 1.0f) << gain << " " << f[i];
                EXPECT_EQ (high.getChannelData (0)[i], 1.0f) << gain << " " << f[i];
            }
        }
}

TEST (Butterworth, shelvesReachTheirGainAndACutIsTheReciprocalOfTheBoost)
{
    // The linear factor of 12 dB, about 3.98.
    const float a12 = MathEx::fromDecibel (12.0f);
    const std::vector<float> f { 0.0f, 1.0f, 100.0f, 1000.0f, 10000.0f, 40000.0f };

    const auto lowBoost = Butterworth::evaluateLowShelfFilter (f, 12.0f, 1000.0f, 2.0f, 0.0f);
    const auto lowCut = Butterworth::evaluateLowShelfFilter (f, -12.0f, 1000.0f, 2.0f, 0.0f);
    const auto highBoost = Butterworth::evaluateHighShelfFilter (f, 12.0f, 1000.0f, 2.0f, 0.0f);
    const auto highCut = Butterworth::evaluateHighShelfFilter (f, -12.0f, 1000.0f, 2.0f, 0.0f);

    // The low shelf holds its full gain at 0 Hz and is back near 1 at 40 kHz, 40 times its corner.
    // The high-shelf checks mirror these.
    EXPECT_FLOAT_EQ (lowBoost.getChannelData (0)[0], a12);
    EXPECT_NEAR (lowBoost.getChannelData (0)[1], a12, 1e-5f);
    EXPECT_NEAR (lowBoost.getChannelData (0)[5], 1.0f, 0.002f);
    EXPECT_EQ (highBoost.getChannelData (0)[0], 1.0f);
    EXPECT_NEAR (highBoost.getChannelData (0)[1], 1.0f, 1e-5f);
    EXPECT_NEAR (highBoost.getChannelData (0)[5], a12, 0.002f);

    // At the corner of a shelf: half way in power terms, 1 + (A - 1) / sqrt 2.
    EXPECT_NEAR (lowBoost.getChannelData (0)[3], 1.0f + (a12 - 1.0f) / std::sqrt (2.0f), 1e-5f);

    // The cut must equal the reciprocal of the boost at every frequency, so a -12 dB shelf undoes
    // a +12 dB one up to float rounding.
    for (size_t i = 0; i < f.size(); ++i)
    {
        EXPECT_FLOAT_EQ (lowCut.getChannelData (0)[i], 1.0f / lowBoost.getChannelData (0)[i]) << f[i];
        EXPECT_FLOAT_EQ (highCut.getChannelData (0)[i], 1.0f / highBoost.getChannelData (0)[i]) << f[i];
    }
}

TEST (Butterworth, bandStopAndPeakAreCentredOnTheirFrequency)
{
    // The centre frequency, and points two decades below and two decades above it.
    const std::vector<float> f { 1000.0f, 10.0f, 100000.0f };
    const auto stop = Butterworth::evaluateBandStopFilter (f, 1000.0f, 1.0f, 2.0f);
    // At the centre the band stop is exactly zero, not just small.
    EXPECT_EQ (stop.getChannelData (0)[0], 0.0f);
    // Two decades away, t is about 141: 1 - 1/141.
    EXPECT_NEAR (stop.getChannelData (0)[1], 1.0f - 1.0f / (99.99f * std::sqrt (2.0f)), 1e-5f);
    EXPECT_NEAR (stop.getChannelData (0)[2], 1.0f - 1.0f / (99.99f * std::sqrt (2.0f)), 1e-5f);

    const auto boost = Butterworth::evaluatePeakFilter (f, 6.0f, 1000.0f, 1.0f, 2.0f);
    const auto cut = Butterworth::evaluatePeakFilter (f, -6.0f, 1000.0f, 1.0f, 2.0f);
    // At the centre the peak reaches exactly its gain, and the cut gives the reciprocal. Two
    // decades away both return to within 0.01 of unity.
    EXPECT_EQ (boost.getChannelData (0)[0], MathEx::fromDecibel (6.0f));
    EXPECT_FLOAT_EQ (cut.getChannelData (0)[0], 1.0f / MathEx::fromDecibel (6.0f));
    EXPECT_NEAR (boost.getChannelData (0)[1], 1.0f, 0.01f);
    EXPECT_NEAR (cut.getChannelData (0)[2], 1.0f, 0.01f);

    // The band edges (half an octave either side for a bandwidth of 1) are the
    // half-power points of the band stop: there t = 1.
    const auto edges = Butterworth::evaluateBandStopFilter ({ 1000.0f / std::sqrt (2.0f), 1000.0f * std::sqrt (2.0f) }, 1000.0f, 1.0f, 2.0f);
    EXPECT_NEAR (edges.getChannelData (0)[0], 1.0f - 1.0f / std::sqrt (2.0f), 1e-5f);
    EXPECT_NEAR (edges.getChannelData (0)[1], 1.0f - 1.0f / std::sqrt (2.0f), 1e-5f);
}

TEST (Butterworth, anEmptyListGivesOneChannelWithoutSamples)
{
    // Even an empty list gives one channel, so channel 0 can always be read and has length zero.
    for (const auto& s : { Butterworth::evaluateLowPassFilter ({}, 100.0f, 1.0f, 0.0f),
                           Butterworth::evaluateHighShelfFilter ({}, 6.0f, 100.0f, 1.0f, 0.0f),
                           Butterworth::evaluatePeakFilter ({}, 6.0f, 100.0f, 1.0f, 1.0f) })
    {
        EXPECT_EQ (s.getNumChannels(), 1);
        EXPECT_EQ (s.getNumSamples(), 0);
    }
}

TEST (Butterworth, theEqualiserProductIsExactlyZeroAtZeroHertzAndFiniteElsewhere)
{
    std::vector<float> f;

    // These are the 513 bin frequencies of a 1024-point transform at 48 kHz, from 0 to 24 kHz in
    // steps of 46.875 Hz.
    for (int i = 0; i < 513; ++i)
        f.push_back ((float) (i * 48000.0 / 1024.0));

    auto h = Butterworth::evaluateHighPassFilter (f, 20.0f, 2.0f, 0.0f);
    h = h * Butterworth::evaluateLowShelfFilter (f, -6.0f, 200.0f, 1.0f, 0.0f);
    // A 0 dB shelf is included: as checked above it is exactly 1, so it must leave the product
    // unchanged.
    h = h * Butterworth::evaluateHighShelfFilter (f, 0.0f, 8000.0f, 1.0f, 0.0f);
    h = h * Butterworth::evaluateLowPassFilter (f, 20000.0f, 4.0f, 0.0f);

    // The high pass is exactly 0 at DC, so the product is 0 there, not NaN or a denormal.
    EXPECT_EQ (h.getChannelData (0)[0], 0.0f);

    // Every other bin must be finite and strictly positive. This includes bins up to 24 kHz, above
    // the fourth-order 20 kHz low pass, where no factor may underflow to zero.
    for (int i = 1; i < 513; ++i)
    {
        ASSERT_TRUE (std::isfinite (h.getChannelData (0)[i])) << i;
        ASSERT_GT (h.getChannelData (0)[i], 0.0f) << i;
    }
}
