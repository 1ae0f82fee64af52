/*
 * Checks a multichannel noise source and the randGauss draw used with it. The source is built from
 * a channel count, a Gaussian or uniform distribution, a level that sets each channel's deviation
 * and a correlation between channels. It is seeded with setSeed and reports the advanced seed
 * through getSeed. Small helpers measure mean and deviation, a correlation without mean removal,
 * and exact sample equality. The tests cover copying or redrawing at correlation 1 or 0, measured
 * correlation and deviation, repeatability and continuation by seed, the Gaussian and uniform
 * shapes, independence of neighbouring values and seeds, split draws and the empty case.
 */
#include <dsp/NoiseGenerator.h>
#include <dsp/Random.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zarn::audio;

namespace
{
struct Moments
{
    double mean = 0.0, deviation = 0.0;
};

Moments moments (const float* x, int n)
{
    double sum = 0.0, squares = 0.0;

    for (int i = 0; i < n; ++i)
    {
        sum += x[i];
        squares += (double) x[i] * x[i];
    }

    const double mean = sum / n;
    // Population deviation, taken as sqrt (E[x²] - mean²) over n samples.
    return { mean, std::sqrt (squares / n - mean * mean) };
}

double correlation (const float* x, const float* y, int n)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;

    for (int i = 0; i < n; ++i)
    {
        xy += (double) x[i] * y[i];
        xx += (double) x[i] * x[i];
        yy += (double) y[i] * y[i];
    }

    // Correlation about zero, without removing the means. For zero-mean noise it comes near the
    // usual coefficient, and two silent inputs give 0 / 0.
    return xy / std::sqrt (xx * yy);
}

bool sameSamples (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;

    return true;
}
} // namespace

TEST (NoiseGenerator, fullCorrelationCopiesOneDrawAndZeroCorrelationRedrawsEveryChannel)
{
    // One channel drawn from seed 1234 is the reference. At correlation 1 each of three channels
    // must equal it, and at correlation 0 none may.
    NoiseGenerator reference (1, NoiseGenerator::gaussianDistribution, 1.0f, 1.0f);
    reference.setSeed (1234);
    const auto r = reference.generate (256);

    NoiseGenerator full (3, NoiseGenerator::gaussianDistribution, 1.0f, 1.0f);
    full.setSeed (1234);
    const auto same = full.generate (256);

    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE (sameSamples (same.getChannelData (c), r.getChannelData (0), 256)) << c;

    NoiseGenerator independent (3, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    independent.setSeed (1234);
    const auto own = independent.generate (256);

    EXPECT_FALSE (sameSamples (own.getChannelData (0), r.getChannelData (0), 256));
    EXPECT_FALSE (sameSamples (own.getChannelData (0), own.getChannelData (1), 256));
    EXPECT_FALSE (sameSamples (own.getChannelData (1), own.getChannelData (2), 256));
}

TEST (NoiseGenerator, channelsHaveTheAskedCorrelationAndKeepTheirDeviation)
{
    const int n = 200000;

    for (float rho : { 0.0f, 0.3f, 0.7f, 1.0f })
    {
        for (auto distribution : { NoiseGenerator::gaussianDistribution, NoiseGenerator::uniformDistribution })
        {
            // Level 0.5 is the deviation each channel must keep, within 0.01, while neighbouring
            // channel pairs reach the asked correlation.
            NoiseGenerator noise (3, distribution, 0.5f, rho);
            noise.setSeed (99);
            const auto x = noise.generate (n);

            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR (moments (x.getChannelData (c), n).deviation, 0.5, 0.01) << rho << " " << c;

            EXPECT_NEAR (correlation (x.getChannelData (0), x.getChannelData (1), n), rho, 0.01) << rho;
            EXPECT_NEAR (correlation (x.getChannelData (1), x.getChannelData (2), n), rho, 0.01) << rho;
        }
    }
}

TEST (NoiseGenerator, equalSeedsRepeatAndTheAdvancedSeedContinuesTheSequence)
{
    for (auto distribution : { NoiseGenerator::gaussianDistribution, NoiseGenerator::uniformDistribution })
    {
        for (float rho : { 0.0f, 0.5f, 1.0f })
        {
            NoiseGenerator a (2, distribution, 1.0f, rho), b (2, distribution, 1.0f, rho);
            a.setSeed (777);
            b.setSeed (777);
            const auto a1 = a.generate (301);
            const auto b1 = b.generate (301);

            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE (sameSamples (a1.getChannelData (c), b1.getChannelData (c), 301));

            // generate advances the stored seed, and a generator seeded with that value must
            // continue the sequence exactly.
            EXPECT_NE (a.getSeed(), 777u);

            NoiseGenerator continued (2, distribution, 1.0f, rho);
            continued.setSeed (a.getSeed());
            const auto a2 = a.generate (1000);
            const auto c2 = continued.generate (1000);

            for (int c = 0; c < 2; ++c)
            {
                EXPECT_TRUE (sameSamples (a2.getChannelData (c), c2.getChannelData (c), 1000));
                EXPECT_FALSE (sameSamples (a1.getChannelData (c), a2.getChannelData (c), 301));
            }
        }
    }
}

TEST (NoiseGenerator, seedZeroGivesNoiseOfTheAskedDeviation)
{
    const int n = 100000;

    for (float level : { 0.1f, 1.0f, 3.0f })
    {
        NoiseGenerator gauss (1, NoiseGenerator::gaussianDistribution, level, 0.0f);
        gauss.setSeed (0);
        const auto g = gauss.generate (n);
        const auto m = moments (g.getChannelData (0), n);
        EXPECT_NEAR (m.deviation, level, 0.01 * level);
        // For 100000 samples the standard error of the mean is level / 316, about 0.0032 level.
        // The bound of 0.015 level is therefore near five of them.
        EXPECT_NEAR (m.mean, 0.0, 0.015 * level);

        // The bell shape: about 68.3 % within one deviation, 95.4 % within two.
        int within1 = 0, within2 = 0;

        for (int i = 0; i < n; ++i)
        {
            within1 += std::fabs (g.getChannelData (0)[i]) < level;
            within2 += std::fabs (g.getChannelData (0)[i]) < 2.0f * level;
        }

        EXPECT_NEAR (within1 / (double) n, 0.6827, 0.005);
        EXPECT_NEAR (within2 / (double) n, 0.9545, 0.003);

        NoiseGenerator uniform (1, NoiseGenerator::uniformDistribution, level, 0.0f);
        uniform.setSeed (0);
        // A uniform spread over ± w has deviation w / sqrt (3), so the half width is sqrt (3)
        // times the level, for example 1.732 for level 1.
        EXPECT_FLOAT_EQ (uniform.getHalfWidth(), std::sqrt (3.0f) * level);
        const auto u = uniform.generate (n);
        EXPECT_NEAR (moments (u.getChannelData (0), n).deviation, level, 0.01 * level);

        float lowest = 0.0f, highest = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            lowest = std::min (lowest, u.getChannelData (0)[i]);
            highest = std::max (highest, u.getChannelData (0)[i]);
        }

        EXPECT_GE (lowest, -uniform.getHalfWidth());
        // The upper edge is open and the lower edge closed. With 100000 draws both extremes come
        // within 0.1 % of the half width.
        EXPECT_LT (highest, uniform.getHalfWidth());
        EXPECT_LT (lowest, -0.999f * uniform.getHalfWidth());
        EXPECT_GT (highest, 0.999f * uniform.getHalfWidth());
    }
}

