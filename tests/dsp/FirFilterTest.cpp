/*
 * Checks a partitioned convolution filter against direct double-precision convolution, tabulated
 * partition layouts and counted transform work. Helpers make seeded Gaussian noise, decaying or
 * single-tap responses and reference convolutions. runFilter drives a filter through blocks of
 * chosen lengths in one of three output forms and concatenates each output channel across the run.
 * Most tests build a filter, set load distribution and fixed-block layouts before loading
 * responses, run blocks, and compare within a relative bound of 2e-5 or exactly. Other tests
 * change responses or layouts mid-run, exchange responses or reset, and then check what history
 * survives.
 */
#include <dsp/FirFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace zarn::audio;
using Section = FirFilter::Section;

namespace
{
// level is the standard deviation. Channels are filled in order from one stream, so equal seeds
// and shapes give equal signals.
Signal32 noise (int channels, int samples, unsigned seed, float level = 1.0f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, level);
    Signal32 s (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannelData (c)[i] = dist (rng);

    return s;
}

// A decaying noise response, as a room would give.
Signal32 decayingResponse (int channels, int length, unsigned seed)
{
    // Each channel gets the envelope exp(-3 i / length), falling from 1 to about 0.05 at the end.
    Signal32 r = noise (channels, length, seed);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            r.getChannelData (c)[i] *= std::exp (-3.0f * (float) i / (float) length);

    return r;
}

// tap must be below length. Each channel gets a single 1 at that tap, so convolving with it delays
// the input by exactly tap samples.
Signal32 impulseAt (int channels, int length, int tap)
{
    Signal32 r (channels, length, 0.0f);
    for (int c = 0; c < channels; ++c)
        r.getChannelData (c)[tap] = 1.0f;
    return r;
}

// Direct convolution in double precision of x with h.
std::vector<double> convolve (const float* x, int n, const float* h, int taps)
{
    std::vector<double> y ((std::size_t) n, 0.0);

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        // last keeps both indices in range; for i = 1 and 100 taps, only k = 0 and 1 contribute.
        // Samples past n are never computed.
        const int last = std::min (i, taps - 1);
        for (int k = 0; k <= last; ++k)
            sum += (double) h[k] * (double) x[i - k];
        y[(std::size_t) i] = sum;
    }

    return y;
}

// Largest error relative to the reference's largest magnitude.
double relativeError (const std::vector<double>& reference, const std::vector<float>& actual)
{
    double peak = 0.0, error = 0.0;

    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        peak = std::max (peak, std::abs (reference[i]));
        error = std::max (error, std::abs (reference[i] - (double) actual[i]));
    }

    // An all-zero reference has peak 0, so the absolute error is returned instead of dividing by
    // zero.
    return peak > 0.0 ? error / peak : error;
}

// Block lengths for a run: random ones in the variable mode, multiples of the
// block size in the fixed mode.
std::vector<int> blockLengths (int total, int fixedSize, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<int> lengths;

    for (int done = 0; done < total;)
    {
        // In the fixed mode a block is 1, 2 or 3 times fixedSize, so 512 gives 512, 1024 or 1536.
        // Otherwise one draw in four gives 1 to 2000 samples and the rest 1 to 300, with a second
        // rng() call choosing the length.
        int n = fixedSize > 0 ? fixedSize * (int) (rng() % 3 + 1)
                              : (rng() % 4 == 0 ? (int) (rng() % 2000 + 1) : (int) (rng() % 300 + 1));
        // The last block is clamped so the lengths add up to total exactly.
        n = std::min (n, total - done);
        lengths.push_back (n);
        done += n;
    }

    return lengths;
}

enum class Form { single, multiple, summed };

struct FilterRun
{
    std::vector<std::vector<float>> outputs; // per output channel, the whole run
};

