/*
 * Checks AudioFormat's default speaker layouts and position equality, the defaults and
 * parameter-index errors of a processor with no parameters, the MathEx power-of-two, logarithm,
 * decibel and decay helpers, and DspCore's set-up and scoped denormal flushing. The tests are
 * independent of one another, except that the DspCore test sets the process-wide denormal mode to
 * off and leaves it that way.
 */
#include <dsp/AudioFormat.h>
#include <dsp/BaseAudioProcessor.h>
#include <dsp/DspCore.h>
#include <dsp/MathEx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace zarn::audio;
using P = SpeakerPosition;

TEST (AudioFormat, defaultLayoutsForOneToEightChannels)
{
    // Positions are (x, y, z, type). x is negative for left and positive for right, y is 1 for the
    // front row and -1 for the rear pair, and the LFE sits at the origin with its own type.
    const P L (-1, 1, 0, P::positionedSpeaker), R (1, 1, 0, P::positionedSpeaker), C (0, 1, 0, P::positionedSpeaker);
    const P LFE (0, 0, 0, P::lfeSpeaker), Ls (-1, -1, 0, P::positionedSpeaker), Rs (1, -1, 0, P::positionedSpeaker);
    const P Lside (-1, 0, 0, P::positionedSpeaker), Rside (1, 0, 0, P::positionedSpeaker);

    // Indexed by channel count. Zero channels give an empty layout and one channel gives centre
    // alone; from five channels up, C follows L and R, and an LFE, where present, comes before the
    // rear pair.
    const std::vector<std::vector<P>> expected = {
        {},
        { C },
        { L, R },
        { L, R, LFE },
        { L, R, Ls, Rs },
        { L, R, C, Ls, Rs },
        { L, R, C, LFE, Ls, Rs },
        { L, R, C, Ls, Rs, Lside, Rside },
        { L, R, C, LFE, Ls, Rs, Lside, Rside },
    };

    for (int n = 0; n <= 8; ++n)
    {
        SCOPED_TRACE (n);
        AudioFormat f (n, 48000.0);
        EXPECT_EQ (f.numChannels, n);
        EXPECT_EQ (f.sampleRate, 48000.0);
        EXPECT_EQ (f.speakerPositions, expected[(std::size_t) n]);
        for (const auto& p : f.speakerPositions)
            EXPECT_EQ (p.reserved, -1.0f);
    }

    // Beyond eight channels no layout is assigned, so every position is the default unassigned one
    // at the origin.
    AudioFormat nine (9, 44100.0);
    ASSERT_EQ (nine.speakerPositions.size(), 9u);
    for (const auto& p : nine.speakerPositions)
        EXPECT_EQ (p, P (0, 0, 0, P::unassignedSpeaker));
}

TEST (AudioFormat, positionsCompareAllFiveFieldsNumerically)
{
    // The fifth field takes part in equality, and the fields compare as plain floats. -0 equals 0,
    // while NaN never equals itself, so a position holding NaN is unequal to an identical one.
    EXPECT_NE (P (0, 1, 0, 0, -1.0f), P (0, 1, 0, 0, 0.0f));
    EXPECT_NE (P (0, 1, 0, 0), P (0, 1, 0, 1));
    EXPECT_EQ (P (-0.0f, 1, 0, 0), P (0.0f, 1, 0, 0));
    EXPECT_NE (P (NAN, 1, 0, 0), P (NAN, 1, 0, 0));
    EXPECT_EQ (P(), P (0, 0, 0, P::unassignedSpeaker, -1.0f));
}

namespace
{
struct NullEngine : BaseAudioProcessor
{
    Signal32 process (const Signal32& input) override { return input; }
};

// Passes only if the call throws std::out_of_range with the exact message "Parameter index". Any
// other exception type escapes the catch and fails the test through gtest.
void expectParameterIndexError (const std::function<void()>& call)
{
    try
    {
        call();
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_EQ (std::string (e.what()), "Parameter index");
    }
}
} // namespace

