/*
 * Tests the early-reflection models and the engine's early-reflection path. The first group checks
 * the models themselves: their reflection tables, then the per-speaker responses that
 * EarlyReflectionModels::render builds from them. These cover onset times, gain against speaker
 * distance, the enveloped noise bursts, the speakers left out, repeatability, room-size scaling,
 * the level tilt and finite output. The second group drives a Reverberation whose dry signal and
 * late reverb are bypassed. It feeds a unit impulse block by block and compares the output with
 * the model responses, equalised and scaled. The last test rebuilds the engine from other threads
 * while it processes.
 */
#include "reverb/EarlyReflectionModels.h"

#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace zarn::audio;

namespace
{
/** Index of the first non-zero sample of a channel, or -1. */
int firstNonZero (const float* x, int n)
{
    // Compares exactly, so even a denormal-sized sample counts as the onset.
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return i;

    // Returned both for a silent channel and for n <= 0.
    return -1;
}

bool allZero (const Signal32& s, int channel)
{
    return firstNonZero (s.getChannelData (channel), s.getNumSamples()) < 0;
}

// Scans every channel and sample and stops at the first NaN or infinity.
bool allFinite (const Signal32& s)
{
    for (int c = 0; c < s.getNumChannels(); ++c)
        for (int i = 0; i < s.getNumSamples(); ++i)
            if (! std::isfinite (s.getChannelData (c)[i]))
                return false;

    return true;
}

/** One input speaker straight ahead and three outputs on the centre line:
    front (same y as the input), middle (|dy| = 1) and rear (|dy| = 2). */
void makeFrontToBackLayout (double fs, AudioFormat& input, AudioFormat& output)
{
    // The single input speaker keeps its default position, which other tests here treat as the
    // centre point (0, 1).
    input = AudioFormat (1, fs);
    output = AudioFormat (3, fs);
    // Along the centre line the input-to-output distances are 0, 1 and 2. The tests read those
    // distances as the burst lags and gains.
    output.speakerPositions = { { 0.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker },
                                { 0.0f, 0.0f, 0.0f, SpeakerPosition::positionedSpeaker },
                                { 0.0f, -1.0f, 0.0f, SpeakerPosition::positionedSpeaker } };
}

// With erLevel 0 the tilt is 0 dB, so a plain call renders the untilted responses.
std::vector<Signal32> renderModel (int model, float roomSize, const AudioFormat& in, const AudioFormat& out,
                                   float reverbTime = 2.0f, float erLevel = 0.0f)
{
    EarlyReflectionSettings settings;
    settings.roomSize = roomSize;
    settings.reverbTime = reverbTime;
    settings.erLevel = erLevel;
    // model must lie in 0..numModels-1, because getModel returns nullptr outside that range.
    return EarlyReflectionModels::render (*EarlyReflectionModels::getModel (model), settings, in, out);
}
} // namespace

