// The engine frame: parameters, formats, idling, level memory, block lengths,
// allocation-free processing, concurrency and a parameter-corner sweep.

#include "ReverbTestSupport.h"

#include "dsp/DspCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace zarn::audio;
using namespace zarn::audio::test;
using P = Reverberation::Parameter;

namespace
{
// Returns the largest absolute sample over all channels, or 0 for an empty block.
float peakOf (const Signal32& s)
{
    float m = 0;
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (int i = 0; i < s.getNumSamples(); ++i)
            m = std::max (m, std::fabs (s.getChannelData (c)[i]));
    return m;
}
} // namespace

TEST (ReverberationFrame, ParameterRangesDefaultsAndClamping)
{
    Reverberation engine;
    struct Case { int index; float min, max, def; };
    // Lists all 26 parameters, indices 0 to 25, with their range and default. The test for unknown
    // indices relies on index 26 being one past the end.
    const Case table[] = {
        { P::DryLevel, -48, 18, 0 }, { P::ReverbLevel, -48, 18, -15 }, { P::ReverbTime, 0.1f, 32, 2 },
        { P::LowBoost, 20, 200, 100 }, { P::CrossOverFreq, 50, 20000, 250 }, { P::CutOffFreq, 1000, 20000, 12000 },
        { P::PreDelay, 0, 500, 0 }, { P::RoomSize, 0, 100, 30 }, { P::StereoSpread, 0, 100, 100 },
        { P::ModulationRate, 0.1f, 5, 1 }, { P::ModulationDepth, 0, 100, 20 }, { P::ERLevel, -48, 18, 0 },
        { P::ERType, 0, 10, 2 }, { P::PostHPCutOff, 1, 5000, 10 }, { P::PostHPSlope, 3, 24, 24 },
        { P::PostLSCutOff, 20, 20000, 200 }, { P::PostLSGain, -12, 12, 0 }, { P::PostLSSlope, 3, 24, 12 },
        { P::PostHSCutOff, 20, 20000, 2000 }, { P::PostHSGain, -12, 12, 0 }, { P::PostHSSlope, 3, 24, 12 },
        { P::PostLPCutOff, 200, 25000, 8000 }, { P::PostLPSlope, 3, 24, 6 }, { P::BypassDrySignal, 0, 1, 0 },
        { P::BypassLateReverb, 0, 1, 0 }, { P::BypassER, 0, 1, 0 },
    };

    for (const auto& c : table)
    {
        float lo = 0, hi = 0;
        engine.getParameterRange (c.index, lo, hi);
        EXPECT_EQ (lo, c.min) << c.index;
        EXPECT_EQ (hi, c.max) << c.index;
        EXPECT_EQ (engine.getParameterValue (c.index), c.def) << c.index;
    }

    // Values outside the range are clamped to the nearest bound rather than refused.
    engine.setParameterValue (P::DryLevel, -100, false);
    EXPECT_EQ (engine.getParameterValue (P::DryLevel), -48);
    engine.setParameterValue (P::CrossOverFreq, 30000, false);
    EXPECT_EQ (engine.getParameterValue (P::CrossOverFreq), 20000);

    // ERType is stepped and rounds to the nearest integer, with halves going up: 2.49 gives 2 and
    // 2.5 gives 3.
    engine.setParameterValue (P::ERType, 2.49f, false);
    EXPECT_EQ (engine.getParameterValue (P::ERType), 2);
    engine.setParameterValue (P::ERType, 2.5f, false);
    EXPECT_EQ (engine.getParameterValue (P::ERType), 3);
    // A bypass switch turns on only above one half: 0.5 stays off, 0.51 turns it on.
    engine.setParameterValue (P::BypassER, 0.5f, false);
    EXPECT_EQ (engine.getParameterValue (P::BypassER), 0);
    engine.setParameterValue (P::BypassER, 0.51f, false);
    EXPECT_EQ (engine.getParameterValue (P::BypassER), 1);

    // A value that is not a number changes nothing.
    engine.setParameterValue (P::ReverbTime, std::nanf (""), false);
    EXPECT_EQ (engine.getParameterValue (P::ReverbTime), 2);
}

