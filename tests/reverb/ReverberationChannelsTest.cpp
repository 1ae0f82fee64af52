// Channel conversion, dry routing for every channel configuration, stereo
// spread and level scaling.

#include "ReverbTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace zarn::audio;
using namespace zarn::audio::test;
using P = Reverberation::Parameter;

namespace
{
// Returns an n-sample block that is silent except for a unit impulse at sample 0 of channel hot.
Signal32 unitIn (int channels, int n, int hot)
{
    Signal32 s (channels, n, 0.0f);
    s.getChannelData (hot)[0] = 1.0f;
    return s;
}

/** The outputs that must carry input channel i's dry signal between the
    plug-in's default layouts, worked out by hand from the speaker positions. */
std::set<int> expectedDryOutputs (int ins, int outs, int i)
{
    // With equal channel counts the layouts match channel for channel, so each input keeps its own
    // index.
    if (ins == outs)
        return { i };
    if (ins == 1)
        return outs <= 4 ? std::set<int> { 0, 1 } : std::set<int> { 2 }; // front pair, or the centre
    // Stereo, quad, 5.0 and 7.0 channels sit at the same place in every larger layout
    // except for where the LFE pushes the later channels back by one.
    const AudioFormat in (ins, 48000), out (outs, 48000);
    std::set<int> result;
    // Collects every output whose position equals the input's. Duplicate positions therefore give
    // several outputs.
    for (int o = 0; o < outs; ++o)
        if (out.speakerPositions[(std::size_t) o] == in.speakerPositions[(std::size_t) i])
            result.insert (o);
    if (result.empty() && in.speakerPositions[(std::size_t) i].kind == SpeakerPosition::lfeSpeaker)
        result = { 0, 1 }; // no LFE output: folded into the front pair
    return result;
}
} // namespace

// The 0.70711 entries are 1/sqrt(2). A channel split between two destinations keeps its power,
// because 2 × 0.5 = 1.
TEST (ReverberationChannels, SurroundDownAndUpMixWeights)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (6, 48000), AudioFormat (6, 48000)));
    // 5.1 runs the reverb on four internal channels: the front and rear pairs.
    ASSERT_EQ (engine.getInternalChannels(), 4);

    // Input L R C LFE Ls Rs -> internal FL FR RL RR.
    const float down[6][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0.70711f, 0.70711f, 0, 0 },
                               { 0, 0, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
    // Each pass feeds one input channel's impulse alone, so the internal values are that row of
    // the down-mix matrix.
    for (int i = 0; i < 6; ++i)
    {
        const Signal32 internal = engine.downMixSignal (unitIn (6, 1, i));
        ASSERT_EQ (internal.getNumChannels(), 4);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR (internal.getChannelData (j)[0], down[i][j], 1e-5f) << i << " " << j;
    }

    const float up[4][6] = { { 1, 0, 0.70711f, 0, 0, 0 }, { 0, 1, 0.70711f, 0, 0, 0 },
                             { 0, 0, 0, 0, 1, 0 }, { 0, 0, 0, 0, 0, 1 } };
    // Going up, each internal channel is checked alone. The fronts also reach the centre at
    // 1/sqrt(2), and the LFE gets nothing from any internal channel.
    for (int j = 0; j < 4; ++j)
    {
        const Signal32 out = engine.upMixSignal (unitIn (4, 1, j));
        ASSERT_EQ (out.getNumChannels(), 6);
        for (int o = 0; o < 6; ++o)
            EXPECT_NEAR (out.getChannelData (o)[0], up[j][o], 1e-5f) << j << " " << o;
    }

    // 7.1 side speakers reach front and rear of their side.
    ASSERT_TRUE (engine.setFormat (AudioFormat (8, 48000), AudioFormat (8, 48000)));
    // Channel 6 of the 8-channel layout is split equally between the front and rear internal
    // channels of its own side, 0 and 2. It never reaches 1 or 3.
    const Signal32 side = engine.downMixSignal (unitIn (8, 1, 6));
    EXPECT_NEAR (side.getChannelData (0)[0], 0.70711f, 1e-5f);
    EXPECT_NEAR (side.getChannelData (2)[0], 0.70711f, 1e-5f);
    EXPECT_EQ (side.getChannelData (1)[0], 0.0f);
    EXPECT_EQ (side.getChannelData (3)[0], 0.0f);
}