// Runs input through the filter in blocks of the given lengths with one form.
FilterRun runFilter (FirFilter& filter, const Signal32& input, const std::vector<int>& lengths, Form form, int numOutputs)
{
    // Outputs are numbered across all results of a block, result by result and then channel by
    // channel. processMultiple with two 2-channel responses therefore fills 0 to 3 as response 0
    // channels 0 and 1, then response 1 channels 0 and 1.
    FilterRun run;
    run.outputs.assign ((std::size_t) numOutputs, {});
    int at = 0;

    for (int n : lengths)
    {
        const Signal32 block = input.extractSection (at, n);
        std::vector<Signal32> results;

        if (form == Form::single)
            results = { filter.process (block) };
        else if (form == Form::multiple)
            results = filter.processMultiple (block);
        else
            results = { filter.processSummed (block) };

        int k = 0;
        for (const auto& r : results)
        {
            // Every result must carry exactly the block's sample count, and the channel total must
            // equal numOutputs.
            EXPECT_EQ (r.getNumSamples(), n);
            for (int c = 0; c < r.getNumChannels(); ++c, ++k)
                run.outputs[(std::size_t) k].insert (run.outputs[(std::size_t) k].end(), r.getChannelData (c), r.getChannelData (c) + n);
        }

        EXPECT_EQ (k, numOutputs);
        at += n;
    }

    return run;
}
} // namespace

//==============================================================================
TEST (FirFilter, buildsTheTabulatedLayoutsForA48000TapResponse)
{
    struct Case
    {
        int blockSize;
        bool distribute;
        int headLength;
        std::vector<Section> layout;
    };

    // Each Section pairs an offset with a size. Without distribution, sizes double up to 16384 and
    // the last one reaches past 48000. With distribution, a quarter-size section (2048 at 8192 for
    // block 512, 1024 at 4096 for variable mode) comes before the next doubling and shifts later
    // offsets. The variable mode starts its partitions after a 128-tap head.
    const std::vector<Case> cases {
        { 512, false, 0, { { 0, 512 }, { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 4096 }, { 8192, 8192 }, { 16384, 16384 }, { 32768, 16384 } } },
        { 512, true, 0, { { 0, 512 }, { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 4096 }, { 8192, 2048 }, { 10240, 8192 }, { 18432, 16384 }, { 34816, 16384 } } },
        { -1, false, 128, { { 128, 128 }, { 256, 256 }, { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 4096 }, { 8192, 8192 }, { 16384, 16384 }, { 32768, 16384 } } },
        { -1, true, 128, { { 128, 128 }, { 256, 256 }, { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 1024 }, { 5120, 4096 }, { 9216, 8192 }, { 17408, 16384 }, { 33792, 16384 } } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << test.blockSize << " distribution " << test.distribute);
        FirFilter filter;
        filter.setLoadDistribution (test.distribute, 4);
        // The response is all zeros, so only its length and the settings decide these
        // expectations.
        filter.setImpulseResponse (Signal32 (1, 48000, 0.0f), test.blockSize);

        EXPECT_EQ (filter.getLayout(), test.layout);
        EXPECT_EQ (filter.getHeadLength(), test.headLength);
    }
}

TEST (FirFilter, shortResponsesGiveTheHeadAndAtMostAFewPartitions)
{
    struct Case
    {
        int length, blockSize;
        bool distribute;
        int headLength;
        std::vector<Section> layout;
    };

    // 100 taps at block 512 need one 512 partition. In variable mode 100 taps fit the head with no
    // partitions. 129 taps give a 128 head plus a 2-sample partition for the last tap. 256 taps
    // give the head plus one 128 partition.
    const std::vector<Case> cases {
        { 100, 512, false, 0, { { 0, 512 } } },
        { 100, -1, false, 100, {} },
        { 129, -1, false, 128, { { 128, 2 } } },
        { 256, -1, false, 128, { { 128, 128 } } },
        { 4096, -1, true, 128, { { 128, 128 }, { 256, 256 }, { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 1024 } } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << test.length << " block " << test.blockSize);
        FirFilter filter;
        filter.setLoadDistribution (test.distribute, 4);
        filter.setImpulseResponse (Signal32 (1, test.length, 0.0f), test.blockSize);
        EXPECT_EQ (filter.getLayout(), test.layout);
        EXPECT_EQ (filter.getHeadLength(), test.headLength);
    }
}