TEST (ReverberationFrame, UnknownParameterIndicesThrowAndChangeNothing)
{
    Reverberation engine;
    // Covers one below the range, the first index past the 26 parameters, and a value far outside.
    for (int index : { -1, 26, 1000 })
    {
        // The sentinel values 7 and 9 show that a throwing getParameterRange leaves its output
        // arguments untouched.
        float lo = 7, hi = 9;
        EXPECT_THROW (engine.getParameterRange (index, lo, hi), std::out_of_range);
        EXPECT_EQ (lo, 7);
        EXPECT_EQ (hi, 9);
        EXPECT_THROW (engine.getParameterValue (index), std::out_of_range);

        try
        {
            engine.setParameterValue (index, 1.0f, true);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_NE (std::string (e.what()).find ("Parameter index"), std::string::npos);
        }
    }

    for (int i = 0; i < Reverberation::numParameters; ++i)
        EXPECT_FALSE (std::isnan (engine.getParameterValue (i)));
}

TEST (ReverberationFrame, ExpensiveChangesWaitForEffectuation)
{
    Reverberation engine;
    // A post low-shelf change marks both the early reflections and the post filter for rebuilding.
    // Room size below marks the early reflections only.
    engine.setParameterValue (P::PostLSGain, 6, false);
    EXPECT_TRUE (engine.isEarlyReflectionRebuildPending());
    EXPECT_TRUE (engine.isPostFilterRebuildPending());
    engine.effectuateParameterChanges();
    EXPECT_FALSE (engine.isEarlyReflectionRebuildPending());
    EXPECT_FALSE (engine.isPostFilterRebuildPending());

    engine.setParameterValue (P::RoomSize, 50, false);
    EXPECT_TRUE (engine.isEarlyReflectionRebuildPending());
    EXPECT_FALSE (engine.isPostFilterRebuildPending());
    // Passing true effectuates at once, which also clears the rebuild left pending by the room
    // size change.
    engine.setParameterValue (P::ERLevel, -3, true);
    EXPECT_FALSE (engine.isEarlyReflectionRebuildPending());
}

TEST (ReverberationFrame, AFormatBuildsTheChangesLeftPendingAndLeavesNoRebuildBehind)
{
    // A program loaded before the host prepares: the preparation builds it all.
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    engine.setParameterValue (P::RoomSize, 80, false);
    engine.setParameterValue (P::PostHPCutOff, 200, false);
    ASSERT_TRUE (engine.isEarlyReflectionRebuildPending());
    ASSERT_TRUE (engine.isPostFilterRebuildPending());

    // Accepting a format builds everything that was pending, so the flags are clear without a call
    // to effectuateParameterChanges.
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 44100), AudioFormat (2, 44100)));
    EXPECT_FALSE (engine.isEarlyReflectionRebuildPending());
    EXPECT_FALSE (engine.isPostFilterRebuildPending());

    // The rebuild counters must not change after this point. Effectuating after a format that
    // already built everything repeats no work.
    const auto built = engine.getRebuildWork();
    engine.effectuateParameterChanges();
    EXPECT_EQ (engine.getRebuildWork().earlyReflectionRebuilds, built.earlyReflectionRebuilds);
    EXPECT_EQ (engine.getRebuildWork().tailFilterRebuilds, built.tailFilterRebuilds);

    // And it sounds as an engine given the values before its format.
    Reverberation reference;
    reference.setParameterValue (P::RoomSize, 80, false);
    reference.setParameterValue (P::PostHPCutOff, 200, false);
    ASSERT_TRUE (reference.setFormat (AudioFormat (2, 44100), AudioFormat (2, 44100)));
    reference.effectuateParameterChanges();

    auto impulse = makeBuffer (2, 8192);
    impulse[0][0] = impulse[1][0] = 1.0f;
    // Compares the engines sample for sample, so any state built differently by the two orders
    // shows up here.
    EXPECT_EQ (render (engine, impulse, 512), render (reference, impulse, 512));

    // A refused format keeps the marks of what it did not build.
    engine.setParameterValue (P::ERType, 5, false);
    // Input and output sample rates differ, so the format is refused and the pending early
    // reflection rebuild stays marked.
    EXPECT_FALSE (engine.setFormat (AudioFormat (2, 44100), AudioFormat (2, 48000)));
    EXPECT_TRUE (engine.isEarlyReflectionRebuildPending());
}