TEST (ReverberationChannels, DryRoutingForEveryChannelConfiguration)
{
    for (const auto& [ins, outs] : channelConfigurations())
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (ins, 48000), AudioFormat (outs, 48000)));
        // With early reflections and the late tail bypassed, only the dry routing reaches the
        // output, so sample 0 shows its gains directly.
        setParameters (engine, { { P::BypassER, 1 }, { P::BypassLateReverb, 1 } });

        for (int i = 0; i < ins; ++i)
        {
            const Signal32 out = engine.process (unitIn (ins, 64, i));
            ASSERT_EQ (out.getNumChannels(), outs);
            const auto expected = expectedDryOutputs (ins, outs, i);
            EXPECT_FALSE (expected.empty());

            for (int o = 0; o < outs; ++o)
            {
                const float v = out.getChannelData (o)[0];
                // The threshold 0.7 admits a 1/sqrt(2) share, about 0.707, as well as full level.
                // An output outside the expected set must be exactly zero.
                if (expected.count (o))
                    EXPECT_GT (v, 0.7f) << ins << "x" << outs << " input " << i << " output " << o;
                else
                    EXPECT_EQ (v, 0.0f) << ins << "x" << outs << " input " << i << " output " << o;
            }
        }
    }
}

TEST (ReverberationChannels, AChannelWithoutAnOutputOfItsOwnIsSharedAtEqualPowerAmongTheNearestOutputs)
{
    // Input channel i's dry gain into each output, from convertChannelFormat
    // of a block whose channel i carries a unit impulse at sample i. A channel
    // with no output at its position goes to the nearest one; where several
    // lie equally near, each gets 1 / sqrt (count), never the first alone.
    const auto speaker = [] (float x, float y, float z = 0.0f) {
        // The last constructor argument, -1, is used for every speaker here, including the LFE
        // helper below.
        return SpeakerPosition (x, y, z, SpeakerPosition::positionedSpeaker, -1.0f);
    };
    const auto lfe = [] (float x, float y) { return SpeakerPosition (x, y, 0.0f, SpeakerPosition::lfeSpeaker, -1.0f); };
    const auto layout = [] (std::vector<SpeakerPosition> positions) {
        AudioFormat f ((int) positions.size(), 48000);
        f.speakerPositions = std::move (positions);
        return f;
    };

    const SpeakerPosition l = speaker (-1, 1), r = speaker (1, 1), c = speaker (0, 1), ls = speaker (-1, -1), rs = speaker (1, -1);
    const AudioFormat quad = AudioFormat (4, 48000), surround51 = AudioFormat (6, 48000);
    // 1/sqrt(2): the share of each of two equally near outputs. Four equally near outputs get
    // 1/sqrt(4) = 0.5, as in the L R C S case.
    const float half = 0.70710678f;

    struct Case
    {
        const char* name;
        AudioFormat in, out;
        std::vector<std::vector<float>> gains; // [input][output]
    };

    // Each case lists, for every input channel, the expected gain into every output. Inputs with
    // their own output position get a single 1.
    const Case cases[] = {
        { "L R C into quad: the centre to both fronts", layout ({ l, r, c }), quad,
          { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { half, half, 0, 0 } } },
        { "2.1 into quad: the LFE to both fronts", AudioFormat (3, 48000), quad,
          { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { half, half, 0, 0 } } },
        { "L R C S into quad: the surround at the listener to all four", layout ({ l, r, c, speaker (0, 0) }), quad,
          { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { half, half, 0, 0 }, { 0.5f, 0.5f, 0.5f, 0.5f } } },
        { "side speakers into 5.1: front and rear of their side", layout ({ l, r, ls, rs, speaker (-1, 0), speaker (1, 0) }), surround51,
          { { 1, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 }, { 0, 0, 0, 0, 1, 0 }, { 0, 0, 0, 0, 0, 1 },
            { half, 0, 0, 0, half, 0 }, { 0, half, 0, 0, 0, half } } },
        { "centre fronts into 5.1: between the centre and their side's front",
          layout ({ l, r, c, speaker (-0.5f, 1), speaker (0.5f, 1) }), surround51,
          { { 1, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0 }, { half, 0, half, 0, 0, 0 }, { 0, half, half, 0, 0, 0 } } },
        { "an LFE between two LFE outputs", AudioFormat (3, 48000), layout ({ l, r, lfe (-1, 1), lfe (1, 1) }),
          { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, half, half } } },
        { "a single nearest output takes the whole channel", layout ({ l, r, speaker (-1, 1, 1), lfe (0, 1) }), surround51,
          { { 1, 0, 0, 0, 0, 0 }, { 0, 1, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0 }, { 0, 0, 0, 1, 0, 0 } } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (k.in, k.out));
        const int ins = k.in.numChannels;
        // Input i carries its impulse at sample i, so all inputs go through one call and still
        // land on separate samples of every output.
        Signal32 impulses (ins, ins, 0.0f);
        for (int i = 0; i < ins; ++i)
            impulses.getChannelData (i)[i] = 1.0f;

        const Signal32 dry = engine.convertChannelFormat (impulses);
        ASSERT_EQ (dry.getNumChannels(), k.out.numChannels);

        for (int i = 0; i < ins; ++i)
            for (int o = 0; o < k.out.numChannels; ++o)
                EXPECT_NEAR (dry.getChannelData (o)[i], k.gains[(std::size_t) i][(std::size_t) o], 1.0e-6f) << "input " << i << ", output " << o;
    }
}

