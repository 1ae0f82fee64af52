/*
 * Tests for the Signal types: multichannel sample buffers whose copies share storage until copy()
 * makes a deep copy. The tests cover element-wise arithmetic, scaling, sections, channel
 * extraction, concatenation, clamping, level measurement, and conversion between float, double and
 * complex forms. A ramp helper fills channel c, sample i with start + 100·c + i, so each value
 * names its own position. The tests check contents as well as storage sharing, through
 * sharesStorageWith and hasStorage.
 */
#include <dsp/Signal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarn::audio;

namespace
{
// For example, ramp(2, 3, 1.0f) gives channel 0 = 1, 2, 3 and channel 1 = 101, 102, 103.
Signal32 ramp (int channels, int samples, float start = 0.0f)
{
    Signal32 s (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannelData (c)[i] = start + (float) (100 * c + i);

    return s;
}
} // namespace

TEST (Signal, copiesAndNamedTypesShareStorageUntilDeepCopied)
{
    Signal32 a = ramp (2, 4);
    // Plain copying, conversion to the Signal<float> base and conversion back all keep a single
    // storage, so a write through shared is seen through a and fromBase.
    Signal32 shared = a;
    Signal<float> base = a;
    Signal32 fromBase (base);

    shared.getChannelData (1)[2] = -9.0f;
    EXPECT_EQ (a.getChannelData (1)[2], -9.0f);
    EXPECT_EQ (fromBase.getChannelData (1)[2], -9.0f);

    // copy() makes new storage, so the write to deep leaves a unchanged.
    Signal32 deep = a.copy();
    deep.getChannelData (1)[2] = 5.0f;
    EXPECT_EQ (a.getChannelData (1)[2], -9.0f);
    EXPECT_FALSE (deep.sharesStorageWith (a));
}

TEST (Signal, copyOfEmptyIsEmptyAndOfZeroLengthHasStorage)
{
    // Copying a signal without storage gives one without storage. A 2-channel, 0-sample signal
    // still copies to one that has storage and keeps its channel count.
    EXPECT_FALSE (Signal32().copy().hasStorage());

    Signal32 zeroLength (2, 0);
    auto c = zeroLength.copy();
    EXPECT_TRUE (c.hasStorage());
    EXPECT_EQ (c.getNumChannels(), 2);
    EXPECT_EQ (c.getNumSamples(), 0);
}

TEST (Signal, ensureDimensionsKeepsStorageThatFitsAndReplacesStorageThatDoesNot)
{
    Signal32 s = ramp (2, 128);
    Signal32 sharer = s;

    // Shrinking to 1 × 64 keeps the 2 × 128 storage and its data in place, so channel 0, sample 10
    // still reads 10.
    s.ensureDimensions (1, 64);
    EXPECT_TRUE (s.sharesStorageWith (sharer));
    EXPECT_EQ (s.getNumChannels(), 1);
    EXPECT_EQ (s.getNumSamples(), 64);
    EXPECT_EQ (s.getChannelData (0)[10], 10.0f);

    // Storage that stays never shrinks: growing back within capacity keeps it.
    s.ensureDimensions (2, 128);
    EXPECT_TRUE (s.sharesStorageWith (sharer));
    EXPECT_EQ (s.getChannelData (1)[127], 227.0f);

    // Three channels do not fit the old storage, so new storage with capacity 64 is made. sharer
    // keeps the old data and its 2 channels.
    s.ensureDimensions (3, 64);
    EXPECT_FALSE (s.sharesStorageWith (sharer));
    EXPECT_EQ (s.getCapacity(), 64);
    EXPECT_EQ (sharer.getChannelData (1)[5], 105.0f);
    EXPECT_EQ (sharer.getNumChannels(), 2);
}

TEST (Signal, scalingByZeroAndOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Signal32 s (1, 3);
    s.getChannelData (0)[0] = nan;
    s.getChannelData (0)[1] = -inf;
    s.getChannelData (0)[2] = 1.0e-42f;

    // Scaling by zero, in either operand order, must give exact zeros even for NaN, -inf and a
    // denormal.
    Signal32 zeros = s * 0.0f;
    Signal32 zerosFree = 0.0f * s;

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (zeros.getChannelData (0)[i], 0.0f);
        EXPECT_EQ (zerosFree.getChannelData (0)[i], 0.0f);
    }

    // Scaling by 1 keeps NaN, -inf and the denormal unchanged, and still returns new storage.
    Signal32 same = s * 1.0f;
    EXPECT_TRUE (std::isnan (same.getChannelData (0)[0]));
    EXPECT_EQ (same.getChannelData (0)[1], -inf);
    EXPECT_EQ (same.getChannelData (0)[2], 1.0e-42f);
    EXPECT_FALSE (same.sharesStorageWith (s));
}