TEST (NoiseGenerator, successiveValuesAndNeighbouringSeedsAreUncorrelated)
{
    const int n = 100000;
    // There are n + 1 draws so that x and x + 1 pair n values with their successors.
    std::vector<float> x ((size_t) n + 1);
    unsigned seed = 0;
    zarn::audio::vec::randGauss (x.data(), n + 1, 1.0f, seed);
    EXPECT_NEAR (correlation (x.data(), x.data() + 1, n), 0.0, 0.01);

    std::vector<float> y ((size_t) n);
    unsigned seed1 = 1;
    zarn::audio::vec::randGauss (y.data(), n, 1.0f, seed1);
    // Seeds 0 and 1 are neighbours, and their sequences must not correlate.
    EXPECT_NEAR (correlation (x.data(), y.data(), n), 0.0, 0.01);
}

TEST (NoiseGenerator, drawsSplitAtEvenLengthsEqualOneDraw)
{
    std::vector<float> whole (1000), parts (1000);
    // The first part has the even length 256. Afterwards both seeds must have advanced to the same
    // value.
    unsigned s1 = 42, s2 = 42;
    zarn::audio::vec::randGauss (whole.data(), 1000, 1.0f, s1);
    zarn::audio::vec::randGauss (parts.data(), 256, 1.0f, s2);
    zarn::audio::vec::randGauss (parts.data() + 256, 744, 1.0f, s2);
    EXPECT_EQ (whole, parts);
    EXPECT_EQ (s1, s2);
}

TEST (NoiseGenerator, noChannelsGivesTheEmptySignal)
{
    NoiseGenerator noise (0, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed (5);
    const auto x = noise.generate (64);
    // Zero channels give a signal with no storage, and the seed stays at 5.
    EXPECT_FALSE (x.hasStorage());
    EXPECT_EQ (x.getNumChannels(), 0);
    EXPECT_EQ (noise.getSeed(), 5u);
}
