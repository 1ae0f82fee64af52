/*
 * Writes counter-based uniform and Gaussian draws and a cosine tone. Value i of a uniform draw
 * from seed s is the hash of s + (i + 1) steps, and Gaussian pair p hashes steps 2p + 1 and 2p +
 * 2. Because of this, the writers, their skip functions and randNext advance the seed by matching
 * step counts and can be mixed freely. The Gaussian writer picks its vector or scalar kernel once,
 * on its first call.
 */
#include "Random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zarn::audio::vec
{
namespace
{
constexpr std::uint32_t weylStep = 0x9e3779b9u; // 2^32 / golden ratio, odd: period 2^32
constexpr double twoPi = 6.283185307179586476925286766559;

// Avalanching 32-bit integer hash (two multiply-xorshift rounds, low-bias constants).
inline std::uint32_t scramble (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The value drawn k steps (k >= 1) after `base`.
inline std::uint32_t drawAt (std::uint32_t base, std::uint32_t k) noexcept
{
    // Unsigned arithmetic wraps modulo 2^32, so any base and k give a defined counter.
    return scramble (base + k * weylStep);
}

double reducePhase (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;

    // Phases already in [0, 2 pi) skip fmod and keep every bit.
    if (p < 0.0 || p >= twoPi)
    {
        p = std::fmod (p, twoPi);

        // fmod keeps the sign of p, so a negative remainder is moved up by one period.
        if (p < 0.0)
            p += twoPi;

        // A tiny negative remainder such as -1e-20 rounds to exactly 2 pi when 2 pi is added, so
        // it becomes 0.
        if (p >= twoPi)
            p = 0.0;
    }

    return p;
}

// The phase as float within [0, 2 pi): rounding may not reach 2 pi.
float phaseToFloat (double p) noexcept
{
    const auto f = (float) p;
    return f >= (float) twoPi ? 0.0f : f;
}
} // namespace

unsigned randNext (unsigned& seed) noexcept
{
    // The seed is advanced before the hash, so the first randNext from s returns drawAt (s, 1),
    // the hash behind value 0 of a draw from s.
    const std::uint32_t s = (std::uint32_t) seed + weylStep;
    seed = s;
    return scramble (s);
}

void randUniformSkip (int len, unsigned& seed) noexcept
{
    if (len >= 1)
        seed = (std::uint32_t) seed + (std::uint32_t) len * weylStep;
}

void randGaussSkip (int len, unsigned& seed) noexcept
{
    // An odd len rounds up to whole pairs: len 5 takes 3 pairs, 6 steps, the same as randGauss.
    if (len >= 1)
        seed = (std::uint32_t) seed + 2u * (std::uint32_t) ((len + 1) / 2) * weylStep;
}

void randUniform (float* dst, int len, float halfWidth, unsigned& seed) noexcept
{
    if (len < 1)
        return;

    const std::uint32_t base = seed;

    // 24 random bits mapped to [-1, 1) in steps of 2^-23: exact in float.
    for (int i = 0; i < len; ++i)
    {
        const auto bits = (std::int32_t) (drawAt (base, (std::uint32_t) i + 1u) >> 8);
        dst[i] = (float) (bits - (1 << 23)) * (1.0f / 8388608.0f) * halfWidth;
    }

    // One step per value, the same total as randUniformSkip.
    seed = base + (std::uint32_t) len * weylStep;
}

namespace
{
// Box-Muller on one pair: u1 in (0, 1) from 24 bits, never 0, so the
// logarithm stays finite (at most 5.9 sigma).
inline void gaussPair (std::uint32_t base, std::uint32_t k, float stdDev, float& first, float& second) noexcept
{
    const float u1 = ((float) (drawAt (base, k + 1u) >> 8) + 0.5f) * (1.0f / 16777216.0f);
    const float angle = (float) (drawAt (base, k + 2u) >> 8) * (6.2831853f / 16777216.0f);
    const float radius = stdDev * std::sqrt (-2.0f * std::log (u1));
    first = radius * std::cos (angle);
    second = radius * std::sin (angle);
}

void randGaussScalar (float* dst, int len, float stdDev, std::uint32_t base) noexcept
{
    // An odd len computes one extra pair and keeps only its first value, so the seed still moves
    // by whole pairs.
    const int pairs = (len + 1) / 2;

    for (int p = 0; p < pairs; ++p)
    {
        float a, b;
        gaussPair (base, 2u * (std::uint32_t) p, stdDev, a, b);
        dst[2 * p] = a;

        if (2 * p + 1 < len)
            dst[2 * p + 1] = b;
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && defined(ZARN_HAVE_LIBMVEC) && !defined(__SANITIZE_ADDRESS__)
 // The vector kernel is compiled only under these conditions; elsewhere randGauss always runs
 // randGaussScalar.
 #define ZARN_GAUSS_AVX2 1

typedef float Vec8f __attribute__ ((vector_size (32)));
typedef std::uint32_t Vec8u __attribute__ ((vector_size (32)));
typedef std::int32_t Vec8i __attribute__ ((vector_size (32)));

// The C library's AVX2 vector logarithm, sine and cosine (libmvec).
extern "C" Vec8f _ZGVdN8v_logf (Vec8f);
extern "C" Vec8f _ZGVdN8v_sinf (Vec8f);
extern "C" Vec8f _ZGVdN8v_cosf (Vec8f);

__attribute__ ((target ("avx2,fma"))) inline Vec8u scramble8 (Vec8u x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

/** Eight pairs at a time; every pair, also the last few, goes through the
    vector functions, so that a draw split at any even length gives the same
    values as one draw. */
__attribute__ ((target ("avx2,fma"))) void randGaussAvx2 (float* dst, int len, float stdDev, std::uint32_t base) noexcept
{
    const int pairs = (len + 1) / 2;
    const Vec8u lane = { 0, 1, 2, 3, 4, 5, 6, 7 };

    for (int p0 = 0; p0 < pairs; p0 += 8)
    {
        // Lane j holds pair p0 + j with the same counter 2p that gaussPair uses.
        const Vec8u k = 2u * ((std::uint32_t) p0 + lane);
        const Vec8u r1 = scramble8 (base + (k + 1u) * weylStep) >> 8;
        const Vec8u r2 = scramble8 (base + (k + 2u) * weylStep) >> 8;
        // The shifted hashes are below 2^24, so the signed view and the conversion to float are
        // exact.
        const Vec8f u1 = (__builtin_convertvector ((Vec8i) r1, Vec8f) + 0.5f) * (1.0f / 16777216.0f);
        const Vec8f angle = __builtin_convertvector ((Vec8i) r2, Vec8f) * (6.2831853f / 16777216.0f);
        const Vec8f logarithm = _ZGVdN8v_logf (u1);
        const Vec8f radius = stdDev * __builtin_ia32_sqrtps256 (-2.0f * logarithm);
        const Vec8f first = radius * _ZGVdN8v_cosf (angle);
        const Vec8f second = radius * _ZGVdN8v_sinf (angle);

        // The last group computes all eight lanes but stores only the pairs that remain, and only
        // the first value of a final odd pair.
        const int count = std::min (8, pairs - p0);
        for (int j = 0; j < count; ++j)
        {
            const int p = p0 + j;
            dst[2 * p] = first[j];
            if (2 * p + 1 < len)
                dst[2 * p + 1] = second[j];
        }
    }
}
#endif
} // namespace

void randGauss (float* dst, int len, float stdDev, unsigned& seed) noexcept
{
    if (len < 1)
        return;

    const std::uint32_t base = seed;

#ifdef ZARN_GAUSS_AVX2
    // The CPU check runs once, on the first call; every later call reuses its result.
    static const bool haveAvx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

    if (haveAvx2)
        randGaussAvx2 (dst, len, stdDev, base);
    else
        randGaussScalar (dst, len, stdDev, base);
#else
    randGaussScalar (dst, len, stdDev, base);
#endif

    // The seed moves by two steps per pair, whatever kernel ran.
    seed = base + 2u * (std::uint32_t) ((len + 1) / 2) * weylStep;
}

bool tone (float* dst, int len, float magnitude, float relativeFrequency, float& phase) noexcept
{
    const double start = reducePhase (phase);
    // The nominal test uses the phase as passed, not the reduced start, so a phase of 7 still
    // plays from 7 - 2 pi but returns false.
    const bool nominal = magnitude > 0.0f && relativeFrequency >= 0.0f && relativeFrequency < 0.5f
                         && phase >= 0.0f && (double) phase < twoPi;

    if (len < 1)
    {
        phase = phaseToFloat (start);
        return nominal;
    }

    if (! std::isfinite (magnitude) || ! std::isfinite (relativeFrequency))
    {
        for (int k = 0; k < len; ++k)
            dst[k] = 0.0f;

        phase = phaseToFloat (start);
        return false;
    }

    // Computed in double: sample k is cos (w k + start), evaluated afresh from k, so the error
    // does not build up along the block.
    const double w = twoPi * (double) relativeFrequency;
    const double m = magnitude;

    for (int k = 0; k < len; ++k)
        dst[k] = (float) (m * std::cos (w * (double) k + start));

    // For example, frequency 0.25 and len 3 from phase 0 give w = pi / 2 and a next phase of 3 pi
    // / 2.
    phase = phaseToFloat (reducePhase (start + w * (double) len));
    return nominal;
}
} // namespace zarn::audio::vec