TEST (ReverberationFrame, InternalFormatFollowsTheLayouts)
{
    struct Case { AudioFormat in, out; int internal; bool convert; };
    AudioFormat monoSpeaker (1, 48000);
    monoSpeaker.speakerPositions[0].kind = SpeakerPosition::monoSpeaker;
    // A 6-channel or larger layout runs on four internal channels. Any difference between input
    // and output layouts turns on conversion, including a mono speaker kind into a plain single
    // channel.
    const Case cases[] = {
        { AudioFormat (1, 48000), AudioFormat (1, 48000), 1, false },
        { AudioFormat (2, 48000), AudioFormat (2, 48000), 2, false },
        { AudioFormat (6, 48000), AudioFormat (6, 48000), 4, true },
        { AudioFormat (1, 48000), AudioFormat (2, 48000), 2, true },
        { monoSpeaker, AudioFormat (1, 48000), 1, true },
        { AudioFormat (2, 48000), AudioFormat (8, 48000), 4, true },
    };

    for (const auto& c : cases)
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (c.in, c.out));
        EXPECT_EQ (engine.getInternalChannels(), c.internal) << c.in.numChannels << " " << c.out.numChannels;
        EXPECT_EQ (engine.isConvertingChannels(), c.convert) << c.in.numChannels << " " << c.out.numChannels;
    }
}

TEST (ReverberationFrame, ARefusedFormatKeepsTheEngineWorking)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));

    // Covers three refusals: sample rates that differ, a sample rate that is not a number, and
    // zero input channels. The formats below show that none of them replaced the working stereo
    // format.
    EXPECT_FALSE (engine.setFormat (AudioFormat (6, 44100), AudioFormat (6, 48000)));
    EXPECT_FALSE (engine.setFormat (AudioFormat (6, std::nan ("")), AudioFormat (6, std::nan (""))));
    EXPECT_FALSE (engine.setFormat (AudioFormat (0, 48000), AudioFormat (2, 48000)));
    EXPECT_EQ (engine.inputFormat, AudioFormat (2, 48000));
    EXPECT_EQ (engine.outputFormat, AudioFormat (2, 48000));

    Buffer in = makeBuffer (2, 4800);
    in[0] = noise (4800, 0.5f, 1);
    in[1] = noise (4800, 0.5f, 2);
    const Buffer out = render (engine, in, 480);
    ASSERT_EQ (out.size(), 2u);
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_TRUE (std::isfinite (v));
}

TEST (ReverberationFrame, BlocksOfTheWrongShapeOrWithNaNsDoNotHarmTheEngine)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));

    Signal32 bad (2, 256, 0.25f);
    bad.getChannelData (0)[10] = std::nanf ("");
    bad.getChannelData (1)[20] = INFINITY;
    engine.process (bad);
    // These blocks have the wrong channel count for the stereo format. Together with the NaN and
    // infinite samples above, they must leave no lasting damage.
    engine.process (Signal32 (1, 256, 0.25f));
    engine.process (Signal32 (3, 256, 0.25f));

    // Afterwards the tail is clean.
    for (int b = 0; b < 40; ++b)
    {
        const Signal32 out = engine.process (Signal32 (2, 256, 0.0f));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getChannelData (c)[i]));
    }
}

TEST (ReverberationFrame, AZeroSampleBlockDoesNothing)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    const Signal32 out = engine.process (Signal32 (2, 0));
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 0);
}

TEST (ReverberationFrame, IdlesAfterTwiceTheDecayOfSilenceAndPassesTheDryRouting)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    const Signal32 silence (2, 4800, 0.0f);

    // 40 blocks of 4800 samples are 192000 samples, which is 4 s at 48 kHz. That is twice the
    // default 2 s reverb time, and the engine must not be idle until one more block has passed.
    for (int b = 0; b < 40; ++b) // exactly 4 s: not yet idle
        engine.process (silence);
    EXPECT_FALSE (engine.isIdle());
    engine.process (silence);
    EXPECT_TRUE (engine.isIdle());

    // Idle without conversion: the input itself.
    const Signal32 quiet (2, 4800, 2.5e-6f);
    const Signal32 out = engine.process (quiet);
    EXPECT_TRUE (out.sharesStorageWith (quiet));
    EXPECT_TRUE (engine.isIdle());

    // A block of negative samples is not silence: with the dry signal off it
    // does not pass at unity gain.
    engine.setParameterValue (P::BypassDrySignal, 1, false);
    const Signal32 negative (2, 4800, -0.5f);
    const Signal32 processed = engine.process (negative);
    EXPECT_FALSE (engine.isIdle());
    EXPECT_FALSE (processed.sharesStorageWith (negative));
    // With the dry signal bypassed and the tail still near zero, the output stays within ±0.1
    // instead of passing the -0.5 input.
    EXPECT_LT (processed.getChannelData (0)[0], 0.1f);
    EXPECT_GT (processed.getChannelData (0)[0], -0.1f);
}