TEST (ReverberationChannels, TheTailReachesEverySpeakerButTheLfe)
{
    for (const auto& [ins, outs] : channelConfigurations())
    {
        const AudioFormat in (ins, 48000), out (outs, 48000);

        for (int i = 0; i < ins; ++i)
        {
            // A fresh engine for each input channel keeps the previous impulse's tail out of this
            // measurement.
            Reverberation engine;
            ASSERT_TRUE (engine.setFormat (in, out));
            // Dry signal and early reflections are off, so only the late tail is measured. Short
            // reverb time and smallest room keep the half second of input enough.
            setParameters (engine, { { P::BypassER, 1 }, { P::BypassDrySignal, 1 }, { P::ReverbTime, 1 }, { P::RoomSize, 0 } });
            Buffer x = makeBuffer (ins, 24000);
            x[(std::size_t) i][0] = 1.0f;
            const Buffer y = render (engine, x, 512);
            const bool inputIsLfe = in.speakerPositions[(std::size_t) i].kind == SpeakerPosition::lfeSpeaker;

            for (int o = 0; o < outs; ++o)
            {
                double energy = 0;
                for (float v : y[(std::size_t) o])
                    energy += (double) v * v;
                const bool outputIsLfe = out.speakerPositions[(std::size_t) o].kind == SpeakerPosition::lfeSpeaker;

                // LFE channels must stay out of the tail entirely, so their energy is compared
                // with exactly zero rather than with a small bound.
                if (inputIsLfe || outputIsLfe)
                    EXPECT_EQ (energy, 0.0) << ins << "x" << outs << " input " << i << " output " << o;
                else
                    EXPECT_GT (energy, 1e-6) << ins << "x" << outs << " input " << i << " output " << o;
            }
        }
    }
}

TEST (ReverberationChannels, UnusualLayoutsNeverSilenceTheDrySignal)
{
    // A mono speaker into stereo: both fronts at full level.
    AudioFormat monoSpeaker (1, 48000);
    // Only the kind changes. The channel count stays at one, and the engine must still send it to
    // both stereo fronts.
    monoSpeaker.speakerPositions[0].kind = SpeakerPosition::monoSpeaker;

    // Identical layouts of unassigned and of duplicate positions: channel for channel.
    AudioFormat unassigned (3, 48000);
    for (auto& p : unassigned.speakerPositions)
        p = SpeakerPosition (0, 0, 0, SpeakerPosition::unassignedSpeaker);
    AudioFormat duplicates (4, 48000);
    for (auto& p : duplicates.speakerPositions)
        p = SpeakerPosition (-1, 1, 0, SpeakerPosition::positionedSpeaker);

    struct Case { AudioFormat in, out; };
    for (const auto& c : { Case { monoSpeaker, AudioFormat (2, 48000) }, Case { unassigned, unassigned },
                           Case { duplicates, duplicates }, Case { AudioFormat (1, 48000), AudioFormat (3, 48000) },
                           Case { unassigned, AudioFormat (4, 48000) } })
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (c.in, c.out));
        setParameters (engine, { { P::BypassER, 1 }, { P::BypassLateReverb, 1 } });

        for (int i = 0; i < c.in.numChannels; ++i)
        {
            const Signal32 out = engine.process (unitIn (c.in.numChannels, 16, i));
            float sum = 0;
            for (int o = 0; o < c.out.numChannels; ++o)
                sum += out.getChannelData (o)[0];
            // The first samples of all outputs must sum to at least unity. Whatever layout rule
            // applies, the impulse must not be dropped or weakened.
            EXPECT_GE (sum, 1.0f) << c.in.numChannels << "x" << c.out.numChannels << " input " << i;

            // With identical layouts, and that includes the duplicate and unassigned ones, each
            // input must pass to its own index at exactly unity.
            if (c.in.speakerPositions == c.out.speakerPositions)
            {
                EXPECT_EQ (out.getChannelData (i)[0], 1.0f);
            }
        }
    }
}