TEST (Signal, arithmeticIsShapedLikeTheLeftOperand)
{
    Signal32 a = ramp (2, 3, 1.0f);
    Signal32 b = ramp (3, 5, 2.0f);

    struct Case { const char* name; Signal32 result; float expected; };
    // The operands are 2 × 3 and 3 × 5, and each result takes the left operand's 2 × 3 shape. At
    // channel 1, sample 2 the elements combined are 1 + 102 = 103 from a and 2 + 102 = 104 from b.
    const Case cases[] = {
        { "sum", a + b, (1.0f + 102.0f) + (2.0f + 102.0f) },
        { "difference", a - b, (1.0f + 102.0f) - (2.0f + 102.0f) },
        { "product", a * b, (1.0f + 102.0f) * (2.0f + 102.0f) },
        { "quotient", a / b, (1.0f + 102.0f) / (2.0f + 102.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.result.getNumChannels(), 2);
        EXPECT_EQ (c.result.getNumSamples(), 3);
        EXPECT_FLOAT_EQ (c.result.getChannelData (1)[2], c.expected);
    }

    // An empty left operand gives an empty result, whatever the right operand holds.
    EXPECT_FALSE ((Signal32() + b).hasStorage());

    Signal32 zero (1, 1, 0.0f);
    Signal32 one (1, 1, 1.0f);
    // Division follows float rules, so 1 / 0 gives infinity.
    EXPECT_TRUE (std::isinf ((one / zero).getChannelData (0)[0]));
}

TEST (Signal, sectionsChannelsAndConcatenation)
{
    Signal32 a = ramp (2, 3);
    Signal32 b = ramp (2, 4, 1000.0f);

    // Each channel of b is appended after a's: channel 1 holds 100..102 from a, then 1100..1103
    // from b.
    Signal32 joined = Signal32::concatenate (a, b);
    ASSERT_EQ (joined.getNumSamples(), 7);
    const float expected[] = { 100, 101, 102, 1100, 1101, 1102, 1103 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (joined.getChannelData (1)[i], expected[i]);

    // extractSection(1, 2) starts at sample 1 in every channel, so channel 1 begins at 1101.
    Signal32 section = b.extractSection (1, 2);
    EXPECT_EQ (section.getNumChannels(), 2);
    EXPECT_EQ (section.getChannelData (1)[0], 1101.0f);

    Signal32 channel = b.extractChannels (1, 1);
    EXPECT_EQ (channel.getNumChannels(), 1);
    EXPECT_EQ (channel.getChannelData (0)[3], 1103.0f);

    // In the three-channel result, channel 2, sample 3 reads 1003, the value in b's channel 0 at
    // that sample.
    Signal32 multi = b.createMultichannelSignal (3);
    EXPECT_EQ (multi.getNumChannels(), 3);
    EXPECT_EQ (multi.getChannelData (2)[3], 1003.0f);
}

TEST (Signal, boundClampsLowFirstThenHigh)
{
    Signal32 s = ramp (1, 5, -2.0f); // -2 -1 0 1 2
    // The input -2..2 is clamped to [-1, 1]. With low 1 and high -1, raising to 1 and then
    // lowering to -1 turns every sample into -1, which shows the order of the two bounds.
    Signal32 clamped = Signal32::bound (s, -1.0f, 1.0f);
    const float expected[] = { -1, -1, 0, 1, 1 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (clamped.getChannelData (0)[i], expected[i]);

    Signal32 inverted = Signal32::bound (s, 1.0f, -1.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (inverted.getChannelData (0)[i], -1.0f);
}

TEST (Signal, maxLevelsAreSignedPerChannel)
{
    Signal32 s (1, 2);
    s.getChannelData (0)[0] = -0.5f;
    s.getChannelData (0)[1] = -0.25f;
    // The maximum is signed, so samples of -0.5 and -0.25 give -0.25, not 0.5. No storage gives an
    // empty vector, and zero-length channels give 0 each.
    EXPECT_EQ (s.getMaxLevels(), std::vector<float> { -0.25f });

    EXPECT_TRUE (Signal32().getMaxLevels().empty());
    EXPECT_EQ (Signal32 (3, 0).getMaxLevels(), (std::vector<float> { 0.0f, 0.0f, 0.0f }));
}

TEST (Signal, conversionsAndPhase)
{
    Signal32 s (1, 2);
    s.getChannelData (0)[0] = 0.75f;
    s.getChannelData (0)[1] = -2.0f;

    // 0.75 and -2 survive the float → double → float round trip exactly.
    EXPECT_EQ (s.toSignal64().getChannelData (0)[0], 0.75);
    EXPECT_EQ (s.toSignal64().toSignal32().getChannelData (0)[1], -2.0f);

    // A positive real sample has phase 0 and a negative one has phase pi.
    Signal32 phase = s.toComplex().getPhaseSignal();
    EXPECT_EQ (phase.getChannelData (0)[0], 0.0f);
    EXPECT_FLOAT_EQ (phase.getChannelData (0)[1], (float) M_PI);

    Signal32 magnitude (1, 1, 2.0f);
    Signal32 angle (1, 1, (float) (M_PI / 2));
    // Magnitude 2 at angle pi/2 gives the complex value (0, 2), within rounding.
    ComplexSignal32 polar (magnitude, angle);
    EXPECT_NEAR (polar.getChannelData (0)[0].re, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (polar.getChannelData (0)[0].im, 2.0f);
}

TEST (Signal, emptyInstancesHaveNoStorage)
{
    // The static empty members of all four Signal types have no storage and zero dimensions.
    EXPECT_FALSE (Signal32::empty.hasStorage());
    EXPECT_EQ (Signal64::empty.getNumChannels(), 0);
    EXPECT_EQ (ComplexSignal32::empty.getNumSamples(), 0);
    EXPECT_FALSE (ComplexSignal64::empty.hasStorage());
}