TEST (ReverberationFrame, IdleLimitFollowsTheDecayParameters)
{
    struct Case { float lowBoost, reverbTime, preDelay, seconds; };
    // Each case gives the seconds of silence after which the engine is not yet idle. Raising
    // LowBoost from 50 to 200 with the same reverb time doubles the limit from 4 to 8 s.
    for (const auto& c : { Case { 200, 2, 0, 8 }, Case { 50, 2, 0, 4 }, Case { 200, 32, 500, 129 } })
    {
        Reverberation engine;
        setParameters (engine, { { P::LowBoost, c.lowBoost }, { P::ReverbTime, c.reverbTime }, { P::PreDelay, c.preDelay } });
        const Signal32 second (1, 48000, 0.0f);
        // Every block has 48000 samples and counts as one second for the expected limits.
        for (int s = 0; s < (int) c.seconds; ++s)
            engine.process (second);
        EXPECT_FALSE (engine.isIdle()) << c.seconds;
        engine.process (second);
        EXPECT_TRUE (engine.isIdle()) << c.seconds;
    }
}

TEST (ReverberationFrame, LevelChangesRampOverOneBlockAndContinueWhereTheyEnded)
{
    Reverberation engine;
    setParameters (engine, { { P::BypassER, 1 }, { P::BypassLateReverb, 1 } });
    const Signal32 ones (1, 4, 1.0f);
    // A first block at 0 dB settles the level memory, so the ramp below starts from unity.
    engine.process (ones);

    engine.setParameterValue (P::DryLevel, -6, false);
    Signal32 out = engine.process (ones).copy();
    // The ramp runs over the one 4-sample block and has not yet reached 10^(-6/20) = 0.50119. The
    // following block holds that factor flat.
    const float expected[] = { 1.0f, 0.927f, 0.751f, 0.574f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (out.getChannelData (0)[i], expected[i], 1e-3f) << i;

    out = engine.process (ones).copy();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (out.getChannelData (0)[i], 0.50119f, 1e-4f);

    // The dry signal switched off disappears at once and returns without a ramp.
    engine.setParameterValue (P::BypassDrySignal, 1, false);
    engine.setParameterValue (P::DryLevel, 0, false);
    EXPECT_EQ (peakOf (engine.process (ones)), 0.0f);
    engine.setParameterValue (P::BypassDrySignal, 0, false);
    out = engine.process (ones).copy();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (out.getChannelData (0)[i], 1.0f, 1e-6f);
}

TEST (ReverberationFrame, ALevelChangedDuringABlockRampsFromWhereTheBlockEnded)
{
    // A writer thread changes DryLevel while blocks run; the level memory is
    // read once per block, so every block starts where the previous one ended.
    Reverberation engine;
    setParameters (engine, { { P::BypassER, 1 }, { P::BypassLateReverb, 1 } });
    std::atomic<bool> running { true };
    std::thread writer ([&]
    {
        std::mt19937 rng (7);
        while (running)
            engine.setParameterValue (P::DryLevel, (float) (rng() % 60) - 48.0f, false);
    });

    const Signal32 ones (1, 64, 1.0f);
    float previousEnd = -1.0f, previousStep = 0.0f;
    for (int b = 0; b < 3000; ++b)
    {
        const Signal32 out = engine.process (ones);
        const float* x = out.getChannelData (0);
        if (previousEnd >= 0.0f)
        {
            // The first sample of a block continues the last one's ramp: it never
            // jumps by more than the last block's largest step allows.
            EXPECT_LE (std::fabs (x[0] - previousEnd), std::fabs (previousStep) + 0.3f) << b;
        }
        previousEnd = x[63];
        previousStep = x[63] - x[62];
    }
    running = false;
    writer.join();
}

TEST (ReverberationFrame, AlternatingBlockLengthsNeverReachTheConvolutionRebuild)
{
    Reverberation engine;
    // maxBlockSize is set before setFormat, so the preparation sizes its buffers for 512-sample
    // blocks.
    engine.maxBlockSize = 512;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    engine.reset();

    Buffer in = makeBuffer (2, 48000);
    in[0] = noise (48000, 0.5f, 1);
    in[1] = noise (48000, 0.5f, 2);

    // Warm up once with every length, then count allocations.
    render (engine, in, std::vector<int> { 512, 480, 0, 1, 512 });
    Signal32 block (2, 512);
    ScopedAllocationCounter counter;

    for (int b = 0; b < 200; ++b)
    {
        // Repeats 512, 480, 0, 480, 512, 0 every six blocks, so lengths alternate and empty blocks
        // fall in between.
        const int n = (b % 3 == 2) ? 0 : (b % 2 ? 480 : 512);
        // Resizing and filling the block happen outside the measured window. Only allocations made
        // inside process are compared.
        block.ensureDimensions (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.getChannelData (c)[i] = in[(std::size_t) c][(std::size_t) i];

        const long before = counter.count();
        const Signal32 r = engine.process (block);
        ASSERT_EQ (r.getNumSamples(), n);
        EXPECT_EQ (counter.count(), before) << "block " << b << " length " << n;
    }
}

TEST (ReverberationFrame, ProcessAllocatesNothingOncePrepared)
{
    for (auto [ins, outs] : std::vector<std::pair<int, int>> { { 2, 2 }, { 1, 2 }, { 6, 6 }, { 8, 8 }, { 1, 1 } })
    {
        Reverberation engine;
        engine.maxBlockSize = 256;
        ASSERT_TRUE (engine.setFormat (AudioFormat (ins, 48000), AudioFormat (outs, 48000)));
        setParameters (engine, { { P::StereoSpread, 50 }, { P::PreDelay, 10 } });

        Signal32 block (ins, 256, 0.1f);
        // One unmeasured block settles the engine before counting starts. Stereo spread and
        // pre-delay are set so those stages are part of the counted work.
        engine.process (block);

        ScopedAllocationCounter counter;
        for (int b = 0; b < 100; ++b)
        {
            if (b == 50)
                engine.setParameterValue (P::DryLevel, -3, false); // a ramp
            engine.process (block);
        }
        EXPECT_EQ (counter.count(), 0) << ins << " in, " << outs << " out";
    }
}

TEST (ReverberationFrame, FormatResetAndRebuildsAreSafeAgainstParameterChangesFromOtherThreads)
{
    Reverberation engine;
    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        std::mt19937 rng (11);
        while (running)
        {
            const int index = (int) (rng() % Reverberation::numParameters);
            float lo, hi;
            engine.getParameterRange (index, lo, hi);
            // The value is chosen uniformly across the range, and one change in four passes true
            // and effectuates at once, on this thread rather than the audio thread.
            engine.setParameterValue (index, lo + (hi - lo) * (float) (rng() % 1000) / 999.0f, rng() % 4 == 0);
        }
    });

    for (int round = 0; round < 30; ++round)
    {
        // 7 and 36 share no factor, so the 30 rounds visit 30 different configurations: 0, 7, 14,
        // 21, 28, 35, 6 and so on.
        const auto [ins, outs] = channelConfigurations()[(std::size_t) (round * 7 % 36)];
        engine.maxBlockSize = 256;
        ASSERT_TRUE (engine.setFormat (AudioFormat (ins, 48000), AudioFormat (outs, 48000)));
        engine.reset();
        engine.effectuateParameterChanges();

        Signal32 block (ins, 256, 0.05f);
        for (int b = 0; b < 10; ++b)
        {
            const Signal32 out = engine.process (block);
            ASSERT_EQ (out.getNumChannels(), outs);
            for (int c = 0; c < outs; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (out.getChannelData (c)[i]));
        }
    }

    running = false;
    automation.join();
}