TEST (EarlyReflectionModelsTest, theElevenModelsHoldTheirReflectionTablesExactly)
{
    // Count, sums of each column and a position-weighted checksum per model:
    // a transposed, missing or mistyped value changes at least one of them.
    struct Expected
    {
        const char* name;
        int count;
        float sumTime, sumLevel, sumDirectivity, sumDuration, weighted;
    };

    // Rows must stay in model order, since row m is checked against getModel(m).
    const Expected expected[] = {
        { "Room 1", 12, 195.0f, 19.0f, 0.4f, 31.7f, 3103.2f },
        { "Room 2", 14, 217.0f, 5.0f, 0.4f, 35.5f, 3808.3f },
        { "Hall 1", 7, 118.0f, 3.0f, 0.0f, 24.5f, 1152.0f },
        { "Hall 2", 6, 105.0f, 3.0f, 0.0f, 22.0f, 888.8f },
        { "Chamber", 8, 115.0f, -3.0f, 0.0f, 25.4f, 1298.2f },
        { "Mono plate", 11, 165.0f, -35.0f, 0.0f, 84.0f, 3396.0f },
        { "Stereo plate", 11, 165.0f, -2.0f, 1.0f, 84.0f, 3810.0f },
        { "Outdoor", 8, 141.8f, -34.0f, 0.1f, 33.8f, 1494.9f },
        { "Digital 1 (short)", 12, 195.0f, -66.0f, 0.0f, 30.0f, 1754.0f },
        { "Digital 2 (long)", 20, 525.0f, -90.0f, 0.0f, 50.0f, 7640.0f },
        { "Tiles", 12, 390.0f, -12.0f, 0.0f, 44.6f, 4304.5f },
    };

    // Asserted first, so the loop over 11 models cannot index past the table.
    ASSERT_EQ (EarlyReflectionModels::numModels, 11);
    EXPECT_EQ (EarlyReflectionModels::getModel (-1), nullptr);
    EXPECT_EQ (EarlyReflectionModels::getModel (11), nullptr);

    for (int m = 0; m < 11; ++m)
    {
        const auto* model = EarlyReflectionModels::getModel (m);
        ASSERT_NE (model, nullptr);
        SCOPED_TRACE (expected[m].name);
        EXPECT_EQ (std::string (model->name), expected[m].name);
        ASSERT_EQ (model->numReflections, expected[m].count);

        // sums holds, in this order, time, level, directivity and duration.
        double sums[4] = {}, weighted = 0.0;

        for (int k = 0; k < model->numReflections; ++k)
        {
            const auto& r = model->reflections[k];
            sums[0] += r.timeMs;
            sums[1] += r.levelDb;
            sums[2] += r.directivity;
            sums[3] += r.durationFactor;
            // The weight k+1 catches two reflections that swap places. Rows a and b give 1a+2b, or
            // 1b+2a once swapped, a change of b−a. The unequal column factors 1, 2, 3 and 5 catch
            // values swapped between columns.
            weighted += (k + 1) * ((double) r.timeMs + 2.0 * r.levelDb + 3.0 * r.directivity + 5.0 * r.durationFactor);
        }

        // Each column sum is compared with its expected value within 1e-3.
        EXPECT_NEAR (sums[0], expected[m].sumTime, 1e-3);
        EXPECT_NEAR (sums[1], expected[m].sumLevel, 1e-3);
        EXPECT_NEAR (sums[2], expected[m].sumDirectivity, 1e-3);
        EXPECT_NEAR (sums[3], expected[m].sumDuration, 1e-3);
        EXPECT_NEAR (weighted, expected[m].weighted, 1e-2);
    }
}

TEST (EarlyReflectionModelsTest, hallOneAtRoomSizeThirtyGivesTheDocumentedLengthAndBurstOffsets)
{
    AudioFormat in, out;
    makeFrontToBackLayout (48000.0, in, out);

    // Checks Hall 1's response length at room size 30 and 48 kHz.
    EXPECT_EQ (EarlyReflectionModels::getResponseLength (*EarlyReflectionModels::getModel (2), 30.0f, 48000.0), 10170);

    // The expected first non-zero sample at each of the three outputs.
    struct Case
    {
        int model;
        int front, middle, rear;
    };

    // Room scale 2.2. Room 1: first reflection 3 ms, spread 18 ms. Hall 1: first
    // reflection 5 ms, spread 30 ms; its directivity 1 keeps it off the rear
    // speaker (distance 2), which first hears the second one (10 ms): 22 + 66 ms.
    const Case cases[] = { { 0, 316, 1267, 2217 }, { 2, 528, 2112, 4224 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.model);
        const auto responses = renderModel (c.model, 30.0f, in, out);
        // render gives one Signal32 per output speaker.
        ASSERT_EQ (responses.size(), 3u);

        for (const auto& r : responses)
        {
            // Each response has one channel per input speaker, and all responses have the same
            // length.
            EXPECT_EQ (r.getNumChannels(), 1);
            EXPECT_EQ (r.getNumSamples(), responses[0].getNumSamples());
        }

        // The cases fit (first time + spread × distance / 2) × 2.2 ms, truncated to samples. For
        // Room 1's middle speaker: (3 + 18 / 2) × 2.2 = 26.4 ms, which is 1267.2 samples, so 1267.
        EXPECT_EQ (firstNonZero (responses[0].getChannelData (0), responses[0].getNumSamples()), c.front);
        EXPECT_EQ (firstNonZero (responses[1].getChannelData (0), responses[1].getNumSamples()), c.middle);
        EXPECT_EQ (firstNonZero (responses[2].getChannelData (0), responses[2].getNumSamples()), c.rear);
    }

    // The rendered length matches getResponseLength for the same model and size.
    EXPECT_EQ (renderModel (2, 30.0f, in, out)[0].getNumSamples(), 10170);
}

