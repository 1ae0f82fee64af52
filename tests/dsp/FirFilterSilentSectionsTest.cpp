// Responses with silent pairs (an input or output speaker that takes no
// signal) and silent stretches: the skipped sections must add exactly nothing.

#include <dsp/FirFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace zarn::audio;

namespace
{
// Every channel is filled from one Mersenne Twister stream, channel after channel, so a given seed
// and shape always give the same unit-variance Gaussian samples.
Signal32 noiseSignal (int channels, int samples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 1.0f);
    Signal32 s (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannelData (c)[i] = dist (rng);
    return s;
}

// Three responses of three channels, 6000 taps: response 2 is silent
// throughout, channel 2 of every response is silent, and channel 1 of
// response 0 is silent over its first 3000 taps (its head and early partitions).
std::vector<Signal32> responsesWithSilentPairs (unsigned seed)
{
    std::vector<Signal32> responses;
    for (int o = 0; o < 3; ++o)
    {
        // Adding o to the seed gives each response its own noise.
        Signal32 r = noiseSignal (3, 6000, seed + (unsigned) o);
        for (int i = 0; i < 6000; ++i)
        {
            // The envelope falls from 1 at tap 0 to exp(-3), about 0.05, at the last tap, as in a
            // room response.
            const float envelope = std::exp (-3.0f * (float) i / 6000.0f);
            for (int c = 0; c < 3; ++c)
                r.getChannelData (c)[i] *= envelope;
            // Channel 2 is zeroed after the envelope in every response, so input channel 2 feeds
            // no output at all.
            r.getChannelData (2)[i] = 0.0f;
            // Response 2 also loses channels 0 and 1, so the whole response is silent.
            if (o == 2)
                r.getChannelData (0)[i] = r.getChannelData (1)[i] = 0.0f;
            // Only response 0 has channel 1 zeroed over taps 0 to 2999; taps 3000 to 5999 stay
            // live, so one pair starts silent and ends live.
            if (o == 0 && i < 3000)
                r.getChannelData (1)[i] = 0.0f;
        }
        responses.push_back (r);
    }
    return responses;
}

// This is the reference: output o sums, over each channel c of x, the double-precision direct
// convolution of input c with channel c of response o. Each response must have at least as many
// channels as x. Output is cut to the input's length.
std::vector<std::vector<double>> directSummed (const Signal32& x, const std::vector<Signal32>& responses)
{
    const int n = x.getNumSamples();
    std::vector<std::vector<double>> y (responses.size(), std::vector<double> ((std::size_t) n, 0.0));
    for (std::size_t o = 0; o < responses.size(); ++o)
        for (int c = 0; c < x.getNumChannels(); ++c)
        {
            const float* h = responses[o].getChannelData (c);
            const float* in = x.getChannelData (c);
            const int taps = responses[o].getNumSamples();
            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                // The bound min(i, taps - 1) keeps in[i - k] at or above index 0 and h[k] inside
                // the response; for i = 2 it sums k = 0, 1, 2.
                for (int k = 0; k <= std::min (i, taps - 1); ++k)
                    sum += (double) h[k] * (double) in[i - k];
                y[o][(std::size_t) i] += sum;
            }
        }
    return y;
}

// The input is fed in consecutive blocks, the last one shorter. For example 14000 samples in
// blocks of 64 end with a block of 48. Each output's samples are appended in order, one vector per
// response.
std::vector<std::vector<float>> runSummed (FirFilter& filter, const Signal32& x, int blockSize)
{
    std::vector<std::vector<float>> y ((std::size_t) filter.getNumIRs());
    for (int at = 0; at < x.getNumSamples(); at += blockSize)
    {
        const int n = std::min (blockSize, x.getNumSamples() - at);
        const Signal32 out = filter.processSummed (x.extractSection (at, n));
        for (int o = 0; o < out.getNumChannels(); ++o)
            y[(std::size_t) o].insert (y[(std::size_t) o].end(), out.getChannelData (o), out.getChannelData (o) + n);
    }
    return y;
}
} // namespace

TEST (FirFilterSilentSections, silentPairsAndStretchesAddNothingInEitherMode)
{
    const auto responses = responsesWithSilentPairs (40);
    const Signal32 x = noiseSignal (3, 14000, 41);
    const auto reference = directSummed (x, responses);

    // 512 is a fixed-mode size (modeFor(512) is 512); 100 is not a power of two.
    for (int blockSize : { 64, 100, 512 })
    {
        SCOPED_TRACE (blockSize);
        FirFilter filter;
        filter.setLoadDistribution (true, 4);
        // The filter is built for the same block size that runSummed then feeds it.
        filter.setMultipleIRs (responses, blockSize);
        const auto y = runSummed (filter, x, blockSize);

        // Error and peak are taken over all three outputs together, so the relative bound of 2e-5
        // allows float rounding and no more.
        double peak = 0.0, error = 0.0;
        for (std::size_t o = 0; o < 3; ++o)
            for (std::size_t i = 0; i < reference[o].size(); ++i)
            {
                peak = std::max (peak, std::abs (reference[o][i]));
                error = std::max (error, std::abs (reference[o][i] - (double) y[o][i]));
            }
        EXPECT_LT (error / peak, 2e-5);

        // This is an exact comparison: any leak from a live pair into output 2 would fail here
        // even where it stays within the relative bound.
        for (float v : y[2])
            ASSERT_EQ (v, 0.0f) << "a silent response gives exact zeros";
    }
}