TEST (ReverberationFrame, ParameterCornersNeverProduceNaNOrRunawayLevels)
{
    std::mt19937 rng (1234);
    const auto configs = channelConfigurations();

    // Each configuration gets two engines, 72 in all, each with its own random mix of extremes.
    for (std::size_t k = 0; k < configs.size() * 2; ++k)
    {
        const auto [ins, outs] = configs[k % configs.size()];
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (ins, 48000), AudioFormat (outs, 48000)));

        std::vector<std::pair<int, float>> values;
        for (int p = 0; p < Reverberation::numParameters; ++p)
        {
            float lo, hi;
            engine.getParameterRange (p, lo, hi);
            const float def = engine.getParameterValue (p);
            const float choice[] = { lo, hi, def };
            // Each parameter takes its minimum, maximum or default at random, with a fixed seed so
            // that any failure can be repeated.
            values.push_back ({ p, choice[rng() % 3] });
        }
        setParameters (engine, values);

        Buffer in = makeBuffer (ins, 9600);
        for (int c = 0; c < ins; ++c)
        {
            in[(std::size_t) c] = noise (9600, 1.0f, (unsigned) (k * 10 + (std::size_t) c));
            // Loud noise for the first half, then silence. The render covers the response to the
            // signal and then its free decay.
            std::fill (in[(std::size_t) c].begin() + 4800, in[(std::size_t) c].end(), 0.0f);
        }

        // 333 does not divide 9600: 28 full blocks leave a final 276-sample block, so short blocks
        // and odd lengths are covered.
        const Buffer out = render (engine, in, 333);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v) && std::fabs (v) < 200.0f) << "config " << ins << "x" << outs << " value " << v;
    }
}