TEST (EarlyReflectionModelsTest, aSpeakerAtTheOppositeEndHearsAReflectionLaterAndSixDecibelsWeaker)
{
    // One output speaker at a time, so that both renderings draw the same noise;
    // "Mono plate" has directivity 0 throughout (burst gain 0.5 everywhere).
    const double fs = 48000.0;
    const AudioFormat in (1, fs);
    AudioFormat front (1, fs), rear (1, fs);
    // The rear speaker is at distance 2 from the input at (0, 1), so it hears the full 9 ms spread
    // as a lag.
    rear.speakerPositions[0] = { 0.0f, -1.0f, 0.0f, SpeakerPosition::positionedSpeaker };

    const auto near = renderModel (5, 30.0f, in, front);
    const auto far = renderModel (5, 30.0f, in, rear);
    const float* x = near[0].getChannelData (0);
    const float* y = far[0].getChannelData (0);

    // First reflection at 0 ms; the second (3 ms) sets the spread 9 ms; scale 2.2.
    const int lag = (int) ((9.0f * 2.2f) * 0.001f * fs);
    // 6.6 ms is 316 samples. Comparing only that many keeps the second reflection out of the near
    // rendering's window.
    const int secondReflection = (int) ((3.0f * 2.2f) * 0.001f * fs);
    ASSERT_EQ (firstNonZero (x, near[0].getNumSamples()), 0);
    // Near onset is 0. Far onset is 9 × 2.2 ms = 19.8 ms, which is 950 samples at 48 kHz.
    ASSERT_EQ (firstNonZero (y, far[0].getNumSamples()), lag);

    // -6 dB is about 0.501: the far burst carries half the amplitude of the near one.
    const float step = zarn::MathEx::fromDecibel (-6.0f);

    // Sample for sample, the far response is the near one delayed by lag and scaled by step.
    // Mostly relative tolerance, plus a tiny absolute floor for zero samples.
    for (int i = 0; i < secondReflection; ++i)
        ASSERT_NEAR (y[lag + i], x[i] * step, 1e-6f * std::fabs (x[i]) + 1e-12f) << i;
}

TEST (EarlyReflectionModelsTest, envelopedNoiseRisesFromMinus24DecibelsAndFallsTowardsIt)
{
    const double fs = 48000.0;
    const AudioFormat in (1, fs); // centre (0, 1)
    AudioFormat out (3, fs);
    out.speakerPositions = { { 0.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker },   // d = 0
                             { -1.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker },  // d = 1
                             { 0.0f, -1.0f, 0.0f, SpeakerPosition::positionedSpeaker } }; // d = 2

    struct Case
    {
        float directivity;
        float gains[3];
    };

    // Directivity 0 gives 0.5 at every distance. Directivity 1 gives 0.5·√2 at distance 0, 0.5 at
    // 1 and 0 at 2. Directivity −1 is the mirror image.
    const Case cases[] = {
        { 0.0f, { 0.5f, 0.5f, 0.5f } },
        { 1.0f, { 0.5f * std::sqrt (2.0f), 0.5f, 0.0f } },
        { -1.0f, { 0.0f, 0.5f, 0.5f * std::sqrt (2.0f) } },
    };

    const float attack = 0.001f, decay = 0.004f;
    // At 48 kHz: nA = 48 and nD = 192 samples.
    const int nA = (int) ((double) attack * fs), nD = (int) ((double) decay * fs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.directivity);
        unsigned seed = 1234;
        // seed is passed by reference and comes back advanced past the noise drawn.
        const Signal32 burst = EarlyReflectionModels::createEnvelopedNoise (in, out, 0, attack, decay, c.directivity, seed);
        ASSERT_EQ (burst.getNumChannels(), 3);
        ASSERT_EQ (burst.getNumSamples(), nA + nD);

        // The same noise, unweighted, and the seed it leaves behind.
        NoiseGenerator reference (3, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
        reference.setSeed (1234);
        const Signal32 raw = reference.generate (nA + nD);
        // Equal seeds show the burst drew exactly nA + nD Gaussian samples on three channels, as
        // the reference did.
        EXPECT_EQ (seed, reference.getSeed());

        const float floor = zarn::MathEx::fromDecibel (-24.0f);

        for (int o = 0; o < 3; ++o)
        {
            const float* b = burst.getChannelData (o);
            const float* r = raw.getChannelData (o);
            // The envelope starts at the -24 dB floor, peaks at 1 on sample nA and falls back to
            // within 1% of the floor on the last sample.
            EXPECT_NEAR (b[0], r[0] * c.gains[o] * floor, 1e-6f);                 // start of the attack
            EXPECT_NEAR (b[nA], r[nA] * c.gains[o], 1e-6f);                       // top: start of the decay
            EXPECT_NEAR (b[nA + nD - 1], r[nA + nD - 1] * c.gains[o] * floor, 0.01f * std::fabs (r[nA + nD - 1]) + 1e-6f);
        }
    }
}

