/*
 * Tests the IirCoefficients designs (smoothing, low-pass, high shelf) by their gains at DC, at
 * Nyquist and at the corner, and checks IirFilter32 and IirFilter64 against referenceFilter, a
 * literal double-precision difference equation. Further tests cover in-place and block-split
 * processing, coefficient swaps that keep the history when channel count and order stay the same,
 * and a restart from silence when either changes or on reset. They also cover refusal of sets that
 * cannot be normalised by a0, and a very low corner that needs double precision to move at all.
 */
#include <dsp/DspCore.h>
#include <dsp/IirCoefficients.h>
#include <dsp/IirFilter32.h>
#include <dsp/IirFilter64.h>
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zarn::audio;

namespace
{
using test::randomSignal;

constexpr double pi = 3.141592653589793;

// The difference equation a0 y[n] = sum bk x[n-k] - sum(k>=1) ak y[n-k], evaluated
// literally in double over the whole history: the independent reference.
std::vector<double> referenceFilter (const IirCoefficients& k, const std::vector<double>& x)
{
    // a is indexed up to the same order as b, so it must be at least as long.
    const int order = (int) k.b.size() - 1;
    std::vector<double> y (x.size(), 0.0);

    for (int n = 0; n < (int) x.size(); ++n)
    {
        double acc = 0.0;

        // j <= n drops terms from before sample 0, so the history starts from silence.
        for (int j = 0; j <= order && j <= n; ++j)
            acc += k.b[(size_t) j] * x[(size_t) (n - j)];

        for (int j = 1; j <= order && j <= n; ++j)
            acc -= k.a[(size_t) j] * y[(size_t) (n - j)];

        // Dividing by a0 handles sets where a0 != 1; e.g. { 0.5 } over { 2.0 } scales the input by
        // 0.25.
        y[(size_t) n] = acc / k.a[0];
    }

    return y;
}

std::vector<double> channelAsDouble (const Signal32& s, int c)
{
    return std::vector<double> (s.getChannelData (c), s.getChannelData (c) + s.getNumSamples());
}

// A stable third-order set with a0 != 1 (poles 0.5, 0.6 +- 0.3j, all scaled by 2).
IirCoefficients thirdOrder()
{
    // b and a each have four entries (order 3), and a0 = 2 forces the filter to normalise.
    return { { 0.2, 0.1, -0.05, 0.3 }, { 2.0, -3.4, 2.4, -0.9 } };
}
} // namespace

