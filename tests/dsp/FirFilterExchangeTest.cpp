/*
 * Checks how responses move between FirFilter objects. exchangeResponses puts a prepared filter's
 * responses into a running one while the running filter keeps its input history and its results
 * storage, and the prepared filter gets the old responses. It refuses, changing nothing, when the
 * count, channels, length or longest block differ. swap instead exchanges everything, history and
 * results storage included. Each test feeds the same repeatable noise to a filter and a reference
 * set up alike, and compares every output sample.
 */
#include "dsp/FirFilter.h"
#include "dsp/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zarn::audio;

namespace
{
// Makes `count` noise responses of the given channels and length. The seed makes them repeatable,
// so separate calls with the same seed give equal responses.
std::vector<Signal32> noiseResponses (int count, int channels, int length, unsigned seed)
{
    NoiseGenerator noise (channels, NoiseGenerator::gaussianDistribution, 0.1f, 0.0f);
    noise.setSeed (seed);
    std::vector<Signal32> responses;
    for (int i = 0; i < count; ++i)
        responses.push_back (noise.generate (length));
    return responses;
}

// Every filter in these tests is set up this way, so filters differ only in their responses and
// the block length set before.
void prepare (FirFilter& f, const std::vector<Signal32>& responses)
{
    f.setLoadDistribution (true, 4);
    f.setMultipleIRs (responses, -1);
}

// A failing ASSERT returns only from this helper. It stops at the first differing sample and
// reports its channel and index.
void expectEqual (const Signal32& a, const Signal32& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getChannelData (c)[i], b.getChannelData (c)[i]) << c << ", " << i;
}
} // namespace

TEST (FirFilterExchangeTest, exchangingEqualResponsesMidStreamLeavesTheOutputUntouched)
{
    // The history stays with the running filter: installing the same responses
    // again must not change a single output sample.
    const auto responses = noiseResponses (3, 2, 6000, 1);
    // `prepared` holds the same responses as the others. `reference` is never exchanged and gives
    // the expected output.
    FirFilter running, reference, prepared;
    prepare (running, responses);
    prepare (reference, responses);
    prepare (prepared, responses);

    NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed (5);

    for (int block = 0; block < 40; ++block)
    {
        // Block lengths cycle through 100, 137, 174, 211 and 248, so the exchange at block 17
        // falls in the middle of the stream.
        const Signal32 x = noise.generate (100 + 37 * (block % 5));

        if (block == 17)
        {
            ASSERT_TRUE (running.exchangeResponses (prepared));
        }

        // The output is copied before the next call because a filter's results are storage it
        // reuses; see the shared-storage test below.
        const Signal32 a = running.processSummed (x).copy();
        const Signal32 b = reference.processSummed (x);
        expectEqual (a, b);
    }
}

