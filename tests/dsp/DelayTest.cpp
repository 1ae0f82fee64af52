/*
 * Checks Delay<float>, an integer delay with a maximum set together with the delay. After a delay
 * change, one block blends the old and new taps with sine ramps from SignalGenerator; the change
 * then completes. A new channel count, a new maximum or reset restart from silence without any
 * blend. Taps beyond the line read its nearest end. ReferenceDelay writes the same rule out
 * plainly by keeping every sample since the last restart. A random sequence of changes, restarts
 * and block lengths must match it bit for bit, both in place and out of place. A final test checks
 * that a prepared delay hands back the same output storage.
 */
#include <dsp/Delay.h>
#include <dsp/SignalGenerator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace zarn::audio;

namespace
{
// Builds a signal from rows of samples. The first row sets the sample count, and each row is
// copied in full, so every row must have that length.
Signal32 block (std::vector<std::vector<float>> channels)
{
    Signal32 s ((int) channels.size(), (int) channels[0].size());

    for (int c = 0; c < s.getNumChannels(); ++c)
        std::copy (channels[(size_t) c].begin(), channels[(size_t) c].end(), s.getChannelData (c));

    return s;
}

// Copies one channel into a vector so a whole block can be compared in one EXPECT_EQ.
std::vector<float> channel (const Signal32& s, int c)
{
    return std::vector<float> (s.getChannelData (c), s.getChannelData (c) + s.getNumSamples());
}

// The delay rule written out plainly: the whole history since the last restart,
// read back at the tap, with the crossfade built from the ramp generator.
struct ReferenceDelay
{
    // One vector per channel holding every sample since the last restart. Each starts with
    // `maximum` zeros, so any tap up to `maximum` reads silence before the first input.
    std::vector<std::vector<float>> history;
    // `target` is the delay asked for and `current` the delay of the last block. They differ only
    // between a setDelay and the next process, which blends the two. A `numChannels` of 0 forces a
    // restart at the next block.
    int numChannels = 0, target = 0, current = 0, maximum = 0;

    // Only a changed, non-negative maximum restarts the line. It also sets `current` to the new
    // delay, so the restart has no blend. A negative maximum keeps the old one.
    void setDelay (int delay, int newMaximum)
    {
        target = delay;

        if (newMaximum != maximum && newMaximum >= 0)
        {
            maximum = newMaximum;
            numChannels = 0;
            current = delay;
        }
    }

    // Restarts from silence and drops any pending blend by settling on the target delay.
    void reset()
    {
        numChannels = 0;
        current = target;
    }

    Signal32 process (const Signal32& input)
    {
        const int channels = input.getNumChannels();
        const int n = input.getNumSamples();

        if (channels != numChannels)
        {
            numChannels = channels;
            // On a restart or a new channel count, every channel's history becomes `maximum` zeros
            // again. Nothing from before carries over.
            history.assign ((size_t) channels, std::vector<float> ((size_t) maximum, 0.0f));
        }

        Signal32 out (channels, n);
        const auto fadeOut = SignalGenerator<float>::generateSinusRamp (1, n, 1.0f, 0.0f);
        const auto fadeIn = SignalGenerator<float>::generateSinusRamp (1, n, 0.0f, 1.0f);
        // Taps are clamped to [0, maximum]. A delay of 10 with a maximum of 3 reads tap 3, and a
        // negative delay reads tap 0.
        auto clampTap = [this] (int d) { return std::clamp (d, 0, maximum); };

        for (int c = 0; c < channels; ++c)
        {
            auto& h = history[(size_t) c];
            h.insert (h.end(), input.getChannelData (c), input.getChannelData (c) + n);
            // `base` is the index of this block's first sample in `h`. A tap d reads h[base + i -
            // d], which is never negative because the history starts with `maximum` zeros.
            const int base = (int) h.size() - n;

            for (int i = 0; i < n; ++i)
            {
                const float now = h[(size_t) (base + i - clampTap (target))];
                const float before = h[(size_t) (base + i - clampTap (current))];
                // While a change is pending, each sample weights the new tap by the rising ramp
                // and the old tap by the falling one.
                out.getChannelData (c)[i] = current == target ? now
                                                              : fadeIn.getChannelData (0)[i] * now + fadeOut.getChannelData (0)[i] * before;
            }
        }

        // The change is complete after one block of any length, including an empty one.
        current = target;
        return out;
    }
};
} // namespace