TEST (IirCoefficients, passThroughDesignsLeaveTheSignalUnchanged)
{
    const auto smoothing = IirCoefficients::createSmoothing (0.0);
    // Smoothing with 0 is y[n] = x[n], so b and a are both { 1, 0 }.
    EXPECT_EQ (smoothing.b, (std::vector<double> { 1.0, 0.0 }));
    EXPECT_EQ (smoothing.a, (std::vector<double> { 1.0, 0.0 }));

    for (double f : { 100.0, 2500.0, 15000.0 })
    {
        // A shelf gain of 1 gives b equal to a, a transfer function of exactly 1.
        const auto shelf = IirCoefficients::createHighShelf (f, 1.0, 48000.0);
        EXPECT_EQ (shelf.b, shelf.a) << f;
    }

    const auto input = randomSignal (5, 300, 1);

    // Each pass-through set must reproduce all five channels bit for bit, not merely within a
    // tolerance.
    for (const auto& k : { smoothing, IirCoefficients::createHighShelf (1234.0, 1.0, 44100.0) })
    {
        IirFilter32 filter;
        ASSERT_TRUE (filter.setFilter (5, k));
        Signal32 output (5, 300);
        filter.process (input, output);

        for (int c = 0; c < 5; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (output.getChannelData (c)[i], input.getChannelData (c)[i]);
    }
}

TEST (IirCoefficients, lowPassHasUnityGainAtDcAndHalfPowerAtTheCorner)
{
    // At very low corners a0 + a1 + a2 cancels to about 1e-10, so the designed
    // DC gain carries the rounding of 1 +- alpha.
    struct Case { double f, fs, dcTolerance; };

    for (auto [f, fs, tolerance] : { Case { 0.1, 192000.0, 1e-4 }, Case { 1.0, 48000.0, 1e-7 },
                                     Case { 1000.0, 44100.0, 1e-12 }, Case { 18000.0, 48000.0, 1e-12 } })
    {
        const auto k = IirCoefficients::createLowPass (f, fs);
        ASSERT_EQ (k.b.size(), 3u);
        // At DC, where z = 1, the gain is the sum of b over the sum of a.
        EXPECT_NEAR ((k.b[0] + k.b[1] + k.b[2]) / (k.a[0] + k.a[1] + k.a[2]), 1.0, tolerance) << f;

        // |H| at the (pre-warped) corner: the bilinear design puts -3 dB exactly at f.
        const double w = 2.0 * pi * f / fs;
        // Evaluates p0 + p1 e^(-jw) + p2 e^(-2jw), i.e. the polynomial at z = e^(jw), and returns
        // its magnitude.
        auto evalAt = [&] (const std::vector<double>& p) {
            const double re = p[0] + p[1] * std::cos (w) + p[2] * std::cos (2 * w);
            const double im = -p[1] * std::sin (w) - p[2] * std::sin (2 * w);
            return std::hypot (re, im);
        };
        // sqrt(0.5) is -3 dB in amplitude.
        EXPECT_NEAR (evalAt (k.b) / evalAt (k.a), std::sqrt (0.5), 1e-6) << f;
    }
}

TEST (IirCoefficients, highShelfScalesHighFrequenciesByItsLinearGain)
{
    const auto k = IirCoefficients::createHighShelf (1000.0, 0.25, 48000.0);
    // DC (z = 1) stays at unity, while Nyquist (z = -1, alternating signs) takes the shelf gain of
    // 0.25.
    const double dc = (k.b[0] + k.b[1] + k.b[2]) / (k.a[0] + k.a[1] + k.a[2]);
    const double nyquist = (k.b[0] - k.b[1] + k.b[2]) / (k.a[0] - k.a[1] + k.a[2]);
    EXPECT_NEAR (dc, 1.0, 1e-12);
    EXPECT_NEAR (nyquist, 0.25, 1e-3);
}

TEST (IirFilter32, matchesTheDifferenceEquationForEveryOrderAndChannelCount)
{
    // Orders 0 to 3: a bare gain of 0.5 / 2, first-order smoothing, two second-order designs and
    // thirdOrder.
    const std::vector<IirCoefficients> sets {
        { { 0.5 }, { 2.0 } },
        IirCoefficients::createSmoothing (0.9),
        IirCoefficients::createLowPass (500.0, 48000.0),
        IirCoefficients::createHighShelf (3000.0, 0.3, 48000.0),
        thirdOrder(),
    };

    for (const auto& k : sets)
    {
        // Channel counts from 1 to 9, including odd ones, with a different random input for each
        // count.
        for (int channels : { 1, 2, 3, 4, 5, 7, 9 })
        {
            const auto input = randomSignal (channels, 700, (unsigned) channels);
            IirFilter32 filter;
            ASSERT_TRUE (filter.setFilter (channels, k));
            Signal32 output (channels, 700);
            filter.process (input, output);

            for (int c = 0; c < channels; ++c)
            {
                const auto expected = referenceFilter (k, channelAsDouble (input, c));

                // Float output against the double reference; 2e-5 allows for single-precision
                // rounding.
                for (int i = 0; i < 700; ++i)
                    ASSERT_NEAR (output.getChannelData (c)[i], expected[(size_t) i], 2e-5)
                        << "order " << k.getOrder() << ", channel " << c << " of " << channels << ", sample " << i;
            }
        }
    }
}

TEST (IirFilter32, inPlaceAndBlockSplitProcessingGiveTheSameOutput)
{
    const auto k = IirCoefficients::createLowPass (2000.0, 48000.0);
    const auto input = randomSignal (5, 1000, 7);

    // The reference is a single call over all 1000 samples.
    IirFilter32 whole;
    whole.setFilter (5, k);
    Signal32 expected (5, 1000);
    whole.process (input, expected);

    IirFilter32 split;
    split.setFilter (5, k);
    Signal32 work = input.copy();
    int offset = 0;

    // The block lengths sum to 1000 and include an empty block, which must leave the filter's
    // state unchanged.
    for (int len : { 1, 63, 0, 200, 511, 225 })
    {
        // Each block comes from a copy of the input, is filtered in place, and is compared exactly
        // with the one-pass output at the same offset.
        Signal32 block = work.extractSection (offset, len);
        split.processInPlace (block);

        for (int c = 0; c < 5; ++c)
            for (int i = 0; i < len; ++i)
                ASSERT_EQ (block.getChannelData (c)[i], expected.getChannelData (c)[offset + i]);

        offset += len;
    }
}

TEST (IirFilter32, sameOrderTapSwapContinuesFromTheHistory)
{
    // Two smoothing filters: after the swap, y[n] = (1 - p2) x[n] + p2 y[n-1]
    // must continue from the last output, not from silence.
    const auto first = IirCoefficients::createSmoothing (0.99);
    const auto second = IirCoefficients::createSmoothing (0.5);
    IirFilter32 filter;
    filter.setFilter (2, first);

    Signal32 ones (2, 400, 1.0f);
    Signal32 out (2, 400);
    filter.process (ones, out);
    const float last = out.getChannelData (1)[399];
    // After 400 samples of 1 through smoothing 0.99, the output is 1 - 0.99^400, about 0.98.
    ASSERT_GT (last, 0.9f);

    // Same order (1) and channel count, so the history survives the swap.
    ASSERT_TRUE (filter.setFilter (2, second));
    Signal32 zeros (2, 3, 0.0f);
    Signal32 tail (2, 3);
    filter.process (zeros, tail);

    for (int c = 0; c < 2; ++c)
    {
        // With zero input and p2 = 0.5, each step halves the previous output: 0.5 last, then 0.25
        // last.
        EXPECT_FLOAT_EQ (tail.getChannelData (c)[0], 0.5f * last);
        EXPECT_FLOAT_EQ (tail.getChannelData (c)[1], 0.25f * last);
    }

    // The installed copies follow the swap.
    EXPECT_EQ (filter.getCoefficients().a, second.a);
    EXPECT_EQ (filter.getOrder(), 1);
}

TEST (IirFilter32, swapWithinAStreamEqualsTheDifferenceEquationWithSwitchedCoefficients)
{
    // Two second-order shelves with different corners and gains, so the swap changes every
    // coefficient.
    const auto k1 = IirCoefficients::createHighShelf (800.0, 0.2, 48000.0);
    const auto k2 = IirCoefficients::createHighShelf (4000.0, 3.0, 48000.0);
    const auto input = randomSignal (1, 600, 3);

    IirFilter32 filter;
    filter.setFilter (1, k1);
    Signal32 output (1, 600);
    filter.process (input.extractSection (0, 300), output);
    Signal32 second (1, 300);
    // Order and channel count stay the same, so the state from the first 300 samples carries over.
    filter.setFilter (1, k2);
    filter.process (input.extractSection (300, 300), second);

    // Reference: the direct equation with k2 from sample 300 on, over the true past.
    const auto x = channelAsDouble (input, 0);
    std::vector<double> y (600, 0.0);

    for (int n = 0; n < 600; ++n)
    {
        // The reference switches coefficients at sample 300 but keeps x and y from before, as the
        // filter's history is expected to.
        const auto& k = n < 300 ? k1 : k2;
        double acc = 0.0;

        for (int j = 0; j <= 2 && j <= n; ++j)
            acc += k.b[(size_t) j] * x[(size_t) (n - j)];

        for (int j = 1; j <= 2 && j <= n; ++j)
            acc -= k.a[(size_t) j] * y[(size_t) (n - j)];

        y[(size_t) n] = acc / k.a[0];
    }

    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR (second.getChannelData (0)[i], y[(size_t) (300 + i)], 2e-5) << i;
}

TEST (IirFilter32, aChangeOfChannelCountOrOrderRestartsFromSilence)
{
    const auto k = IirCoefficients::createSmoothing (0.9);
    Signal32 ones (3, 100, 1.0f);
    Signal32 out (3, 100);
    Signal32 zeros (3, 10, 0.0f);
    Signal32 tail (3, 10);

    for (int variant = 0; variant < 3; ++variant)
    {
        IirFilter32 filter;
        filter.setFilter (2, k);
        filter.process (ones, out);

        // Variant 0 changes the channel count, variant 1 the order (smoothing is first order, the
        // low-pass second), and variant 2 calls reset; each must forget the ones just filtered.
        if (variant == 0)
            filter.setFilter (3, k); // channel count
        else if (variant == 1)
            filter.setFilter (2, IirCoefficients::createLowPass (100.0, 48000.0)); // order
        else
            filter.reset();

        // Silent input after the change must give exactly zero, which fails if any stored history
        // survived.
        filter.process (zeros, tail);

        // In variant 0 this covers all three channels.
        for (int c = 0; c < filter.getNumChannels(); ++c)
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ (tail.getChannelData (c)[i], 0.0f) << "variant " << variant;
    }
}

TEST (IirFilter32, refusesSetsThatCannotBeNormalisedAndKeepsItsFilter)
{
    IirFilter32 filter;
    ASSERT_TRUE (filter.setFilter (1, IirCoefficients::createSmoothing (0.5)));

    // Each set fails normalisation: a0 of zero, b and a of different lengths, no coefficients at
    // all, or a non-finite value.
    const std::vector<IirCoefficients> bad {
        { { 1.0, 0.0 }, { 0.0, 1.0 } },           // a0 = 0
        { { 1.0, 0.0 }, { 1.0 } },                // lengths differ
        { {}, {} },                               // empty
        { { NAN, 0.0 }, { 1.0, 0.0 } },           // not a number
        { { 1.0, 0.0 }, { INFINITY, 0.0 } },      // infinite
    };

    for (const auto& k : bad)
        EXPECT_FALSE (filter.setFilter (1, k));

    // A negative channel count is refused as well.
    EXPECT_FALSE (filter.setFilter (-1, IirCoefficients::createSmoothing (0.5)));
    // After every refusal, the earlier smoothing set and its single channel remain installed.
    EXPECT_EQ (filter.getCoefficients().b, IirCoefficients::createSmoothing (0.5).b);
    EXPECT_EQ (filter.getNumChannels(), 1);

    Signal32 x (1, 4, 1.0f), y (1, 4);
    filter.process (x, y);
    // Smoothing 0.5 on a step gives (1 - 0.5) * 1 = 0.5 as the first output, so the earlier filter
    // still runs, starting from silence.
    EXPECT_FLOAT_EQ (y.getChannelData (0)[0], 0.5f);
}

TEST (IirFilter64, lowPassAtATenthOfAHertzSettlesAt192kHz)
{
    // b0 is about 2.7e-12 here: in single precision the filter would not move at all.
    const auto k = IirCoefficients::createLowPass (0.1, 192000.0);
    ASSERT_LT (k.b[0] / k.a[0], 1e-11);

    IirFilter64 filter;
    ASSERT_TRUE (filter.setFilter (2, k));

    // The step response's overshoot (4 %) decays as exp (-0.44 t): 30 s of a constant input.
    const int block = 19200;
    Signal64 ones (2, block, 1.0);
    Signal64 out;

    // Only the last block is kept, and its final sample should have settled at 1.
    for (int b = 0; b < 300; ++b)
        out = filter.process (ones);

    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), block);

    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (out.getChannelData (c)[block - 1], 1.0, 1e-3);

    // Half-way through the rise the value is strictly between, and both paths agree:
    // float input filtered in double equals double filtering rounded.
    IirFilter64 viaDouble, viaFloat;
    viaDouble.setFilter (1, k);
    viaFloat.setFilter (1, k);
    // 384000 samples are 2 s at 192 kHz, part-way up the slow rise.
    Signal64 d (1, 384000, 1.0);
    Signal32 f (1, 384000, 1.0f);
    const auto rd = viaDouble.process (d);
    // The float signal is filtered in place by the double-precision filter.
    viaFloat.process (f, f);

    EXPECT_GT (rd.getChannelData (0)[383999], 0.1);
    EXPECT_LT (rd.getChannelData (0)[383999], 0.9);

    // Every 997th sample of the float path must equal the double path rounded to float, exactly.
    for (int i = 0; i < 384000; i += 997)
        ASSERT_EQ (f.getChannelData (0)[i], (float) rd.getChannelData (0)[i]) << i;
}

TEST (IirFilter64, matchesTheDifferenceEquationInDoublePrecision)
{
    const auto k = thirdOrder();
    // Float random samples are widened to double, so the filter and the reference see identical
    // values.
    const auto input32 = randomSignal (3, 500, 11);
    Signal64 input (3, 500);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 500; ++i)
            input.getChannelData (c)[i] = input32.getChannelData (c)[i];

    IirFilter64 filter;
    filter.setFilter (3, k);
    const auto out = filter.process (input);

    for (int c = 0; c < 3; ++c)
    {
        const auto expected = referenceFilter (k, channelAsDouble (input32, c));

        // A 1e-12 tolerance, since double filtering differs from the reference only by rounding.
        for (int i = 0; i < 500; ++i)
            ASSERT_NEAR (out.getChannelData (c)[i], expected[(size_t) i], 1e-12);
    }
}