TEST (FirFilterExchangeTest, exchangedResponsesTakeOverAndThePreparedFilterGetsTheOldOnes)
{
    const auto oldResponses = noiseResponses (2, 1, 3000, 1);
    const auto newResponses = noiseResponses (2, 1, 3000, 2);
    FirFilter filter, prepared, expected;
    prepare (filter, oldResponses);
    prepare (prepared, newResponses);
    prepare (expected, newResponses);

    ASSERT_TRUE (filter.exchangeResponses (prepared));

    // From silence, the filter now convolves with the new responses.
    filter.reset();
    NoiseGenerator noise (1, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed (9);

    for (int block = 0; block < 20; ++block)
    {
        const Signal32 x = noise.generate (512);
        const Signal32 a = filter.processSummed (x).copy();
        expectEqual (a, expected.processSummed (x));
    }

    // The prepared filter now holds the old ones (it is what gets freed).
    FirFilter old;
    prepare (old, oldResponses);
    // Also starts from silence, so it can be compared with the fresh filter `old`.
    prepared.reset();
    const Signal32 x = noise.generate (4000);
    const Signal32 a = prepared.processSummed (x).copy();
    expectEqual (a, old.processSummed (x));
}

TEST (FirFilterExchangeTest, responsesOfAnotherShapeAreRefusedAndChangeNothing)
{
    const auto responses = noiseResponses (2, 2, 3000, 1);
    struct Case
    {
        int count, channels, length;
    };
    // Each case differs from the running responses (2 responses, 2 channels, 3000 samples) in
    // exactly one way: count, channel count, one sample shorter, or three times longer.
    const Case cases[] = { { 3, 2, 3000 }, { 2, 1, 3000 }, { 2, 2, 2999 }, { 2, 2, 9000 } };

    for (const auto& c : cases)
    {
        FirFilter filter, reference, prepared;
        prepare (filter, responses);
        prepare (reference, responses);
        prepare (prepared, noiseResponses (c.count, c.channels, c.length, 2));

        // The refusal must leave the filter exactly as it was, as the comparison with the
        // untouched reference then shows.
        EXPECT_FALSE (filter.exchangeResponses (prepared));

        NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
        noise.setSeed (3);
        const Signal32 x = noise.generate (5000);
        const Signal32 a = filter.processSummed (x).copy();
        expectEqual (a, reference.processSummed (x));
    }
}

TEST (FirFilterExchangeTest, swappingExchangesResponsesLayoutAndHistory)
{
    const auto shortResponses = noiseResponses (1, 1, 500, 1);
    const auto longResponses = noiseResponses (1, 2, 20000, 2);
    FirFilter a, b, referenceB;
    prepare (a, shortResponses);
    prepare (b, longResponses);
    prepare (referenceB, longResponses);

    NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed (4);

    // b builds up history, then a takes it over and continues exactly as b would.
    for (int block = 0; block < 10; ++block)
    {
        const Signal32 x = noise.generate (300);
        b.process (x);
        referenceB.process (x);
    }

    // `a` takes over `b`'s two-channel, 20000-sample layout and its ten blocks of input history.
    a.swap (b);

    for (int block = 0; block < 10; ++block)
    {
        const Signal32 x = noise.generate (300);
        const Signal32 out = a.process (x).copy();
        expectEqual (out, referenceB.process (x));
    }

    // A later rebuild of the swapped-in filter keeps working from its own history.
    const auto otherResponses = noiseResponses (1, 2, 20000, 3);
    // Both filters are rebuilt with new responses. Their outputs can only stay equal if the
    // rebuild treats the swapped-in history the same way.
    a.setMultipleIRs (otherResponses, -1);
    referenceB.setMultipleIRs (otherResponses, -1);

    for (int block = 0; block < 10; ++block)
    {
        const Signal32 x = noise.generate (300);
        const Signal32 out = a.process (x).copy();
        expectEqual (out, referenceB.process (x));
    }
}

TEST (FirFilterExchangeTest, theResultsHoldTheLongestBlockThroughEveryInstallOfAnotherShape)
{
    // A filter installed by swap brings its own results: built for the longest
    // block, a block of that length neither replaces their storage before nor
    // after the install, whatever the layout's chunk length.
    for (const bool summed : { true, false })
    {
        SCOPED_TRACE (summed ? "processSummed" : "processMultiple");
        constexpr int longest = 8192;

        auto build = [&] (FirFilter& f, int length, unsigned seed)
        {
            f.setLoadDistribution (true, 4);
            f.setSummedOnly (summed);
            f.setMaxBlockLength (longest);
            f.setMultipleIRs (noiseResponses (2, 2, length, seed), -1);
        };

        // Compares the summed result, or the first result of processMultiple.
        auto run = [&] (FirFilter& f, const Signal32& x) { return summed ? f.processSummed (x) : f.processMultiple (x).front(); };

        FirFilter running, prepared;
        build (running, 6000, 1);
        build (prepared, 20000, 2);

        NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
        const Signal32 full = noise.generate (longest), shorter = noise.generate (1500);

        const Signal32 before = run (running, shorter);
        // A full block of 8192 samples reuses the storage of the shorter block's result, because
        // the results were sized for the longest block from the start.
        EXPECT_TRUE (run (running, full).sharesStorageWith (before));

        const Signal32 installed = run (prepared, shorter);
        running.swap (prepared);
        // After the swap, `running` uses the storage that came with `prepared`. A full block still
        // fits it and gives all 8192 samples.
        EXPECT_TRUE (run (running, full).sharesStorageWith (installed));
        EXPECT_EQ (run (running, full).getNumSamples(), longest);
    }
}

TEST (FirFilterExchangeTest, aFilterBuiltForAnotherLongestBlockIsNotExchangedButSwapped)
{
    // Exchanging responses keeps the running filter's results: a prepared
    // filter sized for another longest block is refused, so that the caller
    // installs it whole.
    const auto responses = noiseResponses (2, 2, 5000, 1);
    FirFilter running, prepared;
    running.setMaxBlockLength (1024);
    prepared.setMaxBlockLength (8192);
    prepare (running, responses);
    prepare (prepared, responses);

    // The running filter keeps its results sized for 1024 samples, which would not fit a filter
    // built for 8192, so the exchange is refused. A filter built for 1024 is accepted.
    EXPECT_FALSE (running.exchangeResponses (prepared));

    FirFilter same;
    same.setMaxBlockLength (1024);
    prepare (same, responses);
    EXPECT_TRUE (running.exchangeResponses (same));
}
