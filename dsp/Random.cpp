#include "Random.h"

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
    return scramble (base + k * weylStep);
}

double reducePhase (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;

    if (p < 0.0 || p >= twoPi)
    {
        p = std::fmod (p, twoPi);

        if (p < 0.0)
            p += twoPi;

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

    seed = base + (std::uint32_t) len * weylStep;
}

void randGauss (float* dst, int len, float stdDev, unsigned& seed) noexcept
{
    if (len < 1)
        return;

    const std::uint32_t base = seed;
    const int pairs = (len + 1) / 2;

    for (int p = 0; p < pairs; ++p)
    {
        const std::uint32_t k = 2u * (std::uint32_t) p;
        // u1 in (0, 1) from 24 bits: never 0, so the logarithm stays finite (at most 5.9 sigma).
        const float u1 = ((float) (drawAt (base, k + 1u) >> 8) + 0.5f) * (1.0f / 16777216.0f);
        const float angle = (float) (drawAt (base, k + 2u) >> 8) * (6.2831853f / 16777216.0f);
        const float radius = stdDev * std::sqrt (-2.0f * std::log (u1));
        const float sine = std::sin (angle);
        const float cosine = std::cos (angle);

        dst[2 * p] = radius * cosine;

        if (2 * p + 1 < len)
            dst[2 * p + 1] = radius * sine;
    }

    seed = base + 2u * (std::uint32_t) pairs * weylStep;
}

bool tone (float* dst, int len, float magnitude, float relativeFrequency, float& phase) noexcept
{
    const double start = reducePhase (phase);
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

    const double w = twoPi * (double) relativeFrequency;
    const double m = magnitude;

    for (int k = 0; k < len; ++k)
        dst[k] = (float) (m * std::cos (w * (double) k + start));

    phase = phaseToFloat (reducePhase (start + w * (double) len));
    return nominal;
}
} // namespace zarn::audio::vec