TEST (EarlyReflectionModelsTest, monoInStereoOutReachesBothSpeakersAtOnceWithIndependentNoise)
{
    const AudioFormat in (1, 48000.0), out (2, 48000.0);
    const auto responses = renderModel (2, 30.0f, in, out);
    ASSERT_EQ (responses.size(), 2u);

    const float* left = responses[0].getChannelData (0);
    const float* right = responses[1].getChannelData (0);
    const int n = responses[0].getNumSamples();
    // 528 samples is 11 ms, Hall 1's first reflection of 5 ms times 2.2. Both speakers are at
    // distance 1 and start together.
    EXPECT_EQ (firstNonZero (left, n), 528);
    EXPECT_EQ (firstNonZero (right, n), 528);

    double ll = 0.0, rr = 0.0, lr = 0.0;

    for (int i = 0; i < n; ++i)
    {
        ll += (double) left[i] * left[i];
        rr += (double) right[i] * right[i];
        lr += (double) left[i] * right[i];
    }

    // Equal burst gains (both at distance 1): equal energy within the noise's spread.
    EXPECT_NEAR (10.0 * std::log10 (ll / rr), 0.0, 1.5);
    // A normalised cross-correlation below 0.2 shows each speaker gets its own noise, not a copy.
    EXPECT_LT (std::fabs (lr) / std::sqrt (ll * rr), 0.2);
}

TEST (EarlyReflectionModelsTest, lfeAndUnassignedSpeakersGetNoReflections)
{
    const double fs = 48000.0;
    // In this default six-speaker layout index 3 is the LFE.
    AudioFormat in (6, fs), out (6, fs); // L R C LFE Ls Rs
    // Input 4 and output 5 become unassigned, so each side has one LFE and one unassigned speaker
    // to leave out.
    in.speakerPositions[4].kind = SpeakerPosition::unassignedSpeaker;
    out.speakerPositions[5].kind = SpeakerPosition::unassignedSpeaker;

    const auto responses = renderModel (0, 30.0f, in, out);
    ASSERT_EQ (responses.size(), 6u);

    for (int o = 0; o < 6; ++o)
    {
        ASSERT_EQ (responses[(size_t) o].getNumChannels(), 6);

        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE (testing::Message() << "output " << o << ", input " << i);
            // A pair stays silent when the output or the input is the LFE or unassigned.
            const bool silent = o == 3 || o == 5 || i == 3 || i == 4;
            EXPECT_EQ (allZero (responses[(size_t) o], i), silent);
        }
    }
}

TEST (EarlyReflectionModelsTest, equalSettingsGiveIdenticalResponses)
{
    const AudioFormat in (2, 48000.0), out (6, 48000.0);
    // Two renderings with equal settings must agree bit for bit, noise included.
    const auto a = renderModel (9, 55.0f, in, out, 3.0f, -6.0f);
    const auto b = renderModel (9, 55.0f, in, out, 3.0f, -6.0f);
    ASSERT_EQ (a.size(), b.size());

    for (size_t o = 0; o < a.size(); ++o)
        for (int i = 0; i < a[o].getNumChannels(); ++i)
            for (int s = 0; s < a[o].getNumSamples(); ++s)
                ASSERT_EQ (a[o].getChannelData (i)[s], b[o].getChannelData (i)[s]);
}

