/*
 * Tests FractionalDelay, a modulated delay that upsamples by two through a 15-tap interpolation
 * filter and reads its line with linear interpolation. Its output is compared sample for sample
 * with QueueFractionalDelay, which keeps the oversampled history in a SignalQueue and copies the
 * whole window out every block. Other tests check the filter taps, the line length, silence,
 * output bounds, an unmodulated whole-sample delay and reset. Blocks of random lengths from
 * randomLengths make reads straddle block boundaries.
 */
#include <dsp/FractionalDelay.h>
#include <dsp/SignalQueue.h>
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

using namespace zarn::audio;

namespace
{
using test::randomSignal;

// About one length in five is drawn from 1..1500 and the rest from 1..200. The fixed seed makes
// the sequence repeatable.
std::vector<int> randomLengths (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<int> lengths;
    for (int k = 0; k < count; ++k)
        lengths.push_back (rng() % 5 == 0 ? (int) (rng() % 1500 + 1) : (int) (rng() % 200 + 1));
    return lengths;
}

// The modulated delay as a queue of blocks whose whole window is copied out
// every block: the straightforward form the ring buffer must reproduce.
class QueueFractionalDelay
{
public:
    QueueFractionalDelay (int channels, float rate, float depth, float modulationRate)
        : numChannels (channels), sampleRate (rate), depth (depth)
    {
        // The same 15 taps go into every channel's impulse response.
        const auto taps = FractionalDelay::createInterpolationFilter();
        Signal32 response (channels, 15);
        for (int c = 0; c < channels; ++c)
            std::copy (taps.begin(), taps.end(), response.getChannelData (c));
        filter.setImpulseResponse (response, -1);

        generator.setFormat (channels, rate);
        generator.setModulation (ModulationGenerator::randomModulation, 0.0f, modulationRate, depth, 0.0f, 0.0f);
        // Oversampled line length: twice the depth in seconds times twice the rate, but never
        // fewer than the 15 filter taps. Depth 0.004 at 48 kHz gives 0.008 * 96000 = 768.
        lineLength = std::max (15, (int) ((depth + depth + 0.0f) * (2.0f * rate)));
        // Pre-filling the line with silence lets the first peek return a full window.
        line.push (Signal32 (channels, lineLength, 0.0f));
    }

    Signal32 process (const Signal32& input)
    {
        const int n = input.getNumSamples();
        // Upsamples by two into a buffer of 2n samples per channel.
        Signal32 up (numChannels, 2 * n);
        for (int c = 0; c < numChannels; ++c)
            vec::sampleUp (input.getChannelData (c), n, up.getChannelData (c));

        line.push (filter.process (up).copy());
        // The window holds lineLength samples of history followed by this block's 2n new ones.
        // Skipping 2n afterwards leaves exactly that much history for the next block.
        const Signal32 window = line.peek (2 * n + lineLength);
        line.skip (2 * n);

        const Signal32 m = generator.generate (n);
        Signal32 out (numChannels, n);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Read position in oversampled samples: the delay (depth plus modulation, in
                // seconds) times the rate, plus i to advance with the output, all doubled. f
                // weights window[j + 1] and 1 - f weights window[j].
                const float p = ((depth + m.getChannelData (c)[i]) * sampleRate + (float) i) * 2.0f;
                const int j = (int) p;
                const float f = p - (float) j;
                out.getChannelData (c)[i] = (1.0f - f) * window.getChannelData (c)[j] + f * window.getChannelData (c)[j + 1];
            }

        return out;
    }

private:
    int numChannels;
    float sampleRate, depth;
    // Oversampled samples of history kept between blocks.
    int lineLength;
    FirFilter filter;
    ModulationGenerator generator;
    // Holds the filtered oversampled signal; between calls it keeps exactly lineLength samples.
    SignalQueue line;
};
} // namespace

TEST (FractionalDelay, theInterpolationFilterIsAHannWindowedHalfBandSinc)
{
    const auto taps = FractionalDelay::createInterpolationFilter();
    ASSERT_EQ (taps.size(), 15u);

    // The centre tap is exactly 1 and the other odd-indexed taps are zero to within 3e-8. Samples
    // already on the original grid therefore pass through unchanged, and only the inserted samples
    // are interpolated.
    EXPECT_EQ (taps[7], 1.0f);
    EXPECT_NEAR (taps[6], 0.612390f, 1e-6f);
    EXPECT_NEAR (taps[4], -0.146707f, 1e-6f);
    EXPECT_NEAR (taps[2], 0.039300f, 1e-6f);
    EXPECT_NEAR (taps[0], -0.003461f, 1e-6f);

    for (int i = 0; i < 15; ++i)
    {
        // Symmetric about tap 7, so the filter has linear phase and a delay of 7 oversampled
        // samples.
        EXPECT_EQ (taps[(std::size_t) i], taps[(std::size_t) (14 - i)]) << i;
        if (i % 2 == 1 && i != 7)
        {
            EXPECT_NEAR (taps[(std::size_t) i], 0.0f, 3e-8f) << i;
        }
    }

    // Inserting zeros halves the average level, so the taps sum to about 2 to restore unity gain
    // at DC.
    EXPECT_NEAR (std::accumulate (taps.begin(), taps.end(), 0.0), 2.003, 1e-3);
}