TEST (FirFilter, blockSizesSelectTheModeAndSetInputBlockSizeAnswersWhetherItRebuilt)
{
    // 256 and 512 map to themselves, while 128, 192, 300, -1 and 0 all select the variable mode,
    // -1.
    for (auto [blockSize, mode] : std::vector<std::pair<int, int>> { { 128, -1 }, { 192, -1 }, { 256, 256 }, { 512, 512 }, { -1, -1 }, { 0, -1 }, { 300, -1 } })
        EXPECT_EQ (FirFilter::modeFor (blockSize), mode) << blockSize;

    FirFilter empty;
    // A filter with no response has nothing to rebuild, so the call returns false.
    EXPECT_FALSE (empty.setInputBlockSize (512));

    FirFilter filter (Signal32 (1, 2000, 0.5f), 512);
    EXPECT_EQ (filter.getInputBlockSize(), 512);
    // setInputBlockSize returns true only when the mode changes. Repeating 512 returns false, and
    // 300 switches to the variable mode with a 128 head. 100 maps to the same variable mode, so it
    // returns false. 1024 rebuilds with a first partition of (0, 1024).
    EXPECT_FALSE (filter.setInputBlockSize (512));
    EXPECT_TRUE (filter.setInputBlockSize (300));
    EXPECT_EQ (filter.getInputBlockSize(), -1);
    EXPECT_EQ (filter.getHeadLength(), 128);
    EXPECT_FALSE (filter.setInputBlockSize (100));
    EXPECT_TRUE (filter.setInputBlockSize (1024));
    EXPECT_EQ (filter.getLayout().front(), (Section { 0, 1024 }));
}

//==============================================================================
struct EquivalenceCase
{
    int length;
    int blockSize; // -1: variable mode with random block lengths
    bool distribute;
};

class FirFilterEquivalence : public testing::TestWithParam<EquivalenceCase>
{
};

TEST_P (FirFilterEquivalence, everyFormEqualsADirectConvolution)
{
    const auto param = GetParam();
    // The input runs at least three response lengths, and 6000 samples when that is more, so each
    // response's whole tail is exercised.
    const int total = std::max (3 * param.length, 6000);
    const Signal32 input = noise (2, total, 11u);
    const std::vector<Signal32> responses { decayingResponse (2, param.length, 21u), decayingResponse (2, param.length, 22u) };
    const auto lengths = blockLengths (total, param.blockSize, 31u);

    // The entries are flattened so that response r, channel c sits at index 2r + c.
    std::vector<std::vector<double>> direct; // [response][channel]

    for (const auto& r : responses)
        for (int c = 0; c < 2; ++c)
            direct.push_back (convolve (input.getChannelData (c), total, r.getChannelData (c), param.length));

    for (Form form : { Form::single, Form::multiple, Form::summed })
    {
        SCOPED_TRACE (form == Form::single ? "process" : form == Form::multiple ? "processMultiple" : "processSummed");
        FirFilter filter;
        filter.setLoadDistribution (param.distribute, 4);

        if (form == Form::single)
            filter.setImpulseResponse (responses[0], param.blockSize);
        else
            filter.setMultipleIRs (responses, param.blockSize);

        // process with one 2-channel response gives 2 outputs, processMultiple gives 2 responses
        // times 2 channels, and processSummed gives one output per response.
        const FilterRun run = runFilter (filter, input, lengths, form, form == Form::multiple ? 4 : 2);

        for (int k = 0; k < (int) run.outputs.size(); ++k)
        {
            // For process and processMultiple, output k matches direct[k]. process uses only
            // responses[0], so its outputs 0 and 1 are response 0's channels.
            std::vector<double> reference = direct[(std::size_t) k];

            if (form == Form::summed)
            {
                // output o = input 0 * response o channel 0 + input 1 * response o channel 1
                reference = direct[(std::size_t) (2 * k)];
                for (std::size_t i = 0; i < reference.size(); ++i)
                    reference[i] += direct[(std::size_t) (2 * k + 1)][i];
            }

            EXPECT_LT (relativeError (reference, run.outputs[(std::size_t) k]), 2e-5) << "output " << k;
        }
    }
}

// Lengths 1 and 100 fit within the 128 head and 129 passes it by one tap. 5000 and 9000 reach the
// larger partitions, and the last four cases use the fixed mode.
INSTANTIATE_TEST_SUITE_P (ResponsesAndModes, FirFilterEquivalence,
                          testing::Values (EquivalenceCase { 1, -1, false },
                                           EquivalenceCase { 100, -1, false },
                                           EquivalenceCase { 129, -1, true },
                                           EquivalenceCase { 1000, -1, false },
                                           EquivalenceCase { 5000, -1, true },
                                           EquivalenceCase { 9000, -1, false },
                                           EquivalenceCase { 100, 256, false },
                                           EquivalenceCase { 3000, 256, true },
                                           EquivalenceCase { 9000, 512, true },
                                           EquivalenceCase { 9000, 1024, false }));