TEST (FirFilterSilentSections, exchangedResponsesBringTheirOwnSilentSections)
{
    // From responses with silent pairs to responses without, and back: after
    // each exchange the filter convolves exactly as a fresh one with that set.
    const auto withSilence = responsesWithSilentPairs (50);
    // These dense responses have no envelope and no silent pair.
    std::vector<Signal32> dense;
    for (int o = 0; o < 3; ++o)
        dense.push_back (noiseSignal (3, 6000, 60u + (unsigned) o));

    const Signal32 x = noiseSignal (3, 8192, 61);

    // Round 0 exchanges from silent pairs to dense ones, and round 1 goes the other way.
    for (int round = 0; round < 2; ++round)
    {
        const auto& from = round == 0 ? withSilence : dense;
        const auto& to = round == 0 ? dense : withSilence;

        // filter runs the old set, prepared holds the new set to hand over, and fresh is built
        // directly with the new set as the reference.
        FirFilter filter, prepared, fresh;
        for (FirFilter* f : { &filter, &prepared, &fresh })
            f->setLoadDistribution (true, 4);
        filter.setMultipleIRs (from, -1);
        prepared.setMultipleIRs (to, -1);
        fresh.setMultipleIRs (to, -1);

        // The output is discarded; this run only fills the filter's history under the old set.
        runSummed (filter, x, 256);
        ASSERT_TRUE (filter.exchangeResponses (prepared));
        // Resetting after the exchange lets the output start from silence like fresh, so the two
        // can be compared exactly.
        filter.reset();

        const auto a = runSummed (filter, x, 256);
        const auto b = runSummed (fresh, x, 256);
        for (std::size_t o = 0; o < 3; ++o)
            EXPECT_EQ (a[o], b[o]) << "round " << round << " output " << o;
    }
}

TEST (FirFilterSilentSections, aChannelBroughtBackToLifeMidFrameAddsNoOldInput)
{
    // Channel 1 is live, then silent in every response, then live again. Its
    // input stops long before the last exchange, so the true convolution after
    // it is silence; whatever the exchange meets half-way through a frame of
    // a large partition, the channel may contribute nothing then.
    const auto responsesWith = [] (bool channel1Live, unsigned seed)
    {
        // Only one response is built, so processSummed gives one output.
        Signal32 r = noiseSignal (2, 6000, seed);
        for (int i = 0; i < 6000; ++i)
        {
            const float envelope = std::exp (-3.0f * (float) i / 6000.0f);
            r.getChannelData (0)[i] *= envelope;
            r.getChannelData (1)[i] = channel1Live ? r.getChannelData (1)[i] * envelope : 0.0f;
        }
        return std::vector<Signal32> { r };
    };

    constexpr int blockSize = 64;
    // Zeroing channel 0 leaves channel 1 as the only input with signal.
    Signal32 burst = noiseSignal (2, 8192, 71); // into channel 1 only
    std::fill (burst.getChannelData (0), burst.getChannelData (0) + 8192, 0.0f);
    const Signal32 silence (2, 16384, 0.0f);

    // The offset steps by 192 samples from 0 to 4032, 22 cases. This moves the last exchange to
    // different points within a frame of a large partition.
    for (int offset = 0; offset < 4096; offset += 3 * blockSize)
    {
        SCOPED_TRACE (testing::Message() << "last exchange after " << offset << " samples of silence");
        FirFilter filter, silenced, revived;
        for (FirFilter* f : { &filter, &silenced, &revived })
            f->setLoadDistribution (true, 4);
        filter.setMultipleIRs (responsesWith (true, 72), -1);
        silenced.setMultipleIRs (responsesWith (false, 73), -1);
        revived.setMultipleIRs (responsesWith (true, 74), -1);

        runSummed (filter, burst, blockSize);
        ASSERT_TRUE (filter.exchangeResponses (silenced));
        // 16384 silent samples follow the burst, then 4096 + offset more. The burst ended far more
        // than 6000 taps earlier, so the true convolution is zero from here on.
        runSummed (filter, silence, blockSize);
        runSummed (filter, silence.extractSection (0, 4096 + offset), blockSize);
        ASSERT_TRUE (filter.exchangeResponses (revived));

        // y[0] is the only output, and every sample must be exactly zero.
        const auto y = runSummed (filter, silence, blockSize);
        for (std::size_t i = 0; i < y[0].size(); ++i)
            ASSERT_EQ (y[0][i], 0.0f) << "sample " << i;
    }
}
