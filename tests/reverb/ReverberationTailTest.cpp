// The late tail: line lengths and gains, decay against the reverberation time
// (Schroeder T30, broadband and per octave band), low-frequency boost, the decay
// evaluation, block-length invariance and stability at the parameter corners.

#include "ReverbTestSupport.h"

#include "dsp/DspCore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarn::audio;
using namespace zarn::audio::test;
using P = Reverberation::Parameter;

namespace
{
/** An engine that outputs the late tail only, at unity wet gain. */
void tailOnly (Reverberation& engine)
{
    setParameters (engine, { { P::BypassDrySignal, 1 }, { P::BypassER, 1 }, { P::ReverbLevel, 0 },
                             { P::ModulationDepth, 0 } });
}

std::vector<float> monoImpulseResponse (Reverberation& engine, int channels, double seconds, int blockSize = 512)
{
    const int n = (int) (seconds * engine.inputFormat.sampleRate);
    Buffer in = makeBuffer (channels, n);
    for (auto& ch : in)
        ch[0] = 1.0f;
    const Buffer out = render (engine, in, blockSize);
    std::vector<float> h = out[0];
    for (std::size_t c = 1; c < out.size(); ++c)
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] += out[c][i];
    return h;
}
} // namespace

TEST (ReverberationTail, LineLengthsFollowRoomSizeAndInterleaveChannels)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    EXPECT_EQ (engine.getInternalChannels(), 2);
    EXPECT_EQ (engine.getLineLength (0, 1), 3647);
    EXPECT_EQ (engine.getLineLength (1, 1), 3712);
    EXPECT_EQ (engine.getLineLength (0, 15), 7386);
    EXPECT_EQ (engine.getLineLength (1, 15), 7518);

    AudioFormat quadIn (4, 48000), quadOut (5, 48000);
    ASSERT_TRUE (engine.setFormat (quadIn, quadOut));
    engine.setParameterValue (P::RoomSize, 0, false);
    EXPECT_EQ (engine.getInternalChannels(), 4);
    EXPECT_EQ (engine.getLineLength (0, 15), 3357);
    EXPECT_EQ (engine.getLineLength (1, 15), 3417);
    EXPECT_EQ (engine.getLineLength (2, 15), 3387);
    EXPECT_EQ (engine.getLineLength (3, 15), 3448);
}

TEST (ReverberationTail, LineGainsAtTheDefaults)
{
    Reverberation engine;
    EXPECT_NEAR (engine.getLineGain (0), 0.19406f, 2e-5f);
    EXPECT_NEAR (engine.getLineGain (15), 0.14693f, 2e-5f);
    EXPECT_NEAR (engine.getBaseDelay (0) * 1000.0f, 33.3333f, 1e-3f);
    EXPECT_NEAR (engine.getBaseDelay (15) * 1000.0f, 69.9454f, 1e-3f);
}

TEST (ReverberationTail, NoTailBeforeTheShortestLineHasPassed)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    tailOnly (engine);
    const int shortest = engine.getLineLength (0, 0);
    const auto h = monoImpulseResponse (engine, 2, 0.2);

    for (int i = 0; i < shortest; ++i)
        ASSERT_EQ (h[(std::size_t) i], 0.0f) << i;

    float after = 0;
    for (int i = shortest; i < shortest + 10; ++i)
        after = std::max (after, std::fabs (h[(std::size_t) i]));
    EXPECT_GT (after, 0.0f);
}

TEST (ReverberationTail, BroadbandDecayMatchesTheReverbTimeWithDampingOff)
{
    // At 32 kHz a cut-off of 20 kHz lies above half the rate: no damping.
    for (float rt : { 0.5f, 2.0f, 8.0f })
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (2, 32000), AudioFormat (2, 32000)));
        tailOnly (engine);
        setParameters (engine, { { P::ReverbTime, rt }, { P::CutOffFreq, 20000 } });

        const auto h = monoImpulseResponse (engine, 2, rt * 1.1 + 0.4, 1024);
        EXPECT_NEAR (measureT30 (h, 32000), rt, 0.05 * rt) << "ReverbTime " << rt;
    }
}

TEST (ReverberationTail, OctaveBandDecayMatchesTheReverbTimeWithDampingOff)
{
    for (float rt : { 0.5f, 2.0f, 8.0f })
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (1, 32000), AudioFormat (1, 32000)));
        tailOnly (engine);
        setParameters (engine, { { P::ReverbTime, rt }, { P::CutOffFreq, 20000 } });
        const auto h = monoImpulseResponse (engine, 1, rt * 1.1 + 0.4, 1024);

        for (double band : { 250.0, 1000.0, 4000.0 })
            EXPECT_NEAR (measureT30 (octaveBand (h, band, 32000), 32000), rt, 0.05 * rt)
                << "ReverbTime " << rt << " band " << band;
    }
}