TEST (FirFilter, aLongResponseWithLargePartitionsEqualsADirectConvolution)
{
    // 20000 taps reach the 16384-sample partitions of the tabulated layouts.
    const int length = 20000, total = 45000;
    const Signal32 input = noise (1, total, 5u);
    const Signal32 response = decayingResponse (1, length, 6u);
    const auto reference = convolve (input.getChannelData (0), total, response.getChannelData (0), length);

    for (int blockSize : { -1, 512 })
    {
        SCOPED_TRACE (blockSize);
        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setImpulseResponse (response, blockSize);
        // In the variable case, a fixedSize of 0 makes blockLengths draw random lengths.
        const FilterRun run = runFilter (filter, input, blockLengths (total, blockSize > 0 ? blockSize : 0, 9u), Form::single, 1);
        EXPECT_LT (relativeError (reference, run.outputs[0]), 2e-5);
    }
}

TEST (FirFilter, aTapAt10000DelaysByExactly10000InBothModes)
{
    const int total = 30000;
    const Signal32 input = noise (2, total, 3u);

    for (int blockSize : { -1, 512, 256 })
    {
        SCOPED_TRACE (blockSize);
        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setImpulseResponse (impulseAt (2, 12000, 10000), blockSize);
        const FilterRun run = runFilter (filter, input, blockLengths (total, blockSize > 0 ? blockSize : 0, 4u), Form::single, 2);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
            {
                // The single tap at 10000 must reproduce the input shifted by exactly 10000
                // samples, within 1e-5, in each channel and mode.
                const float expected = i >= 10000 ? input.getChannelData (c)[i - 10000] : 0.0f;
                ASSERT_NEAR (run.outputs[(std::size_t) c][(std::size_t) i], expected, 1e-5f) << "channel " << c << " sample " << i;
            }
    }
}

TEST (FirFilter, aUnitResponsePassesTheInputUnchanged)
{
    const Signal32 input = noise (1, 3000, 8u);

    for (int blockSize : { -1, 256 })
    {
        FirFilter filter (impulseAt (1, 1, 0), blockSize);
        const FilterRun run = runFilter (filter, input, blockLengths (3000, blockSize > 0 ? blockSize : 0, 2u), Form::single, 1);

        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (run.outputs[0][(std::size_t) i], input.getChannelData (0)[i], blockSize < 0 ? 0.0f : 1e-6f) << i;
    }
}

TEST (FirFilter, inTheFixedModeBlocksOfAnotherLengthStillGiveTheFullConvolution)
{
    const int length = 3000, total = 12000;
    const Signal32 input = noise (2, total, 15u);
    const std::vector<Signal32> responses { decayingResponse (2, length, 16u), decayingResponse (2, length, 17u) };

    FirFilter filter;
    filter.setMultipleIRs (responses, 512);
    // The filter is built for 512-sample blocks but fed random lengths, which must still give the
    // full convolution.
    const FilterRun run = runFilter (filter, input, blockLengths (total, 0, 18u), Form::summed, 2);

    for (int o = 0; o < 2; ++o)
    {
        auto reference = convolve (input.getChannelData (0), total, responses[(std::size_t) o].getChannelData (0), length);
        const auto second = convolve (input.getChannelData (1), total, responses[(std::size_t) o].getChannelData (1), length);
        for (std::size_t i = 0; i < reference.size(); ++i)
            reference[i] += second[i];

        EXPECT_LT (relativeError (reference, run.outputs[(std::size_t) o]), 2e-5) << o;
    }
}

TEST (FirFilter, afterResetZerosInGiveZerosOut)
{
    for (int blockSize : { -1, 512 })
    {
        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setMultipleIRs ({ decayingResponse (2, 20000, 1u), decayingResponse (2, 20000, 2u) }, blockSize);
        const Signal32 loud = noise (2, 512, 4u);

        for (int k = 0; k < 20; ++k)
            filter.processSummed (loud);

        filter.reset();
        const Signal32 silence (2, 512, 0.0f);

        // 100 blocks of 512 cover 51200 samples, well past the 20000-tap responses, and every one
        // must be exactly zero.
        for (int k = 0; k < 100; ++k)
        {
            const Signal32 out = filter.processSummed (silence);
            for (int o = 0; o < 2; ++o)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (out.getChannelData (o)[i], 0.0f) << "block " << k;
        }
    }
}