TEST (FractionalDelay, theLineLengthFollowsDepthAndDelayAndNeverDropsBelowTheFilterLength)
{
    FractionalDelay delay;
    delay.setFormat (2, 48000.0f);
    delay.setDelay (0.0f, ModulationGenerator::randomModulation, 0.001f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (delay.getMaxDelay(), 0.001f);
    // Line length (0.001 + 0.001) * 96000 = 192.
    EXPECT_EQ (delay.getLineLength(), 192);

    delay.setDelay (0.0f, ModulationGenerator::randomModulation, 1e-5f, 1.0f, 0.0f, 0.0f);
    // 2e-5 * 96000 is under 2, so the 15-tap floor applies; the NaN depth below is also expected
    // to give 15.
    EXPECT_EQ (delay.getLineLength(), 15);

    delay.setDelay (0.0f, ModulationGenerator::randomModulation, std::nanf (""), 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (delay.getLineLength(), 15);
}

TEST (FractionalDelay, silenceInGivesExactSilenceOut)
{
    FractionalDelay delay;
    delay.setFormat (2, 48000.0f);
    delay.setDelay (0.0f, ModulationGenerator::randomModulation, 0.003f, 2.0f, 0.0f, 0.0f);
    const Signal32 silence (2, 300, 0.0f);

    // Fifty blocks let the modulation move the read position around the line while the input stays
    // zero.
    for (int k = 0; k < 50; ++k)
    {
        const Signal32 out = delay.process (silence);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), 300);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (out.getChannelData (c)[i], 0.0f);
    }
}

TEST (FractionalDelay, theRingBufferGivesTheSameOutputAsCopyingTheWholeWindowEveryBlock)
{
    const float rate = 48000.0f, depth = 0.004f, modulationRate = 3.0f;
    FractionalDelay delay;
    delay.setFormat (2, rate);
    delay.setDelay (0.0f, ModulationGenerator::randomModulation, depth, modulationRate, 0.0f, 0.0f);
    QueueFractionalDelay reference (2, rate, depth, modulationRate);

    int at = 0;
    // Fixed seeds make both the block lengths and the input repeatable.
    const auto lengths = randomLengths (120, 5u);
    const Signal32 input = randomSignal (2, std::accumulate (lengths.begin(), lengths.end(), 0), 6u);

    for (int n : lengths)
    {
        const Signal32 block = input.extractSection (at, n);
        const Signal32 expected = reference.process (block);
        const Signal32 actual = delay.process (block);

        // Equality is exact, not within a tolerance.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (actual.getChannelData (c)[i], expected.getChannelData (c)[i]) << "sample " << at + i << " channel " << c;

        at += n;
    }
}

TEST (FractionalDelay, aDeepModulationAtAHighRateStaysInsideTheLineAndBounded)
{
    FractionalDelay delay;
    delay.setFormat (2, 192000.0f);
    delay.setDelay (0.0f, ModulationGenerator::randomModulation, 0.03f, 40.0f, 0.0f, 0.0f);
    // (0.03 + 0.03) * 384000 = 23040 oversampled samples, the same as 0.12 * 384000 / 2.
    EXPECT_EQ (delay.getLineLength(), (int) (0.12f * 384000.0f / 2.0f));

    const auto taps = FractionalDelay::createInterpolationFilter();
    float gain = 0.0f;
    // The sum of the absolute tap values serves as the output limit checked below.
    for (float t : taps)
        gain += std::abs (t);

    // Random block lengths, with deep modulation at rate 40 and 192 kHz, move the read position
    // far across the line within each block.
    for (int n : randomLengths (200, 7u))
    {
        const Signal32 out = delay.process (randomSignal (2, n, (unsigned) n));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_LE (std::abs (out.getChannelData (c)[i]), gain);
    }
}

TEST (FractionalDelay, withoutModulationAWholeOversampledDelayReadsExactlyThatFarBack)
{
    // 21 oversampled samples plus the filter's 7 make 14 input samples.
    FractionalDelay delay;
    delay.setFormat (1, 48000.0f);
    // 21 / 96000 s is exactly 21 periods at the oversampled rate of 96 kHz.
    delay.setDelay (21.0f / 96000.0f, ModulationGenerator::noModulation, 0.0f, 1.0f, 0.0f, 0.0f);
    // A whole oversampled delay leaves no fraction, so the interpolation weight is about 0 and
    // never negative, and its complement is about 1.
    EXPECT_NEAR (delay.getFractionWeight(), 0.0f, 1e-4f);
    EXPECT_GE (delay.getFractionWeight(), 0.0f);
    EXPECT_NEAR (delay.getComplementWeight(), 1.0f, 1e-4f);

    const Signal32 input = randomSignal (1, 2000, 9u);
    int at = 0;

    // The block sizes sum to 2000, the length of the input.
    for (int n : { 1, 7, 100, 600, 1292 })
    {
        const Signal32 out = delay.process (input.extractSection (at, n));
        for (int i = 0; i < n; ++i)
        {
            const int t = at + i;
            // The first 14 outputs come from the line's initial silence.
            const float expected = t >= 14 ? input.getChannelData (0)[t - 14] : 0.0f;
            ASSERT_NEAR (out.getChannelData (0)[i], expected, 1e-4f) << t;
        }
        at += n;
    }
}

TEST (FractionalDelay, resetBeforeAFormatDoesNothingAndResetSilencesTheLine)
{
    FractionalDelay fresh;
    // Before setFormat there is no line to clear, and the length stays 0.
    fresh.reset();
    EXPECT_EQ (fresh.getLineLength(), 0);

    FractionalDelay delay;
    delay.setFormat (1, 48000.0f);
    delay.setDelay (0.001f, ModulationGenerator::noModulation, 0.0f, 1.0f, 0.0f, 0.0f);
    delay.process (randomSignal (1, 200, 3u));
    // After reset the line holds only silence, so silent input must give exactly zero despite the
    // earlier random block.
    delay.reset();

    const Signal32 out = delay.process (Signal32 (1, 50, 0.0f));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (out.getChannelData (0)[i], 0.0f);
}
