/*
 * Tests for the vec helpers that work on raw sample arrays: aligned allocation, scaling by a
 * constant, signed and absolute maxima, double-to-float conversion, complex multiply-accumulate,
 * and sampling up and down by two. Each case pins down an edge rule: exact zeros from a zero
 * scale, unchanged bits from a unit scale, or no write for an empty length.
 */
#include <dsp/Vector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace zarn::audio;

TEST (Vector, allocationIsAlignedAndNullForEmptyLengths)
{
    for (int len : { 1, 3, 64, 1000 })
    {
        auto* p = vec::allocate<float> (len);
        ASSERT_NE (p, nullptr);
        // Each returned pointer must be a multiple of 64 bytes.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        vec::free (p);
    }

    // A length of 0 or less gives nullptr rather than a block.
    EXPECT_EQ (vec::allocate<float> (0), nullptr);
    EXPECT_EQ (vec::allocate<double> (-5), nullptr);
}

TEST (Vector, scalingByZeroGivesExactZerosEvenOverNanAndInfinity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> v { 1.0f, -inf, nan, inf, -0.5f };

    // Multiplying by 0 must give +0 everywhere. Plain IEEE multiplication would give NaN for
    // infinity or NaN, and -0 for -0.5, so no result may be NaN or carry a sign bit.
    vec::mulC (0.0f, v.data(), (int) v.size());

    for (float x : v)
    {
        EXPECT_EQ (x, 0.0f);
        EXPECT_FALSE (std::signbit (x));
    }

    std::vector<float> out (5, 7.0f);
    const std::vector<float> src { nan, inf, 1.0f, 2.0f, 3.0f };
    vec::mulC (src.data(), 0.0f, out.data(), 5);

    for (float x : out)
        EXPECT_EQ (x, 0.0f);
}

TEST (Vector, scalingByOneLeavesEveryBitUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> v { 1.0e-40f, -0.0f, nan, 3.0f };
    // Scaling by 1 keeps the denormal, the sign of -0, and NaN.
    vec::mulC (1.0f, v.data(), 4);

    EXPECT_EQ (v[0], 1.0e-40f);
    EXPECT_TRUE (std::signbit (v[1]));
    EXPECT_TRUE (std::isnan (v[2]));
    EXPECT_EQ (v[3], 3.0f);
}

TEST (Vector, signedMaximumWritesNothingForAnEmptyLength)
{
    const std::vector<float> v { -0.5f, -0.25f, -1.0f };
    float result = 42.0f;

    // With length 0 the result is not written, so it keeps 42.
    vec::max (v.data(), 0, &result);
    EXPECT_EQ (result, 42.0f);

    vec::max (v.data(), 3, &result);
    EXPECT_EQ (result, -0.25f);

    EXPECT_EQ (vec::maxAbs (v.data(), 3), 1.0f);
}

TEST (Vector, doubleToFloatConversionRoundsToNearest)
{
    // 1 + 2^-24 lies halfway between 1 and the next float, 1 + 2^-23. Adding 2^-30 puts the value
    // just above halfway, so round-to-nearest gives the next float. 1 + 2^-25 is below halfway and
    // gives 1.
    const double just = 1.0 + std::ldexp (1.0, -24) + std::ldexp (1.0, -30); // just above halfway
    float out = 0.0f;
    vec::convert (&just, &out, 1);
    EXPECT_EQ (out, std::nextafter (1.0f, 2.0f));

    const double below = 1.0 + std::ldexp (1.0, -25);
    vec::convert (&below, &out, 1);
    EXPECT_EQ (out, 1.0f);
}

TEST (Vector, complexMultiplyAccumulateMatchesTheDefinition)
{
    const std::vector<complex32> a { { 1, 2 }, { -3, 0.5f } };
    const std::vector<complex32> b { { 0.5f, -1 }, { 2, 2 } };
    std::vector<complex32> acc { { 1, 1 }, { 0, 0 } };

    // Each acc[i] gains a[i] × b[i] by complex multiplication: real part ar·br − ai·bi, imaginary
    // part ar·bi + ai·br.
    vec::addProduct (a.data(), b.data(), acc.data(), 2);

    EXPECT_FLOAT_EQ (acc[0].re, 1 + (1 * 0.5f - 2 * -1));
    EXPECT_FLOAT_EQ (acc[0].im, 1 + (1 * -1 + 2 * 0.5f));
    EXPECT_FLOAT_EQ (acc[1].re, -3 * 2 - 0.5f * 2);
    EXPECT_FLOAT_EQ (acc[1].im, -3 * 2 + 0.5f * 2);
}

TEST (Vector, upAndDownSamplingByTwoAreInverse)
{
    const std::vector<float> x { 1, 2, 3, 4 };
    std::vector<float> up (8, -1.0f), down (4, 0.0f), odd (4, -1.0f);

    // sampleUp puts each input at an even index and zero at each odd index. sampleDown with phase
    // 0 takes the even samples back, while phase 1 picks the odd zeros.
    vec::sampleUp (x.data(), 4, up.data());
    EXPECT_EQ (up, (std::vector<float> { 1, 0, 2, 0, 3, 0, 4, 0 }));

    vec::sampleDown (up.data(), 8, down.data(), 0);
    EXPECT_EQ (down, x);

    vec::sampleDown (up.data(), 8, odd.data(), 1);
    EXPECT_EQ (odd, (std::vector<float> { 0, 0, 0, 0 }));
}