TEST (FirFilter, aNewLayoutKeepsTheHistoryOfThePartitionsItKeeps)
{
    // The tap at 5000 lies in the partition (4096, 4096) of both layouts.
    const int total = 30000, change = 20000;
    const Signal32 input = noise (1, total, 12u);
    // The 48000-tap layout contains (4096, 4096), checked below to be the last section of the
    // 7000-tap layout.
    FirFilter filter (impulseAt (1, 48000, 5000), -1);

    const FilterRun before = runFilter (filter, input.extractSection (0, change), blockLengths (change, 0, 1u), Form::single, 1);
    filter.setImpulseResponse (impulseAt (1, 7000, 5000), -1);
    EXPECT_EQ (filter.getLayout().back(), (Section { 4096, 4096 }));
    const FilterRun after = runFilter (filter, input.extractSection (change, total - change), blockLengths (total - change, 0, 2u), Form::single, 1);

    // The two runs are joined at the change. The output must stay a clean 5000-sample delay across
    // the join, so the kept partition's history carries over.
    for (int i = 0; i < total; ++i)
    {
        const float actual = i < change ? before.outputs[0][(std::size_t) i] : after.outputs[0][(std::size_t) (i - change)];
        const float expected = i >= 5000 ? input.getChannelData (0)[i - 5000] : 0.0f;
        ASSERT_NEAR (actual, expected, 1e-5f) << i;
    }
}

TEST (FirFilter, aPartitionThatMovesToAnotherOffsetStartsFromSilence)
{
    // Slot 8 holds (32768, 16384) without load distribution and (17408, 16384)
    // with it: the same size at another offset must not keep its history.
    const int total = 90000, change = 50000;
    const Signal32 input = noise (1, total, 13u);
    FirFilter filter (impulseAt (1, 48000, 40000), -1);
    runFilter (filter, input.extractSection (0, change), blockLengths (change, 0, 3u), Form::single, 1);

    filter.setLoadDistribution (true, 4);
    filter.setImpulseResponse (impulseAt (1, 48000, 20000), -1);
    // The new layout has (17408, 16384) in slot 8, and it holds the tap at 20000.
    ASSERT_EQ (filter.getLayout()[8], (Section { 17408, 16384 }));
    const FilterRun after = runFilter (filter, input.extractSection (change, total - change), blockLengths (total - change, 0, 4u), Form::single, 1);

    for (int i = 0; i < total - change; ++i)
    {
        // The expected output uses only input received after the change. Anything within the first
        // 20000 samples would be history carried from the old offset.
        const float expected = i >= 20000 ? input.getChannelData (0)[change + i - 20000] : 0.0f;
        ASSERT_NEAR (after.outputs[0][(std::size_t) i], expected, 1e-5f) << i;
    }
}

//==============================================================================
// Fixed-block layouts of the variable mode.

TEST (FirFilterFixedBlockLayouts, replaceTheHeadAndTheSmallPartitionsForEachPreparedPowerOfTwo)
{
    // This is the variable layout with distribution, from 512 on, as in the table.
    const std::vector<Section> tail { { 512, 512 }, { 1024, 1024 }, { 2048, 2048 }, { 4096, 1024 }, { 5120, 4096 },
                                      { 9216, 8192 }, { 17408, 16384 }, { 33792, 16384 } };
    // Appends the tail sections at or after offset from to the given leading sections.
    const auto withTail = [&] (std::vector<Section> first, int from)
    {
        for (const auto& s : tail)
            if (s.offset >= from)
                first.push_back (s);
        return first;
    };

    FirFilter filter;
    filter.setLoadDistribution (true, 4);
    // The argument is the largest block length for which fixed layouts are prepared.
    filter.setFixedBlockLayouts (8192);
    filter.setImpulseResponse (Signal32 (1, 48000, 0.5f), -1);

    // The variable layout and its head are those of the table above.
    EXPECT_EQ (filter.getHeadLength(), 128);
    EXPECT_EQ (filter.getLayout().front(), (Section { 128, 128 }));

    // For 64, (0, 64) and (64, 64) replace the head and the 128 and 256 partitions stay. For 1024,
    // a single (0, 1024) replaces everything below 1024, so the tail starts at 1024.
    EXPECT_EQ (filter.getFixedBlockLayout (64), withTail ({ { 0, 64 }, { 64, 64 }, { 128, 128 }, { 256, 256 } }, 512));
    EXPECT_EQ (filter.getFixedBlockLayout (128), withTail ({ { 0, 128 }, { 128, 128 }, { 256, 256 } }, 512));
    EXPECT_EQ (filter.getFixedBlockLayout (256), withTail ({ { 0, 256 }, { 256, 256 } }, 512));
    EXPECT_EQ (filter.getFixedBlockLayout (512), withTail ({ { 0, 512 } }, 512));
    EXPECT_EQ (filter.getFixedBlockLayout (1024), withTail ({ { 0, 1024 } }, 1024));

    // None below 64, above 1024, for other lengths, or beyond the prepared limit.
    for (int blockSize : { 32, 100, 2048, 4096 })
        EXPECT_TRUE (filter.getFixedBlockLayout (blockSize).empty()) << blockSize;

    FirFilter limited;
    limited.setLoadDistribution (true, 4);
    limited.setFixedBlockLayouts (256);
    limited.setImpulseResponse (Signal32 (1, 48000, 0.5f), -1);
    EXPECT_FALSE (limited.getFixedBlockLayout (256).empty());
    EXPECT_TRUE (limited.getFixedBlockLayout (512).empty());

    // An extra partition across a block length leaves that length without one:
    // with period 1, (512, 128) follows (256, 256) and (640, 512) crosses 1024.
    FirFilter straddled;
    straddled.setLoadDistribution (true, 1);
    straddled.setFixedBlockLayouts (1024);
    straddled.setImpulseResponse (Signal32 (1, 48000, 0.5f), -1);
    EXPECT_FALSE (straddled.getFixedBlockLayout (512).empty());
    EXPECT_TRUE (straddled.getFixedBlockLayout (1024).empty());

    // The fixed mode has no head to replace.
    FirFilter fixedMode;
    fixedMode.setFixedBlockLayouts (1024);
    fixedMode.setImpulseResponse (Signal32 (1, 48000, 0.5f), 512);
    EXPECT_TRUE (fixedMode.getFixedBlockLayout (512).empty());
}