TEST (ReverberationTail, LowBoostLengthensTheDecayBelowTheCrossover)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 32000), AudioFormat (2, 32000)));
    tailOnly (engine);
    setParameters (engine, { { P::ReverbTime, 1.0f }, { P::LowBoost, 200 }, { P::CrossOverFreq, 1000 },
                             { P::CutOffFreq, 20000 } });
    const auto h = monoImpulseResponse (engine, 2, 3.0, 1024);

    const double low = measureT30 (octaveBand (h, 125, 32000), 32000);
    const double high = measureT30 (octaveBand (h, 8000, 32000), 32000);
    EXPECT_NEAR (low, 2.0, 0.1 * 2.0);
    EXPECT_NEAR (high, 1.0, 0.05 * 1.0);

    // The decay evaluation that the editor draws agrees with the measured bands.
    EXPECT_NEAR (engine.evaluateReverbTime (125, 0), low, 0.07 * low);
    EXPECT_NEAR (engine.evaluateReverbTime (8000, 0), high, 0.05 * high);
}

TEST (ReverberationTail, EvaluatedDecayAgreesWithTheMeasuredBandDecayWithDamping)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (1, 48000), AudioFormat (1, 48000)));
    tailOnly (engine);
    setParameters (engine, { { P::ReverbTime, 2.0f }, { P::CutOffFreq, 6000 } });
    const auto h = monoImpulseResponse (engine, 1, 2.6, 1024);

    for (double band : { 250.0, 1000.0, 4000.0 })
    {
        // A third-octave band: across a whole octave the damping changes the
        // decay too much for one number to describe it.
        const double measured = measureT30 (octaveBand (h, band, 48000, 1.0 / 3.0), 48000);
        // Longer lines are damped more than shorter ones; the mixing spreads the
        // signal over all of them, so the network loses the sum of the lines'
        // losses over the sum of their loop times.
        double loopTimes = 0, losses = 0;
        for (int line = 0; line < Reverberation::numLines; ++line)
        {
            const double t = engine.getBaseDelay (line);
            loopTimes += t;
            losses += t / engine.evaluateReverbTime ((float) band, line);
        }
        const double evaluated = loopTimes / losses;
        EXPECT_NEAR (measured, evaluated, 0.1 * evaluated) << "band " << band;
    }
}

TEST (ReverberationTail, DecayEvaluationAtItsLimits)
{
    Reverberation engine;
    setParameters (engine, { { P::ReverbTime, 3.0f }, { P::LowBoost, 150 } });
    for (int line : { 0, 7, 15 })
        EXPECT_NEAR (engine.evaluateReverbTime (0.0f, line), 4.5f, 4.5f * 1e-4f);

    // Without damping (cut-off above half the rate) and without boost: RT everywhere.
    ASSERT_TRUE (engine.setFormat (AudioFormat (1, 32000), AudioFormat (1, 32000)));
    setParameters (engine, { { P::LowBoost, 100 }, { P::CutOffFreq, 20000 } });
    for (float f : { 0.0f, 100.0f, 1000.0f, 10000.0f, 15000.0f })
        EXPECT_NEAR (engine.evaluateReverbTime (f, 3), 3.0f, 3e-3f) << f;
}