TEST (EarlyReflectionModelsTest, roomSizeStretchesTimesAndBurstsFivefold)
{
    AudioFormat in, out;
    makeFrontToBackLayout (48000.0, in, out);

    for (int m = 0; m < EarlyReflectionModels::numModels; ++m)
    {
        SCOPED_TRACE (m);
        // Room size 0 against 100; the expected ratio is 5.
        const auto small = renderModel (m, 0.0f, in, out);
        const auto large = renderModel (m, 100.0f, in, out);

        // Output 0 shows the first reflection time alone; output 2 adds the distance lag, so both
        // kinds of time are checked.
        for (int o : { 0, 2 })
        {
            const int s = firstNonZero (small[(size_t) o].getChannelData (0), small[(size_t) o].getNumSamples());
            const int l = firstNonZero (large[(size_t) o].getChannelData (0), large[(size_t) o].getNumSamples());
            ASSERT_GE (s, 0);
            // ±5 samples absorbs the truncation of each time to whole samples.
            EXPECT_NEAR (l, 5 * s, 5);
        }
    }

    unsigned seed = 0;
    // Attack and decay 0.3 + 3 ms against 1.5 + 15 ms. Reusing seed changes the noise, not the
    // length.
    const auto shortBurst = EarlyReflectionModels::createEnvelopedNoise (in, out, 0, 0.0003f, 0.003f, 0.0f, seed);
    const auto longBurst = EarlyReflectionModels::createEnvelopedNoise (in, out, 0, 0.0015f, 0.015f, 0.0f, seed);
    EXPECT_NEAR (longBurst.getNumSamples(), 5 * shortBurst.getNumSamples(), 2);
}

TEST (EarlyReflectionModelsTest, theLevelTiltMovesLaterReflectionsUpByTheLevelsShare)
{
    // The caller applies ERLevel itself; the rendering tilts reflection r by
    // tilt * time / maxTime dB, tilt = -ERLevel above -24 dB and 24 below.
    // Compare the onset of the first reflection (alone in its first samples).
    AudioFormat in, out;
    makeFrontToBackLayout (48000.0, in, out);
    const auto flat = renderModel (0, 30.0f, in, out, 2.0f, 0.0f);

    struct Case
    {
        float erLevel;
        float tiltDb;
    };

    // -10 dB tilts by 10. -30 is below -24 and clamps to 24. +6 tilts by -6.
    const Case cases[] = { { -10.0f, 10.0f }, { -30.0f, 24.0f }, { 6.0f, -6.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.erLevel);
        const auto tilted = renderModel (0, 30.0f, in, out, 2.0f, c.erLevel);
        // 316 is Room 1's first onset at the front speaker, as in the onset test.
        const int start = 316;
        // Three samples into the first burst, still before any later reflection. Expected: 10 dB ×
        // 3 / 30 = 1 dB for the first case.
        const float ratio = tilted[0].getChannelData (0)[start + 3] / flat[0].getChannelData (0)[start + 3];
        // "Room 1": first reflection at 3 ms of 30 ms.
        EXPECT_NEAR (zarn::MathEx::toDecibel (ratio), c.tiltDb * 3.0f / 30.0f, 0.01f);
    }
}

TEST (EarlyReflectionModelsTest, everyModelRendersFiniteResponsesAtEveryCornerAndSampleRate)
{
    // Sample rates 44.1 to 192 kHz, with room sizes and reverb time/level pairs at their extremes.
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const AudioFormat in (2, fs), out (6, fs);

        for (int m = 0; m < EarlyReflectionModels::numModels; ++m)
            for (float roomSize : { 0.0f, 100.0f })
                for (auto [reverbTime, erLevel] : { std::pair (0.1f, 18.0f), std::pair (32.0f, -48.0f) })
                    {
                        SCOPED_TRACE (testing::Message() << fs << " Hz, model " << m << ", size " << roomSize
                                                         << ", time " << reverbTime << ", level " << erLevel);
                        const auto responses = renderModel (m, roomSize, in, out, reverbTime, erLevel);
                        ASSERT_EQ (responses.size(), 6u);
                        EXPECT_EQ (responses[0].getNumSamples(),
                                   EarlyReflectionModels::getResponseLength (*EarlyReflectionModels::getModel (m), roomSize, fs));

                        for (const auto& r : responses)
                            ASSERT_TRUE (allFinite (r));

                        // Output 0 (not the LFE) must hear input 0 in every case.
                        EXPECT_FALSE (allZero (responses[0], 0));
                    }
    }
}