TEST (Delay, delaysAcrossBlockBoundaries)
{
    Delay<float> delay;
    // With a delay of 2 and a maximum of 4, {1, 2, 3} gives {0, 0, 1}. The next block starts with
    // the two samples held back, {2, 3}.
    delay.setDelay (2, 4);
    EXPECT_EQ (channel (delay.process (block ({ { 1, 2, 3 } })), 0), (std::vector<float> { 0, 0, 1 }));
    EXPECT_EQ (channel (delay.process (block ({ { 4, 5, 6 } })), 0), (std::vector<float> { 2, 3, 4 }));

    Delay<float> none;
    none.setDelay (0, 4);
    EXPECT_EQ (channel (none.process (block ({ { 1, 2, 3 }, { 7, 8, 9 } })), 1), (std::vector<float> { 7, 8, 9 }));

    Delay<float> longest;
    // A delay equal to the maximum is allowed. Over {1, 2, 3} and {4, 5, 6}, tap 4 gives {0, 1,
    // 2}.
    longest.setDelay (4, 4);
    longest.process (block ({ { 1, 2, 3 } }));
    EXPECT_EQ (channel (longest.process (block ({ { 4, 5, 6 } })), 0), (std::vector<float> { 0, 1, 2 }));
}

TEST (Delay, aDelayChangeCrossfadesOverOneBlock)
{
    Delay<float> delay;
    delay.setDelay (2, 8);
    delay.process (block ({ { 1, 2, 3, 4 } }));
    delay.setDelay (0, 8);
    const auto changed = channel (delay.process (block ({ { 5, 6, 7, 8 } })), 0);

    const auto fadeOut = SignalGenerator<float>::generateSinusRamp (1, 4, 1.0f, 0.0f);
    const auto fadeIn = SignalGenerator<float>::generateSinusRamp (1, 4, 0.0f, 1.0f);
    // The new tap 0 reads the block itself. The old tap 2 reads 3 and 4 from the previous block,
    // then 5 and 6.
    const float undelayed[] = { 5, 6, 7, 8 }, delayed[] = { 3, 4, 5, 6 };

    // Exact equality: Delay must form the blend with the same ramps and the same float expression
    // as written here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (changed[(size_t) i], fadeIn.getChannelData (0)[i] * undelayed[i] + fadeOut.getChannelData (0)[i] * delayed[i]) << i;

    EXPECT_EQ (changed[0], 3.0f); // the fade-out starts at 1
    // One block later the change is complete, and the delay reports its new value.
    EXPECT_EQ (channel (delay.process (block ({ { 9, 10, 11, 12 } })), 0), (std::vector<float> { 9, 10, 11, 12 }));
    EXPECT_EQ (delay.getCurrentDelay(), 0);

    // A constant signal passes a change unchanged (the ramps sum to 1).
    Delay<float> constant;
    constant.setDelay (1, 10);
    constant.process (Signal32 (1, 16, 0.5f));
    constant.setDelay (7, 10);
    const auto c = constant.process (Signal32 (1, 16, 0.5f));

    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (c.getChannelData (0)[i], 0.5f, 1e-7f);
}

TEST (Delay, aOneSampleBlockDuringAChangeGivesTheOldTapAndCompletesIt)
{
    Delay<float> delay;
    delay.setDelay (1, 4);
    delay.process (block ({ { 1, 2, 3 } }));
    delay.setDelay (3, 4);
    // In a one-sample block the old tap 1 is read, giving 3, the last input before the block. The
    // change still completes.
    EXPECT_EQ (channel (delay.process (block ({ { 4 } })), 0), (std::vector<float> { 3 }));
    EXPECT_EQ (delay.getCurrentDelay(), 3);
    // Now tap 3 over the history 1 to 6 gives 2 for input 5 and 3 for input 6.
    EXPECT_EQ (channel (delay.process (block ({ { 5, 6 } })), 0), (std::vector<float> { 2, 3 }));
}

TEST (Delay, aNewChannelCountOrMaximumOrResetRestartsFromSilenceWithoutACrossfade)
{
    for (int variant = 0; variant < 3; ++variant)
    {
        Delay<float> delay;
        delay.setDelay (2, 6);
        delay.process (block ({ { 1, 2, 3, 4 } }));
        Signal32 next = block ({ { 5, 6, 7, 8 } });

        // Variant 0 adds a second channel. Variant 1 changes the maximum from 6 to 5 with a delay
        // of 1. Variant 2 changes the delay to 3 and then resets, which must drop the pending
        // blend.
        if (variant == 0)
            next = block ({ { 5, 6, 7, 8 }, { 9, 10, 11, 12 } });
        else if (variant == 1)
            delay.setDelay (1, 5);
        else
        {
            delay.setDelay (3, 6);
            delay.reset();
        }

        // The delay each variant must apply to the new block. Its first `tap` samples are silence,
        // with no trace of the earlier block.
        const int tap = variant == 0 ? 2 : (variant == 1 ? 1 : 3);
        const auto out = delay.process (next);

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (out.getChannelData (c)[i], i < tap ? 0.0f : next.getChannelData (c)[i - tap]) << variant << " " << c << " " << i;
    }
}