TEST (FirFilterFixedBlockLayouts, blockLengthsThatComeAndGoStillGiveTheFullConvolution)
{
    // Steady runs of prepared lengths broken by other lengths: every change of
    // layout happens at a block boundary and must not disturb the result.
    const int length = 3000, channels = 4;
    std::vector<int> lengths;
    std::mt19937 rng (44u);
    const std::vector<int> steady { 64, 128, 256, 512, 1024 };

    for (int done = 0; done < 20000;)
    {
        // One run in three uses a random length from 1 to 700, and the rest use one of the
        // prepared steady lengths.
        const int n = rng() % 3 == 0 ? (int) (rng() % 700 + 1) : steady[rng() % steady.size()];
        // The bound is redrawn on each check, so a length repeats a random number of times, and
        // the total stays clamped to 20000.
        for (int k = 0; k < (int) (rng() % 6 + 1) && done < 20000; ++k)
        {
            lengths.push_back (std::min (n, 20000 - done));
            done += lengths.back();
        }
    }

    const Signal32 input = noise (channels, 20000, 45u);
    // There are four responses of four channels each, 3000 taps long.
    std::vector<Signal32> responses;
    for (int o = 0; o < channels; ++o)
        responses.push_back (decayingResponse (channels, length, 50u + (unsigned) o));

    for (Form form : { Form::single, Form::multiple, Form::summed })
    {
        SCOPED_TRACE (form == Form::single ? "process" : form == Form::multiple ? "processMultiple" : "processSummed");
        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setFixedBlockLayouts (1024);

        if (form == Form::single)
            filter.setImpulseResponse (responses[0], -1);
        else
            filter.setMultipleIRs (responses, -1);

        // processMultiple gives 16 outputs. process (one 4-channel response) and processSummed
        // (one output per response) give 4 each.
        const int numOutputs = form == Form::multiple ? channels * channels : channels;
        const FilterRun run = runFilter (filter, input, lengths, form, numOutputs);

        // In the matrix form, stepping k by 5 visits outputs 0, 5, 10 and 15, that is, response k
        // / 4 with channel k % 4, the diagonal pairs.
        for (int k = 0; k < numOutputs; k += form == Form::multiple ? 5 : 1)
        {
            const int ir = form == Form::single ? 0 : form == Form::multiple ? k / channels : k;
            std::vector<double> reference ((std::size_t) 20000, 0.0);

            for (int c = 0; c < channels; ++c)
            {
                // process and processMultiple need only the one channel that output k carries,
                // while processSummed adds all channels of response k.
                if (form != Form::summed && c != k % channels)
                    continue;
                const auto part = convolve (input.getChannelData (c), 20000, responses[(std::size_t) ir].getChannelData (c), length);
                for (std::size_t i = 0; i < reference.size(); ++i)
                    reference[i] += part[i];
            }

            EXPECT_LT (relativeError (reference, run.outputs[(std::size_t) k]), 2e-5) << "output " << k;
        }
    }
}