TEST (ReverberationChannels, StereoSpreadNarrowsTowardsMono)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    Signal32 s (2, 1, 0.0f);
    s.getChannelData (0)[0] = 1.0f;

    // Spread 0 collapses to mono. A left-only impulse becomes 1/sqrt(2) in both channels.
    Signal32 r = engine.applyStereoSpread (s, 0.0f);
    EXPECT_NEAR (r.getChannelData (0)[0], 0.70711f, 1e-5f);
    EXPECT_NEAR (r.getChannelData (1)[0], 0.70711f, 1e-5f);
    r = engine.applyStereoSpread (s, 0.5f);
    // The expected values at spread 0.5 lie halfway between the original and the mono result: (1 +
    // 0.70711) / 2 = 0.85355 and 0.70711 / 2 = 0.35355.
    EXPECT_NEAR (r.getChannelData (0)[0], 0.85355f, 1e-4f);
    EXPECT_NEAR (r.getChannelData (1)[0], 0.35355f, 1e-4f);
    // applyStereoSpread works on a copy. The block passed in must keep its values.
    EXPECT_EQ (s.getChannelData (0)[0], 1.0f); // the argument is unchanged

    // 5.1: the LFE passes unchanged and stays out of the mono sum.
    ASSERT_TRUE (engine.setFormat (AudioFormat (6, 48000), AudioFormat (6, 48000)));
    Signal32 surround (6, 1, 0.0f);
    surround.getChannelData (3)[0] = 1.0f;
    surround.getChannelData (0)[0] = 1.0f;
    // Channel 3 is the LFE. It keeps its unit value, and every other channel gets the same
    // sqrt(1/6), about 0.408.
    r = engine.applyStereoSpread (surround, 0.0f);
    EXPECT_NEAR (r.getChannelData (3)[0], 1.0f, 1e-6f);
    for (int c : { 0, 1, 2, 4, 5 })
        EXPECT_NEAR (r.getChannelData (c)[0], std::sqrt (1.0f / 6.0f), 1e-5f) << c;
}

TEST (ReverberationChannels, SmoothScalingHitsTheLevelsExactly)
{
    Reverberation engine;
    const Signal32 ones (1, 4, 1.0f);
    struct Case { float db, factor; };
    // Equal start and end levels give a constant factor of 10^(dB/20). For example, 10^(-6/20) =
    // 0.501187 and 10^(18/20) = 7.943282.
    for (const auto& c : { Case { -6, 0.501187f }, Case { -48, 0.00398107f }, Case { 18, 7.943282f }, Case { 0, 1.0f } })
    {
        const Signal32 r = engine.applySmoothScaling (c.db, c.db, ones);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (r.getChannelData (0)[i], c.factor, c.factor * 1e-5f) << c.db;
    }

    // Unequal levels give a ramp. It starts at unity and has not reached the -6 dB factor of 0.501
    // by the fourth sample, as the expected values show.
    const Signal32 ramp = engine.applySmoothScaling (-6, 0, ones);
    const float expected[] = { 1.0f, 0.92695f, 0.75059f, 0.57424f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (ramp.getChannelData (0)[i], expected[i], 1e-4f) << i;
}

TEST (ReverberationChannels, SwapLeftRightFollowsTheInternalFormat)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (6, 48000), AudioFormat (6, 48000)));
    Signal32 src (4, 1), dst (4, 1, 0.0f);
    for (int c = 0; c < 4; ++c)
        src.getChannelData (c)[0] = (float) c;
    engine.swapLeftRight (src, dst);
    // The four internal channels of 5.1 are swapped pairwise: 0 with 1 and 2 with 3, so the front
    // and rear pairs each change sides.
    const float expected[] = { 1, 0, 3, 2 };
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (dst.getChannelData (c)[0], expected[c]);
}