TEST (Delay, tapsOutsideTheLineReadItsNearestEnd)
{
    Delay<float> delay;
    delay.setDelay (10, 3);
    delay.process (block ({ { 1, 2, 3, 4, 5 } }));
    // The delay of 10 is clamped to the maximum of 3. Over {1, 2, 3, 4, 5}, the block {6, 7, 8}
    // gives {3, 4, 5}.
    EXPECT_EQ (channel (delay.process (block ({ { 6, 7, 8 } })), 0), (std::vector<float> { 3, 4, 5 }));

    delay.setDelay (-4, 3); // crossfades from the longest tap to no delay
    const auto out = channel (delay.process (block ({ { 9, 9, 9 } })), 0);
    // The blend starts fully on the old tap 3, which reads the 6 from the previous block.
    EXPECT_EQ (out[0], 6.0f);
    EXPECT_EQ (channel (delay.process (block ({ { 1, 2 } })), 0), (std::vector<float> { 1, 2 }));

    Delay<float> unset; // no maximum: passes through
    EXPECT_EQ (channel (unset.process (block ({ { 1, 2 } })), 0), (std::vector<float> { 1, 2 }));
}

TEST (Delay, matchesThePlainRuleOverRandomBlocksChangesAndRestarts)
{
    // A fixed seed makes the 300 steps repeatable. Each step may change the delay, reset, pick a
    // new maximum (500 to 3499) with a new delay, or pick 1 to 3 channels. It then processes a
    // block of 0 to 2499 samples.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    Delay<float> delay;
    ReferenceDelay reference;
    delay.prepare (3, 2048);
    int channels = 2;
    int maximum = 3000;
    delay.setDelay (100, maximum);
    reference.setDelay (100, maximum);

    for (int step = 0; step < 300; ++step)
    {
        const int action = (int) (rng() % 20);

        if (action < 5)
        {
            const int d = (int) (rng() % (unsigned) (maximum + 1));
            delay.setDelay (d, maximum);
            reference.setDelay (d, maximum);
        }
        else if (action == 5)
        {
            delay.reset();
            reference.reset();
        }
        else if (action == 6)
        {
            maximum = 500 + (int) (rng() % 3000);
            const int d = (int) (rng() % (unsigned) (maximum + 1));
            delay.setDelay (d, maximum);
            reference.setDelay (d, maximum);
        }
        else if (action == 7)
        {
            channels = 1 + (int) (rng() % 3);
        }

        const int n = (int) (rng() % 2500);
        Signal32 input (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                input.getChannelData (c)[i] = sample (rng);

        const auto expected = reference.process (input);
        // Every third block uses the same signal as input and output, so Delay must read each
        // input sample before it writes over it.
        const bool inPlace = step % 3 == 0;
        Signal32 actual;

        if (inPlace)
        {
            actual = input.copy();
            delay.process (actual, actual);
        }
        else
        {
            actual = delay.process (input);
        }

        ASSERT_EQ (actual.getNumChannels(), channels);
        ASSERT_EQ (actual.getNumSamples(), n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (actual.getChannelData (c)[i], expected.getChannelData (c)[i])
                    << "step " << step << ", channel " << c << ", sample " << i;
    }
}

TEST (Delay, preparedProcessingReusesItsStorage)
{
    Delay<float> delay;
    delay.prepare (4, 512);
    delay.setDelay (300, 24000);
    Signal32 input (4, 512, 1.0f);
    const auto first = delay.process (input);
    // Channel 3 of the first output. Every later output in the loop must lie at this same address.
    const float* storage = first.getChannelData (3);

    for (int d : { 300, 1000, 24000, 0 })
    {
        delay.setDelay (d, 24000);
        // The section lengths are 400, 300, 100 and 100, all within the 512 samples prepared.
        const auto out = delay.process (input.extractSection (0, 100 + d % 400));
        EXPECT_EQ (out.getChannelData (3), storage);
    }

    // A restart for fewer channels fits the prepared ring and output as well.
    delay.reset();
    // Channel 0 after the restart lies at the same address as channel 0 of the first output.
    EXPECT_EQ (delay.process (Signal32 (2, 512, 1.0f)).getChannelData (0), first.getChannelData (0));
}