TEST (FirFilterFixedBlockLayouts, aBlockRunsInTheFixedLayoutOnlyWhereThatIsCheaperThanTheHead)
{
    // From 128 on the first partition always costs less than the head; at 64
    // only a matrix with many live pairs per transform gains from it.
    struct Case
    {
        int channels, irs;
        Form form;
        int blockSize, expected;
    };

    // -1 means the block stayed in the variable layout with its head. At 64, only the 8 x 8 matrix
    // switches to a fixed layout. 480 is not a power of two and 2048 exceeds 1024, so both stay
    // variable.
    const std::vector<Case> cases {
        { 1, 1, Form::single, 64, -1 },   { 2, 2, Form::summed, 64, -1 }, { 8, 8, Form::summed, 64, 64 },
        { 1, 1, Form::single, 128, 128 }, { 2, 2, Form::summed, 512, 512 }, { 8, 8, Form::summed, 1024, 1024 },
        { 2, 2, Form::summed, 480, -1 },  { 2, 2, Form::summed, 2048, -1 },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (testing::Message() << test.channels << " x " << test.irs << " block " << test.blockSize);
        std::vector<Signal32> responses;
        for (int o = 0; o < test.irs; ++o)
            responses.push_back (decayingResponse (test.channels, 6000, 60u + (unsigned) o));

        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setFixedBlockLayouts (4096);
        filter.setMultipleIRs (responses, -1);

        // One block is processed; the choice of layout is read back after it.
        const Signal32 block = noise (test.channels, test.blockSize, 61u);
        if (test.form == Form::single)
            filter.process (block);
        else
            filter.processSummed (block);

        EXPECT_EQ (filter.getActiveFixedBlockSize(), test.expected);
    }
}

TEST (FirFilterFixedBlockLayouts, responsesExchangeOnlyBetweenFiltersWithTheSameLayouts)
{
    const std::vector<Signal32> responses { decayingResponse (2, 5000, 70u), decayingResponse (2, 5000, 71u) };
    const auto prepare = [&] (FirFilter& f, int limit, unsigned seed)
    {
        f.setLoadDistribution (true, 4);
        f.setFixedBlockLayouts (limit);
        f.setMultipleIRs ({ decayingResponse (2, 5000, seed), decayingResponse (2, 5000, seed + 1) }, -1);
    };

    FirFilter running, same, other;
    prepare (running, 512, 70u);
    prepare (same, 512, 80u);
    prepare (other, 1024, 90u);

    // Limits of 512 and 1024 prepare different sets of layouts, so the exchange is refused. An
    // equal limit accepts it.
    EXPECT_FALSE (running.exchangeResponses (other));
    EXPECT_TRUE (running.exchangeResponses (same));

    // In the fixed layout for 512 the exchanged responses apply as in the variable one.
    const Signal32 input = noise (2, 8192, 72u);
    FirFilter reference;
    // The reference has limit 0 and seeds 80 and 81, the same responses running received from
    // same.
    prepare (reference, 0, 80u);
    const FilterRun expected = runFilter (reference, input, std::vector<int> (16, 512), Form::summed, 2);
    running.reset();
    // After reset, the exchanged filter runs 512-sample blocks in its fixed layout, checked next.
    // It must match the variable reference within 1e-4.
    const FilterRun actual = runFilter (running, input, std::vector<int> (16, 512), Form::summed, 2);
    EXPECT_EQ (running.getActiveFixedBlockSize(), 512);

    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (actual.outputs[(std::size_t) o][(std::size_t) i], expected.outputs[(std::size_t) o][(std::size_t) i], 1e-4f)
                << "output " << o << " sample " << i;
}

TEST (FirFilterFixedBlockLayouts, afterResetZerosInGiveZerosOutInEveryLayout)
{
    FirFilter filter;
    filter.setLoadDistribution (true, 4);
    filter.setFixedBlockLayouts (1024);
    filter.setMultipleIRs ({ decayingResponse (2, 20000, 1u), decayingResponse (2, 20000, 2u) }, -1);

    // Blocks of 512, 300 and 256 move the filter between fixed and variable layouts before the
    // reset.
    for (int n : { 512, 300, 256 })
        for (int k = 0; k < 10; ++k)
            filter.processSummed (noise (2, n, 4u + (unsigned) k));

    filter.reset();

    for (int k = 0; k < 60; ++k)
    {
        // Blocks 3, 10, 17 and so on up to 59 are 100 samples, the rest 512. That is 9 short and
        // 51 long, 27012 samples past the 20000-tap responses, with layout changes throughout.
        const int n = k % 7 == 3 ? 100 : 512;
        const Signal32 out = filter.processSummed (Signal32 (2, n, 0.0f));
        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (out.getChannelData (o)[i], 0.0f) << "block " << k;
    }
}