//==============================================================================
// The early reflections inside the engine.

#include "reverb/OutputEqualizer.h"
#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"

#include <atomic>
#include <thread>

namespace
{
/** An engine whose output is the early reflections alone, at unity level. */
void isolateEarlyReflections (Reverberation& engine)
{
    // Bypassing the dry signal and the late reverb, with ReverbLevel 0, leaves only the early
    // reflections.
    engine.setParameterValue (Reverberation::BypassDrySignal, 1.0f, false);
    engine.setParameterValue (Reverberation::BypassLateReverb, 1.0f, false);
    engine.setParameterValue (Reverberation::ReverbLevel, 0.0f, false);
    // Pending changes are applied, then reset clears the state, so earlier audio cannot leak into
    // the response.
    engine.effectuateParameterChanges();
    engine.reset();
}

/** The engine's response to a unit impulse in input channel `channel`, `length` samples. */
Signal32 impulseResponse (Reverberation& engine, int numInputs, int channel, int length, int block = 512)
{
    // Zeroed output, one channel per output speaker of the engine.
    Signal32 result (engine.outputFormat.numChannels, length, 0.0f);

    // Feeds the input in blocks, the last one possibly shorter. The impulse is only in the first
    // block's first sample; later blocks are silent and collect the tail.
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        Signal32 x (numInputs, n, 0.0f);

        if (start == 0)
            x.getChannelData (channel)[0] = 1.0f;

        // Each output block is copied to its offset in result.
        const Signal32 y = engine.process (x);

        for (int c = 0; c < result.getNumChannels(); ++c)
            vec::copy (y.getChannelData (c), result.getChannelData (c) + start, n);
    }

    return result;
}
} // namespace

TEST (ReverberationEarlyReflectionsTest, theEngineConvolvesWithTheEqualisedScaledModelResponses)
{
    ScopedFlushDenormals flush;
    const double fs = 48000.0;
    const AudioFormat in (2, fs), out (4, fs);
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (in, out));
    // Model 0, the one render uses below via getModel(0).
    engine.setParameterValue (Reverberation::ERType, 0.0f, false);
    // ERLevel goes into both the settings (for the tilt) and the scaling by level, since the
    // engine applies it as a gain as well.
    engine.setParameterValue (Reverberation::ERLevel, -6.0f, false);
    engine.setParameterValue (Reverberation::PostHSGain, -6.0f, false);
    isolateEarlyReflections (engine);

    // The same pipeline from its parts.
    EarlyReflectionSettings settings;
    settings.erLevel = -6.0f;
    auto expected = EarlyReflectionModels::render (*EarlyReflectionModels::getModel (0), settings, in, out);
    EqualizerSettings eq;
    eq.highShelfGain = -6.0f;
    // Equalised as the engine does it: the cut filtered responses keep the
    // high pass's lowest frequencies (no DC term from the cut).
    OutputEqualizer::applyFilter (expected, OutputEqualizer::createImpulseResponse (eq, fs, 2048, 2), true);
    const float level = zarn::MathEx::fromDecibel (-6.0f);
    const int length = expected[0].getNumSamples();

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        // Reset before each input channel, so its response starts from silence.
        engine.reset();
        const Signal32 measured = impulseResponse (engine, 2, i, length);

        for (int o = 0; o < 4; ++o)
        {
            const float peak = vec::maxAbs (expected[(size_t) o].getChannelData (i), length) * level;
            ASSERT_GT (peak, 0.0f);

            // Tolerance is relative to each output's peak: 1e-4 of it.
            for (int s = 0; s < length; ++s)
                ASSERT_NEAR (measured.getChannelData (o)[s], level * expected[(size_t) o].getChannelData (i)[s], 1e-4f * peak)
                    << "output " << o << ", sample " << s;
        }
    }
}