TEST (BaseAudioProcessor, defaultsAndParameterIndexErrors)
{
    NullEngine e;
    EXPECT_EQ (e.maxBlockSize, -1);
    EXPECT_EQ (e.inputFormat.numChannels, 0);
    EXPECT_EQ (e.outputFormat.sampleRate, 0.0);

    float lo = 0, hi = 0;
    // NullEngine exposes no parameters, so even index 0 is out of range, as are 3 and -1.
    expectParameterIndexError ([&] { e.getParameterRange (0, lo, hi); });
    expectParameterIndexError ([&] { e.getParameterValue (3); });
    expectParameterIndexError ([&] { e.setParameterValue (-1, 0.5f, true); });

    // Starting from nonzero values shows that getProcessingInfo writes both fields rather than
    // leaving them as they were.
    ProcessingInfo info { 7, 9 };
    e.getProcessingInfo (info);
    EXPECT_EQ (info.outputDelay, 0);
    EXPECT_EQ (info.additionalLatency, 0);

    EXPECT_TRUE (e.setFormat (AudioFormat (2, 44100.0), AudioFormat (6, 48000.0)));
    EXPECT_EQ (e.inputFormat, AudioFormat (2, 44100.0));
    EXPECT_EQ (e.outputFormat, AudioFormat (6, 48000.0));
}

TEST (MathEx, powersOfTwo)
{
    using namespace zarn::MathEx;
    // Ties round down: 3, midway between 2 and 4, gives 2; 6 gives 4 and 12 gives 8. An input of 0
    // maps to 0.
    const std::pair<int, int> nearest[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 5, 4 }, { 6, 4 }, { 7, 8 }, { 12, 8 }, { 100, 128 }, { 1024, 1024 } };
    for (auto [n, p] : nearest)
        EXPECT_EQ (findNearestPowerOfTwo (n), p) << n;

    // The smallest power of two not below n: 0 gives 1 and 1025 gives 2048.
    const std::pair<int, int> larger[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 5, 8 }, { 1025, 2048 } };
    for (auto [n, p] : larger)
        EXPECT_EQ (findLargerPowerOfTwo (n), p) << n;

    // Floor of the base-two logarithm, e.g. 1023 gives 9. An input of 0 gives 0, not an error.
    const std::pair<int, int> logs[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 1023, 9 }, { 1024, 10 } };
    for (auto [n, l] : logs)
        EXPECT_EQ (zarn::MathEx::log2 (n), l) << n;
}

TEST (MathEx, decibelsAndDecayGains)
{
    using namespace zarn::MathEx;
    EXPECT_EQ (fromDecibel (0.0f), 1.0f);
    EXPECT_EQ (toDecibel (1.0f), 0.0f);
    // Amplitude decibels: 10^(-6/20) is about 0.501187, and 20 log10 (0.5) is about -6.0206.
    EXPECT_NEAR (fromDecibel (-6.0f), 0.501187f, 1e-6f);
    EXPECT_NEAR (toDecibel (0.5f), -6.0206f, 1e-4f);

    const float g = reverbTimeToGain (2.0f, 0.05f);
    // 10^-0.075 is a gain of -1.5 dB per 0.05 s step, which adds up to -60 dB after 40 steps, i.e.
    // 2 s. gainToReverbTime inverts this.
    EXPECT_NEAR (g, std::pow (10.0, -0.075), 1e-6);
    EXPECT_NEAR (g, 0.841f, 1e-3f);
    EXPECT_NEAR (gainToReverbTime (g, 0.05f), 2.0f, 1e-4f);
}

TEST (DspCore, initialiseIsIdempotentAndScopedModesRestore)
{
    DspCore::initialize();
    DspCore::initialize();
    EXPECT_TRUE (DspCore::isInitialized());

    DspCore::setFlushDenormals (false);
    // 1e-39 lies below the smallest normal float, so halving it stays nonzero only while denormals
    // are kept. volatile stops the compiler from folding the product at compile time.
    volatile float tiny = 1.0e-39f;
    EXPECT_NE (tiny * 0.5f, 0.0f);
    {
        // Flushes denormals only for its scope. The check after the block shows that the earlier
        // mode, off, comes back.
        ScopedFlushDenormals flush;
        volatile float t = 1.0e-39f;
        EXPECT_EQ (t * 0.5f, 0.0f);
    }
    EXPECT_NE (tiny * 0.5f, 0.0f);
}
