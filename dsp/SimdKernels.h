#pragma once

// Shared by the vectorised kernels of the convolution, the direct-form head,
// the real FFT and the late tail: functions marked ZARN_SIMD_CLONES are
// compiled twice and chosen at load time (AVX2/FMA where the CPU has it, plain
// SSE2 otherwise, so the plug-in still runs on any x86-64);
// ZARN_SIMD_CLONES_FUSED also lets the compiler fuse multiply-adds. Every
// load-time clone goes through ZARN_TARGET_CLONES, which compiles the baseline
// only in sanitizer builds: their run-times are not ready yet when the loader
// calls the clones' resolvers (ThreadSanitizer crashes there). Include only
// from source files.

#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZARN_SANITIZED_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define ZARN_SANITIZED_BUILD 1
 #endif
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(ZARN_SANITIZED_BUILD)
 #define ZARN_TARGET_CLONES(...) __attribute__ ((target_clones (__VA_ARGS__)))
 #define ZARN_SIMD_CLONES ZARN_TARGET_CLONES ("arch=x86-64-v3", "default")
 #define ZARN_SIMD_CLONES_FUSED ZARN_TARGET_CLONES ("arch=x86-64-v3", "default") __attribute__ ((optimize ("fp-contract=fast")))
#else
 #define ZARN_TARGET_CLONES(...)
 #define ZARN_SIMD_CLONES
 #define ZARN_SIMD_CLONES_FUSED
#endif

// The vector type below is only passed between inlined helpers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zarn::audio::simd
{
/** Eight floats in one register where the clone has AVX, two otherwise. */
typedef float Vec8 __attribute__ ((vector_size (32)));

// Always inlined: out of line, the two clones would pass 32-byte vectors
// under different conventions.
__attribute__ ((always_inline)) inline Vec8 load8 (const float* p) noexcept
{
    Vec8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

__attribute__ ((always_inline)) inline void store8 (float* p, Vec8 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}
} // namespace zarn::audio::simd