TEST (ReverberationEarlyReflectionsTest, anLfeOutputAndAnLfeInputCarryNoEarlyReflections)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (6, 48000.0), AudioFormat (6, 48000.0)));
    isolateEarlyReflections (engine);

    // Input 0 is a main speaker and input 3 the LFE.
    for (int i : { 0, 3 })
    {
        engine.reset();
        const Signal32 y = impulseResponse (engine, 6, i, 12000);

        for (int o = 0; o < 6; ++o)
        {
            const float peak = vec::maxAbs (y.getChannelData (o), 12000);
            // Silence is expected only where the LFE output or the LFE input is involved.
            if (o == 3 || i == 3)
                EXPECT_EQ (peak, 0.0f) << "input " << i << ", output " << o;
            else
                EXPECT_GT (peak, 0.0f) << "input " << i << ", output " << o;
        }
    }
}

TEST (ReverberationEarlyReflectionsTest, everyModelGivesFiniteOutputAtEveryRoomSizeCornerAndSampleRate)
{
    ScopedFlushDenormals flush;

    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Reverberation engine;
        ASSERT_TRUE (engine.setFormat (AudioFormat (2, fs), AudioFormat (6, fs)));
        // Only the late reverb is bypassed, and the engine is not reset between models. Each case
        // only needs finite, non-zero output.
        engine.setParameterValue (Reverberation::BypassLateReverb, 1.0f, false);

        for (int m = 0; m < EarlyReflectionModels::numModels; ++m)
            for (float roomSize : { 0.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, model " << m << ", room size " << roomSize);
                engine.setParameterValue (Reverberation::ERType, (float) m, false);
                // Model and room size change together, so each combination is rendered in turn.
                engine.setParameterValue (Reverberation::RoomSize, roomSize, true);

                const Signal32 y = impulseResponse (engine, 2, 0, 4096);
                float energy = 0.0f;

                for (int c = 0; c < 6; ++c)
                    for (int s = 0; s < 4096; ++s)
                    {
                        ASSERT_TRUE (std::isfinite (y.getChannelData (c)[s]));
                        energy += y.getChannelData (c)[s] * y.getChannelData (c)[s];
                    }

                EXPECT_GT (energy, 0.0f);
            }
    }
}

TEST (ReverberationEarlyReflectionsTest, rebuildsOnSeveralThreadsWhileAudioRunsStayFinite)
{
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000.0), AudioFormat (6, 48000.0)));

    std::atomic<bool> running { true };
    std::atomic<int> rebuilds { 0 };
    std::vector<std::thread> writers;

    // Two writer threads keep changing the model, low-shelf gain and ERLevel and applying the
    // changes, while this thread processes audio.
    for (int t = 0; t < 2; ++t)
        writers.emplace_back ([&, t] {
            int k = 0;
            while (running.load())
            {
                // Both threads cycle all 11 models; the second is offset by 5, so the two threads
                // mostly request different models at the same moment.
                engine.setParameterValue (Reverberation::ERType, (float) ((k + 5 * t) % 11), true);
                engine.setParameterValue (Reverberation::PostLSGain, (float) ((k % 7) - 3), true);
                engine.setParameterValue (Reverberation::ERLevel, (float) (-(k % 12)), false);
                engine.effectuateParameterChanges();
                ++k;
                ++rebuilds;
            }
        });

    {
        ScopedFlushDenormals flush;
        NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 0.1f, 0.0f);
        noise.setSeed (3);

        // At least 400 blocks, and more until ten rebuilds have been counted, so processing
        // overlaps the writes.
        for (int block = 0; block < 400 || rebuilds.load() < 10; ++block)
        {
            const Signal32 y = engine.process (noise.generate (256));

            for (int c = 0; c < 6; ++c)
                for (int s = 0; s < 256; ++s)
                    ASSERT_TRUE (std::isfinite (y.getChannelData (c)[s]));
        }
    }

    // Stops the writers' loops so the joins return.
    running = false;

    for (auto& w : writers)
        w.join();
}
