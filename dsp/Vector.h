#pragma once

// Per-channel vector primitives: the numeric layer under every signal-processing
// class. Plain loops written for the compiler's vectoriser; each operation works
// on one channel of `len` elements and does nothing for a length below 1.
//
// Conventions callers rely on:
// - allocate() is 64-byte aligned, uninitialised and null for a length below 1;
// - mulC() by exactly 0 writes exact zeros, also over infinities and NaNs, and
//   by exactly 1 leaves the data untouched;
// - max() is the signed maximum and writes nothing for a length below 1;
// - double to float conversion rounds to nearest.
// All functions are thread-safe (they touch only their arguments).

#include <cstddef>
#include <type_traits>

namespace zarn::audio
{
/** One single-precision complex value: real part, then imaginary part
    (the layout of fftwf_complex). */
struct complex32
{
    float re = 0.0f;
    float im = 0.0f;
};

/** One double-precision complex value. */
struct complex64
{
    double re = 0.0;
    double im = 0.0;
};

static_assert (sizeof (complex32) == 2 * sizeof (float), "complex32 must be two packed floats");
static_assert (std::is_standard_layout_v<complex32>, "complex32 must be standard layout");

namespace vec
{
constexpr std::size_t alignment = 64;

/** 64-byte aligned, uninitialised bytes; null for a size below 1. */
void* allocateBytes (long long bytes);
void free (void* p) noexcept;

template <typename T>
T* allocate (int len)
{
    return len < 1 ? nullptr : static_cast<T*> (allocateBytes (static_cast<long long> (len) * (long long) sizeof (T)));
}

// Copies and fills
void copy (const float* src, float* dst, int len);
void copy (const double* src, double* dst, int len);
void copy (const complex32* src, complex32* dst, int len);
void move (const float* src, float* dst, int len); // ranges may overlap
void set (float value, float* dst, int len);
void set (double value, double* dst, int len);
void set (complex32 value, complex32* dst, int len);
void zero (float* dst, int len);
void zero (double* dst, int len);
void zero (complex32* dst, int len);

// Element-wise arithmetic, in place on srcDst
void add (const float* src, float* srcDst, int len);                // srcDst += src
void add (const double* src, double* srcDst, int len);
void add (const float* a, const float* b, float* dst, int len);     // dst = a + b
void sub (const float* src, float* srcDst, int len);                // srcDst -= src
void mul (const float* src, float* srcDst, int len);                // srcDst *= src
void mul (const double* src, double* srcDst, int len);
void mul (const float* a, const float* b, float* dst, int len);     // dst = a * b
void div (const float* src, float* srcDst, int len);                // srcDst /= src (IEEE)
void mulC (float c, float* srcDst, int len);                        // srcDst *= c
void mulC (double c, double* srcDst, int len);
void mulC (const float* src, float c, float* dst, int len);         // dst = src * c
void addProductC (const float* src, float c, float* srcDst, int len); // srcDst += src * c

// Reductions and clamping
void max (const float* src, int len, float* result);               // signed maximum
float maxAbs (const float* src, int len);                           // largest magnitude, 0 for len < 1
void thresholdLT (const float* src, float* dst, int len, float level); // dst = max (src, level)
void thresholdGT (float* srcDst, int len, float level);             // srcDst = min (srcDst, level)

// Conversions
void convert (const float* src, double* dst, int len);
void convert (const double* src, float* dst, int len);              // round to nearest

// Complex
void realToComplex (const float* re, complex32* dst, int len);      // imaginary parts 0
void phase (const complex32* src, float* dst, int len);             // atan2 (im, re)
void magnitude (const complex32* src, float* dst, int len);
void polarToCart (const float* mag, const float* phase, complex32* dst, int len);
void mul (const complex32* src, complex32* srcDst, int len);        // srcDst *= src
void mul (const complex32* a, const complex32* b, complex32* dst, int len);
void addProduct (const complex32* a, const complex32* b, complex32* srcDst, int len); // srcDst += a * b

// Sample-rate change by two
void sampleUp (const float* src, int srcLen, float* dst);           // dst[2k] = src[k], dst[2k+1] = 0
void sampleDown (const float* src, int srcLen, float* dst, int phase); // dst[k] = src[2k + phase]
} // namespace vec
} // namespace zarn::audio