TEST (ReverberationTail, BlockLengthsDoNotChangeTheOutput)
{
    Reverberation reference, engine;
    for (auto* e : { &reference, &engine })
    {
        ASSERT_TRUE (e->setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
        setParameters (*e, { { P::ModulationDepth, 0 }, { P::LowBoost, 150 }, { P::PreDelay, 20 } });
        e->reset(); // the pre-delay starts at its target rather than gliding to it
    }

    const int n = 24000;
    Buffer in = makeBuffer (2, n);
    in[0] = noise (n, 0.5f, 1);
    in[1] = noise (n, 0.5f, 2);
    for (int i = n / 4; i < n; ++i)
        in[0][(std::size_t) i] = in[1][(std::size_t) i] = 0.0f;

    const Buffer whole = render (reference, in, n);

    // With the host's largest block given, the convolutions run power-of-two
    // blocks in their fixed-block layouts and change layouts with the lengths.
    for (const int maxBlockSize : { -1, 4096 })
        for (const auto& sizes : std::vector<std::vector<int>> { { 64 }, { 100 }, { 480 }, { 512, 480 }, { 1, 7, 333, 4096 },
                                                                 { 512, 512, 512, 256, 256, 1024, 64, 64, 64, 64, 100 } })
        {
            Reverberation e;
            e.maxBlockSize = maxBlockSize;
            ASSERT_TRUE (e.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
            setParameters (e, { { P::ModulationDepth, 0 }, { P::LowBoost, 150 }, { P::PreDelay, 20 } });
            e.reset();
            const Buffer out = render (e, in, sizes);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR (out[(std::size_t) c][(std::size_t) i], whole[(std::size_t) c][(std::size_t) i], 2e-5f)
                        << "largest block " << maxBlockSize << ", block " << sizes[0] << " channel " << c << " sample " << i;
        }
}

TEST (ReverberationTail, EnergyNeverGrowsAtTheLongestBoostedDecay)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
    tailOnly (engine);
    setParameters (engine, { { P::ReverbTime, 32 }, { P::LowBoost, 200 }, { P::CrossOverFreq, 20000 },
                             { P::CutOffFreq, 20000 }, { P::RoomSize, 100 } });

    const int fs = 48000;
    Buffer in = makeBuffer (2, fs * 20);
    in[0] = noise (fs * 20, 0.5f, 3);
    in[1] = noise (fs * 20, 0.5f, 4);
    for (int i = fs / 10; i < fs * 20; ++i)
        in[0][(std::size_t) i] = in[1][(std::size_t) i] = 0.0f;

    const auto p = powerSum (render (engine, in, 512));

    // After the network has filled (the longest line at this size is 0.36 s),
    // the energy of every second is below that of the second before.
    double previous = -1.0;
    for (int second = 1; second < 20; ++second)
    {
        double e = 0;
        for (int i = second * fs; i < (second + 1) * fs; ++i)
            e += p[(std::size_t) i];
        ASSERT_TRUE (std::isfinite (e));
        if (previous > 0)
        {
            EXPECT_LT (e, previous) << "second " << second;
        }
        previous = e;
    }
}

TEST (ReverberationTail, ExtremeLowBoostCornerStaysFinite)
{
    // The shortest decay with the strongest cut below the crossover in the
    // largest room: the line gain underflows while the high band must not blow up.
    for (float room : { 100.0f, 0.0f })
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
        setParameters (engine, { { P::ReverbTime, 0.1f }, { P::LowBoost, 20 }, { P::RoomSize, room },
                                 { P::BypassDrySignal, 1 }, { P::ReverbLevel, 18 } });

        Buffer in = makeBuffer (2, 48000);
        in[0] = noise (48000, 1.0f, 5);
        in[1] = noise (48000, 1.0f, 6);
        const Buffer out = render (engine, in, 256);

        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v) && std::fabs (v) < 100.0f) << v;

        for (int line : { 0, 15 })
        {
            const float t = engine.evaluateReverbTime (10000, line);
            EXPECT_TRUE (std::isfinite (t) && t > 0.0f) << t;
        }
    }
}

TEST (ReverberationTail, TheTailDecaysToExactSilenceWithoutSubnormals)
{
    Reverberation engine;
    tailOnly (engine);
    setParameters (engine, { { P::ReverbTime, 0.1f } });
    const auto h = monoImpulseResponse (engine, 1, 4.0);

    for (std::size_t i = h.size() - 4800; i < h.size(); ++i)
        ASSERT_EQ (h[i], 0.0f) << i;
}

TEST (ReverberationTail, ARoomSizeChangeRestartsTheLinesAndAReverbTimeChangeKeepsThem)
{
    Reverberation engine;
    tailOnly (engine);
    Buffer in = makeBuffer (1, 9600);
    in[0][0] = 1.0f;
    render (engine, in, 9600);

    Buffer silence = makeBuffer (1, 4800);
    engine.setParameterValue (P::ReverbTime, 3.0f, false);
    auto kept = render (engine, silence, 4800);
    float peak = 0;
    for (float v : kept[0])
        peak = std::max (peak, std::fabs (v));
    EXPECT_GT (peak, 1e-4f);

    engine.setParameterValue (P::RoomSize, 40.0f, false);
    // The tail's output filter (0.1 s of random-phase taps, transformed in
    // frames that reach up to 0.1 s further back) rings out what the lines sent
    // into it before the change; after that, the restarted lines are silent.
    render (engine, makeBuffer (1, 9600), 4800);
    auto restarted = render (engine, silence, 4800);
    for (float v : restarted[0])
        ASSERT_EQ (v, 0.0f);
}