TEST (FirFilter, aFilterKeptForTheMatrixFormGivesTheSameMatrixOutputAndSilenceOtherwise)
{
    const std::vector<Signal32> responses { decayingResponse (3, 9000, 81u), decayingResponse (3, 9000, 82u) };
    const Signal32 input = noise (3, 12000, 83u);
    const auto lengths = blockLengths (12000, 0, 84u);

    FirFilter general, summedOnly;
    for (auto* f : { &general, &summedOnly })
    {
        f->setLoadDistribution (true, 4);
        f->setFixedBlockLayouts (1024);
    }
    summedOnly.setSummedOnly (true);
    general.setMultipleIRs (responses, -1);
    summedOnly.setMultipleIRs (responses, -1);

    const FilterRun expected = runFilter (general, input, lengths, Form::summed, 2);
    const FilterRun actual = runFilter (summedOnly, input, lengths, Form::summed, 2);
    for (int o = 0; o < 2; ++o)
        EXPECT_EQ (actual.outputs[(std::size_t) o], expected.outputs[(std::size_t) o]) << o;

    // The other forms have no room for their outputs: they give silence.
    const auto& multiple = summedOnly.processMultiple (input.extractSection (0, 512));
    for (const auto& s : multiple)
        for (int c = 0; c < s.getNumChannels(); ++c)
            for (int i = 0; i < s.getNumSamples(); ++i)
                ASSERT_EQ (s.getChannelData (c)[i], 0.0f);
}

TEST (FirFilter, theTransformsOfLongResponsesSpreadEvenlyOverBlocksOf64)
{
    // The engine's two filters at block 64: the early-reflection matrix and
    // the output filter, in stereo and in 7.1. The transform lengths each
    // block computes are counted, never timed: no block may carry more than a
    // few times the mean, as it does when the frames of several partitions
    // fall into the same block. (Frames computed all in the block in which
    // their input completes gave 8.3, 5.7, 3.7 and 4.5 times the mean.)
    struct Case
    {
        int channels, irs, length;
        Form form;
        int fixedBlockLimit;
        double maxOverMean;
    };

    const std::vector<Case> cases {
        { 2, 2, 17327, Form::summed, 1024, 7.0 },
        { 2, 1, 4800, Form::single, 1024, 4.5 },
        { 8, 8, 17327, Form::summed, 1024, 4.0 },
        { 4, 8, 4800, Form::summed, 1024, 3.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << "x" << c.irs << " " << c.length);
        std::vector<Signal32> responses;
        for (int i = 0; i < c.irs; ++i)
            responses.push_back (decayingResponse (c.channels, c.length, 90u + (unsigned) i));

        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        filter.setFixedBlockLayouts (c.fixedBlockLimit);
        // Only the summed form keeps the matrix; the single-response case runs as a general
        // filter.
        filter.setSummedOnly (c.form == Form::summed);
        filter.setMultipleIRs (responses, -1);

        // Past the first frames of the largest partition, then two of its periods.
        const int warmUp = 256, measured = 2 * 16384 / 64;
        std::vector<std::int64_t> work;

        for (int block = 0; block < warmUp + measured; ++block)
        {
            const Signal32 x = noise (c.channels, 64, 100u + (unsigned) block);
            // getTransformWork is read before and after each block, and the difference is that
            // block's transform work.
            const std::int64_t before = filter.getTransformWork();

            if (c.form == Form::summed)
                filter.processSummed (x);
            else
                filter.process (x);

            if (block >= warmUp)
                work.push_back (filter.getTransformWork() - before);
        }

        double mean = 0.0;
        for (auto w : work)
            mean += (double) w;
        mean /= (double) work.size();

        const auto most = *std::max_element (work.begin(), work.end());
        // A positive mean shows work was counted; the busiest block must then stay within the
        // case's factor of the mean.
        EXPECT_GT (mean, 0.0);
        EXPECT_LE ((double) most, c.maxOverMean * mean);
    }
}
