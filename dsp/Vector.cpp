/*
 * Implements the per-channel primitives: aligned allocation, copies, fills, element-wise real and
 * complex arithmetic, reductions, clamping, conversions and resampling by a factor of two. Each
 * takes plain pointers and a length. The memcpy and memset based ones skip the library call for a
 * non-positive length, and in the loop-based ones the loop simply does not run. Complex values are
 * handled as interleaved pairs of real and imaginary floats.
 */
#include "Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zarn::audio::vec
{
void* allocateBytes (long long bytes)
{
    if (bytes < 1)
        return nullptr;

    // std::aligned_alloc wants a size that is a whole multiple of the alignment, so 100 bytes
    // round up to 128.
    auto rounded = static_cast<std::size_t> ((bytes + (long long) alignment - 1) / (long long) alignment) * alignment;
    // Memory from here is released with vec::free, which hands it to std::free.
    void* p = std::aligned_alloc (alignment, rounded);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}

void free (void* p) noexcept { std::free (p); }

void copy (const float* src, float* dst, int len)         { if (len > 0) std::memcpy (dst, src, (std::size_t) len * sizeof (float)); }
void copy (const double* src, double* dst, int len)       { if (len > 0) std::memcpy (dst, src, (std::size_t) len * sizeof (double)); }
void copy (const complex32* src, complex32* dst, int len) { if (len > 0) std::memcpy (dst, src, (std::size_t) len * sizeof (complex32)); }
// memmove allows the ranges to overlap, which the memcpy used by copy does not.
void move (const float* src, float* dst, int len)         { if (len > 0) std::memmove (dst, src, (std::size_t) len * sizeof (float)); }

void set (float value, float* dst, int len)          { for (int i = 0; i < len; ++i) dst[i] = value; }
void set (double value, double* dst, int len)        { for (int i = 0; i < len; ++i) dst[i] = value; }
void set (complex32 value, complex32* dst, int len)  { for (int i = 0; i < len; ++i) dst[i] = value; }
void zero (float* dst, int len)      { if (len > 0) std::memset (dst, 0, (std::size_t) len * sizeof (float)); }
void zero (double* dst, int len)     { if (len > 0) std::memset (dst, 0, (std::size_t) len * sizeof (double)); }
void zero (complex32* dst, int len)  { for (int i = 0; i < len; ++i) dst[i] = {}; }

void add (const float* src, float* srcDst, int len)           { for (int i = 0; i < len; ++i) srcDst[i] += src[i]; }
void add (const double* src, double* srcDst, int len)         { for (int i = 0; i < len; ++i) srcDst[i] += src[i]; }
void add (const float* a, const float* b, float* dst, int len) { for (int i = 0; i < len; ++i) dst[i] = a[i] + b[i]; }
void sub (const float* src, float* srcDst, int len)           { for (int i = 0; i < len; ++i) srcDst[i] -= src[i]; }
void mul (const float* src, float* srcDst, int len)           { for (int i = 0; i < len; ++i) srcDst[i] *= src[i]; }
void mul (const double* src, double* srcDst, int len)         { for (int i = 0; i < len; ++i) srcDst[i] *= src[i]; }
void mul (const float* a, const float* b, float* dst, int len) { for (int i = 0; i < len; ++i) dst[i] = a[i] * b[i]; }
void div (const float* src, float* srcDst, int len)           { for (int i = 0; i < len; ++i) srcDst[i] /= src[i]; }

void mulC (float c, float* srcDst, int len)
{
    // Exactly 1 returns without touching the data. Exactly 0 zeroes instead of multiplying, so
    // infinities and NaNs become 0 rather than NaN.
    if (c == 1.0f)
        return;

    if (c == 0.0f)
    {
        zero (srcDst, len);
        return;
    }

    for (int i = 0; i < len; ++i)
        srcDst[i] *= c;
}

void mulC (double c, double* srcDst, int len)
{
    // Same rule for double: exactly 1 leaves the data unchanged and exactly 0 writes exact zeros.
    if (c == 1.0)
        return;

    if (c == 0.0)
    {
        zero (srcDst, len);
        return;
    }

    for (int i = 0; i < len; ++i)
        srcDst[i] *= c;
}

void mulC (const float* src, float c, float* dst, int len)
{
    // Same shortcuts as the in-place form; the copy keeps dst equal to src when c is 1.
    if (c == 1.0f)
        copy (src, dst, len);
    else if (c == 0.0f)
        zero (dst, len);
    else
        for (int i = 0; i < len; ++i)
            dst[i] = src[i] * c;
}

void addProductC (const float* src, float c, float* srcDst, int len)
{
    for (int i = 0; i < len; ++i)
        srcDst[i] += src[i] * c;
}

void max (const float* src, int len, float* result)
{
    // Nothing is written for an empty input, so *result keeps whatever it held before.
    if (len < 1)
        return;

    // Seeded with the first element rather than 0, so an all-negative input yields its largest
    // negative value.
    float m = src[0];

    for (int i = 1; i < len; ++i)
        m = std::max (m, src[i]);

    *result = m;
}

float maxAbs (const float* src, int len)
{
    // NaN compares false and so never becomes the maximum; callers that care
    // about NaN check for it separately.
    float m = 0.0f;

    // Starting from 0 makes an empty input return 0.
    for (int i = 0; i < len; ++i)
        m = std::max (m, std::abs (src[i]));

    return m;
}

void thresholdLT (const float* src, float* dst, int len, float level)
{
    // A NaN source compares false and is copied through unchanged.
    for (int i = 0; i < len; ++i)
        dst[i] = src[i] < level ? level : src[i];
}

void thresholdGT (float* srcDst, int len, float level)
{
    // A NaN compares false here too and stays in place.
    for (int i = 0; i < len; ++i)
        srcDst[i] = srcDst[i] > level ? level : srcDst[i];
}

void convert (const float* src, double* dst, int len)  { for (int i = 0; i < len; ++i) dst[i] = (double) src[i]; }
void convert (const double* src, float* dst, int len)  { for (int i = 0; i < len; ++i) dst[i] = (float) src[i]; }

void realToComplex (const float* re, complex32* dst, int len)
{
    for (int i = 0; i < len; ++i)
        dst[i] = { re[i], 0.0f };
}

void phase (const complex32* src, float* dst, int len)
{
    // std::atan2 gives angles in [-pi, pi], with the quadrant taken from both signs.
    for (int i = 0; i < len; ++i)
        dst[i] = std::atan2 (src[i].im, src[i].re);
}

void magnitude (const complex32* src, float* dst, int len)
{
    for (int i = 0; i < len; ++i)
        dst[i] = std::sqrt (src[i].re * src[i].re + src[i].im * src[i].im);
}

// The inverse of magnitude and phase: magnitude 2 with phase pi / 2 gives about (0, 2).
void polarToCart (const float* mag, const float* ph, complex32* dst, int len)
{
    for (int i = 0; i < len; ++i)
        dst[i] = { mag[i] * std::cos (ph[i]), mag[i] * std::sin (ph[i]) };
}

// The complex loops work on the interleaved floats directly so that the
// vectoriser sees plain float arithmetic.
void mul (const complex32* src, complex32* srcDst, int len)
{
    // Passing srcDst as both b and dst works because the three-pointer form reads both parts of an
    // element before storing it.
    mul (src, srcDst, srcDst, len);
}

void mul (const complex32* a, const complex32* b, complex32* dst, int len)
{
    for (int i = 0; i < len; ++i)
    {
        // Both parts go into locals before either store, so dst may be the same array as a or b.
        const float re = a[i].re * b[i].re - a[i].im * b[i].im;
        const float im = a[i].re * b[i].im + a[i].im * b[i].re;
        dst[i].re = re;
        dst[i].im = im;
    }
}

void addProduct (const complex32* a, const complex32* b, complex32* srcDst, int len)
{
    for (int i = 0; i < len; ++i)
    {
        // The product (a.re + i a.im)(b.re + i b.im): (1 + 2i)(3 + 4i) adds -5 to the real part
        // and 10 to the imaginary part.
        const float re = a[i].re * b[i].re - a[i].im * b[i].im;
        const float im = a[i].re * b[i].im + a[i].im * b[i].re;
        srcDst[i].re += re;
        srcDst[i].im += im;
    }
}

void sampleUp (const float* src, int srcLen, float* dst)
{
    for (int i = 0; i < srcLen; ++i)
    {
        // dst must hold 2 * srcLen floats; each odd slot gets a zero.
        dst[2 * i] = src[i];
        dst[2 * i + 1] = 0.0f;
    }
}

void sampleDown (const float* src, int srcLen, float* dst, int phase)
{
    // Counts the source indices reached from phase in steps of 2: srcLen 5 with phase 1 gives (5 -
    // 1 + 1) / 2 = 2, reading src[1] and src[3], while phase 0 gives 3.
    const int n = (srcLen - phase + 1) / 2;

    for (int i = 0; i < n; ++i)
        dst[i] = src[2 * i + phase];
}
} // namespace zarn::audio::vec
