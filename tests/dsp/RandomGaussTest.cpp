// Gaussian draws computed eight pairs at a time: the split points of a draw
// must not show in its values.

#include <dsp/Random.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (RandomGauss, aDrawSplitAtAnyEvenLengthEqualsOneDraw)
{
    std::vector<float> whole (1001);
    unsigned wholeSeed = 77;
    zarn::audio::vec::randGauss (whole.data(), 1001, 0.5f, wholeSeed);

    for (int first : { 2, 6, 14, 16, 250, 998, 1000 })
    {
        std::vector<float> parts (1001);
        unsigned seed = 77;
        zarn::audio::vec::randGauss (parts.data(), first, 0.5f, seed);
        zarn::audio::vec::randGauss (parts.data() + first, 1001 - first, 0.5f, seed);
        EXPECT_EQ (parts, whole) << "split at " << first;
        EXPECT_EQ (seed, wholeSeed);
    }

    double sum = 0.0, squares = 0.0;
    for (float v : whole)
    {
        ASSERT_TRUE (std::isfinite (v));
        sum += v;
        squares += (double) v * v;
    }
    EXPECT_NEAR (sum / 1001.0, 0.0, 0.05);
    EXPECT_NEAR (std::sqrt (squares / 1001.0), 0.5, 0.03);
}
