#include "RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "SimdKernels.h"

namespace zarn::audio::vec
{
namespace
{
    constexpr int maxOrder = 30;

    // Plans indexed by log2 of the length. An entry, once published, is
    // changed or freed only by releaseFftPlans, once nothing uses it, so
    // readers need no lock.
    std::array<std::atomic<RealFft*>, maxOrder + 1> plans {};

    // FFTW's planner is not thread-safe: every plan is made under this lock.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    int orderOf (int n) noexcept
    {
        if (n < 2 || (n & (n - 1)) != 0)
            return -1;

        int order = 0;
        while ((1 << order) < n)
            ++order;

        return order <= maxOrder ? order : -1;
    }

    [[maybe_unused]] bool isAligned (const void* p) noexcept
    {
        return (reinterpret_cast<std::uintptr_t> (p) % vec::alignment) == 0;
    }

    // Lengths from which the split transform is used.
    constexpr int splitFrom = 64;

    using simd::Vec8;
    using simd::load8;
    using simd::store8;
    typedef int Int8 __attribute__ ((vector_size (32)));

    /** The split step shared by both directions, on m = n/2 interleaved
        complex values in place: for every pair of bins p and q = m - p with
        0 < p < m/2 (and p = m/2 once),
            P = s (a[p] + conj a[q]),  Q = t[p] (a[p] - conj a[q]),
            a[p] = P + Q,  a[q] = conj (P - Q),
        where t[p] is given as (re, re) and (-im, im) pairs. Forward: s = 1/2,
        t = -i/2 W^p separates the spectra of the even and the odd samples.
        Inverse: s = 1, t = i conj (W^p) merges them again (scaled by 2). */
    ZARN_SIMD_CLONES
    void splitStep (float* a, int m, float s, const float* tRe, const float* tIm) noexcept
    {
        const int quarter = m / 2;
        const Vec8 conjugate = { 1, -1, 1, -1, 1, -1, 1, -1 };
        const Vec8 half = { s, s, s, s, s, s, s, s };
        const Int8 reverse = { 6, 7, 4, 5, 2, 3, 0, 1 };
        const Int8 swapPairs = { 1, 0, 3, 2, 5, 4, 7, 6 };

        int p = 1;

        // Four bins from the front and their four partners from the back at a time.
        for (; p + 3 < quarter; p += 4)
        {
            float* front = a + 2 * p;
            float* back = a + 2 * (m - p - 3);

            const Vec8 x = load8 (front);
            const Vec8 y = __builtin_shuffle (load8 (back), reverse) * conjugate;
            const Vec8 P = half * (x + y);
            const Vec8 G = x - y;
            const Vec8 Q = load8 (tRe + 2 * p) * G + load8 (tIm + 2 * p) * __builtin_shuffle (G, swapPairs);

            const Vec8 frontResult = P + Q;
            const Vec8 backResult = __builtin_shuffle ((P - Q) * conjugate, reverse);
            store8 (front, frontResult);
            store8 (back, backResult);
        }

        for (; p <= quarter; ++p)
        {
            const int q = m - p;
            const float xr = a[2 * p], xi = a[2 * p + 1];
            const float yr = a[2 * q], yi = -a[2 * q + 1];
            const float Pr = s * (xr + yr), Pi = s * (xi + yi);
            const float Gr = xr - yr, Gi = xi - yi;
            const float Qr = tRe[2 * p] * Gr + tIm[2 * p] * Gi;
            const float Qi = tRe[2 * p + 1] * Gi + tIm[2 * p + 1] * Gr;

            a[2 * p] = Pr + Qr;
            a[2 * p + 1] = Pi + Qi;
            a[2 * q] = Pr - Qr;
            a[2 * q + 1] = -(Pi - Qi);
        }
    }

    typedef int Int8x __attribute__ ((vector_size (32)));

    /** The split step of splitStep between an interleaved spectrum of m
        complex values and a split one (real parts and imaginary parts in two
        arrays), in split arithmetic: eight bins from the front and their eight
        partners from the back at a time, with no shuffle but the reversal of
        the back bins and the (de)interleaving of the interleaved side. The
        twiddles t[p] come split too. Forward (toSplit): from `a` into re/im;
        inverse: from re/im into `a`. Bins 1 .. m - 1 are written. */
    template <bool toSplit>
    __attribute__ ((always_inline)) inline void splitStepSplit (float* a, float* re, float* im, int m, float s,
                                                                const float* tr, const float* ti) noexcept
    {
        const int quarter = m / 2;
        const Vec8 half = { s, s, s, s, s, s, s, s };
        const Int8x reverse = { 7, 6, 5, 4, 3, 2, 1, 0 };
        const Int8x evens = { 0, 2, 4, 6, 8, 10, 12, 14 };
        const Int8x odds = { 1, 3, 5, 7, 9, 11, 13, 15 };
        const Int8x low = { 0, 8, 1, 9, 2, 10, 3, 11 };
        const Int8x high = { 4, 12, 5, 13, 6, 14, 7, 15 };

        int p = 1;

        for (; p + 7 < quarter; p += 8)
        {
            const int q = m - p - 7; // the first of the eight back bins
            Vec8 xr, xi, yr, yi;

            if constexpr (toSplit)
            {
                const Vec8 f0 = load8 (a + 2 * p), f1 = load8 (a + 2 * p + 8);
                const Vec8 b0 = load8 (a + 2 * q), b1 = load8 (a + 2 * q + 8);
                xr = __builtin_shuffle (f0, f1, evens);
                xi = __builtin_shuffle (f0, f1, odds);
                yr = __builtin_shuffle (__builtin_shuffle (b0, b1, evens), reverse);
                yi = __builtin_shuffle (__builtin_shuffle (b0, b1, odds), reverse);
            }
            else
            {
                xr = load8 (re + p);
                xi = load8 (im + p);
                yr = __builtin_shuffle (load8 (re + q), reverse);
                yi = __builtin_shuffle (load8 (im + q), reverse);
            }

            const Vec8 Pr = half * (xr + yr), Pi = half * (xi - yi);
            const Vec8 Gr = xr - yr, Gi = xi + yi;
            const Vec8 wr = load8 (tr + p), wi = load8 (ti + p);
            const Vec8 Qr = wr * Gr - wi * Gi, Qi = wr * Gi + wi * Gr;

            const Vec8 frontRe = Pr + Qr, frontIm = Pi + Qi;
            const Vec8 backRe = __builtin_shuffle (Pr - Qr, reverse), backIm = __builtin_shuffle (Qi - Pi, reverse);

            if constexpr (toSplit)
            {
                store8 (re + p, frontRe);
                store8 (im + p, frontIm);
                store8 (re + q, backRe);
                store8 (im + q, backIm);
            }
            else
            {
                store8 (a + 2 * p, __builtin_shuffle (frontRe, frontIm, low));
                store8 (a + 2 * p + 8, __builtin_shuffle (frontRe, frontIm, high));
                store8 (a + 2 * q, __builtin_shuffle (backRe, backIm, low));
                store8 (a + 2 * q + 8, __builtin_shuffle (backRe, backIm, high));
            }
        }

        for (; p <= quarter; ++p)
        {
            const int q = m - p;
            const float xr = toSplit ? a[2 * p] : re[p], xi = toSplit ? a[2 * p + 1] : im[p];
            const float yr = toSplit ? a[2 * q] : re[q], yi = toSplit ? a[2 * q + 1] : im[q];
            const float Pr = s * (xr + yr), Pi = s * (xi - yi);
            const float Gr = xr - yr, Gi = xi + yi;
            const float Qr = tr[p] * Gr - ti[p] * Gi, Qi = tr[p] * Gi + ti[p] * Gr;

            if constexpr (toSplit)
            {
                re[p] = Pr + Qr;
                im[p] = Pi + Qi;
                re[q] = Pr - Qr;
                im[q] = Qi - Pi;
            }
            else
            {
                a[2 * p] = Pr + Qr;
                a[2 * p + 1] = Pi + Qi;
                a[2 * q] = Pr - Qr;
                a[2 * q + 1] = Qi - Pi;
            }
        }
    }

    ZARN_SIMD_CLONES
    void splitStepToSplit (const float* a, int m, float s, const float* tr, const float* ti, float* re, float* im) noexcept
    {
        splitStepSplit<true> (const_cast<float*> (a), re, im, m, s, tr, ti);
    }

    ZARN_SIMD_CLONES
    void splitStepFromSplit (const float* re, const float* im, int m, float s, const float* tr, const float* ti, float* a) noexcept
    {
        splitStepSplit<false> (a, const_cast<float*> (re), const_cast<float*> (im), m, s, tr, ti);
    }
} // namespace

RealFft::RealFft (int n) : size (n)
{
    // Plan on aligned scratch arrays; FFTW_ESTIMATE never touches their contents,
    // and the plans are later executed on other aligned arrays.
    auto* time = fftwf_alloc_real ((std::size_t) n);
    auto* freq = fftwf_alloc_complex ((std::size_t) n / 2 + 1);

    if (time == nullptr || freq == nullptr)
    {
        fftwf_free (time);
        fftwf_free (freq);
        throw std::bad_alloc();
    }

    split = n >= splitFrom;

    if (split)
    {
        auto* halfTime = reinterpret_cast<fftwf_complex*> (time);
        forwardPlan = fftwf_plan_dft_1d (n / 2, halfTime, freq, FFTW_FORWARD, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_1d (n / 2, freq, halfTime, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

        // Twiddles of bins 0 .. n/4, computed in double precision; also split
        // (real parts, then imaginary parts, each padded by 8).
        const int count = n / 4 + 1;

        try
        {
            forwardTwiddles = vec::allocate<float> (4 * count);
            inverseTwiddles = vec::allocate<float> (4 * count);
            splitTwiddles = vec::allocate<float> (4 * (count + 8));
        }
        catch (...)
        {
            // No destructor runs for a transform that is not constructed.
            fftwf_free (time);
            fftwf_free (freq);
            destroy();
            throw;
        }

        vec::zero (splitTwiddles, 4 * (count + 8));

        for (int p = 0; p < count; ++p)
        {
            const double theta = 2.0 * 3.141592653589793 * (double) p / (double) n;
            const double c = std::cos (theta), sn = std::sin (theta);
            // u = -i/2 W^p with W^p = cos - i sin: u = -sin/2 - i cos/2.
            const auto ur = (float) (-0.5 * sn), ui = (float) (-0.5 * c);
            // v = i conj (W^p) = -sin + i cos.
            const auto vr = (float) -sn, vi = (float) c;

            float* f = forwardTwiddles;
            float* b = inverseTwiddles;
            f[2 * p] = f[2 * p + 1] = ur;
            f[2 * count + 2 * p] = -ui;
            f[2 * count + 2 * p + 1] = ui;
            b[2 * p] = b[2 * p + 1] = vr;
            b[2 * count + 2 * p] = -vi;
            b[2 * count + 2 * p + 1] = vi;

            float* t = splitTwiddles;
            const int stride = count + 8;
            t[p] = ur;
            t[stride + p] = ui;
            t[2 * stride + p] = vr;
            t[3 * stride + p] = vi;
        }
    }
    else
    {
        forwardPlan = fftwf_plan_dft_r2c_1d (n, time, freq, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (n, freq, time, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    fftwf_free (time);
    fftwf_free (freq);

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        destroy();
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    destroy();
}

void RealFft::destroy() noexcept
{
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));

    vec::free (forwardTwiddles);
    vec::free (inverseTwiddles);
    vec::free (splitTwiddles);
    forwardPlan = inversePlan = nullptr;
    forwardTwiddles = inverseTwiddles = splitTwiddles = nullptr;
}

const RealFft& RealFft::get (int n)
{
    const int order = orderOf (n);
    assert (order >= 1);

    if (order < 1)
        throw std::bad_alloc();

    if (auto* existing = plans[(std::size_t) order].load (std::memory_order_acquire))
        return *existing;

    std::lock_guard<std::mutex> guard (plannerLock());

    if (auto* existing = plans[(std::size_t) order].load (std::memory_order_acquire))
        return *existing;

    auto* created = new RealFft (n);
    plans[(std::size_t) order].store (created, std::memory_order_release);
    return *created;
}

const RealFft* RealFft::find (int n) noexcept
{
    const int order = orderOf (n);
    return order < 1 ? nullptr : plans[(std::size_t) order].load (std::memory_order_acquire);
}

void RealFft::forward (const float* input, complex32* spectrum) const noexcept
{
    assert (isAligned (input) && isAligned (spectrum));

    if (split)
    {
        // The samples as n/2 complex values (even samples real, odd ones
        // imaginary), transformed, then split into the real signal's spectrum.
        fftwf_execute_dft (static_cast<fftwf_plan> (forwardPlan),
                           reinterpret_cast<fftwf_complex*> (const_cast<float*> (input)), // not written
                           reinterpret_cast<fftwf_complex*> (spectrum));

        const int m = size / 2;
        const int count = size / 4 + 1;
        float* a = reinterpret_cast<float*> (spectrum);
        const float r = a[0], i = a[1];
        splitStep (a, m, 0.5f, forwardTwiddles, forwardTwiddles + 2 * count);
        a[0] = r + i;
        a[1] = 0.0f;
        a[2 * m] = r - i;
        a[2 * m + 1] = 0.0f;
        return;
    }

    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan),
                           const_cast<float*> (input), // r2c does not write its input
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverseDestroyingInput (complex32* spectrum, float* output) const noexcept
{
    assert (isAligned (spectrum) && isAligned (output));

    if (split)
    {
        // Merge the bins into the spectrum of n/2 complex values (doubled, so
        // that the unscaled complex inverse gives n times the samples).
        const int m = size / 2;
        const int count = size / 4 + 1;
        float* a = reinterpret_cast<float*> (spectrum);
        const float first = a[0], last = a[2 * m];
        splitStep (a, m, 1.0f, inverseTwiddles, inverseTwiddles + 2 * count);
        a[0] = first + last;
        a[1] = first - last;

        fftwf_execute_dft (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum),
                           reinterpret_cast<fftwf_complex*> (output));
        return;
    }

    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan),
                           reinterpret_cast<fftwf_complex*> (spectrum), output);
}

void RealFft::forward (const float* input, float* scratch, float* re, float* im) const noexcept
{
    assert (isAligned (input) && isAligned (scratch));

    if (split)
    {
        fftwf_execute_dft (static_cast<fftwf_plan> (forwardPlan),
                           reinterpret_cast<fftwf_complex*> (const_cast<float*> (input)), // not written
                           reinterpret_cast<fftwf_complex*> (scratch));

        const int m = size / 2;
        const int stride = size / 4 + 9;
        splitStepToSplit (scratch, m, 0.5f, splitTwiddles, splitTwiddles + stride, re, im);
        re[0] = scratch[0] + scratch[1];
        im[0] = 0.0f;
        re[m] = scratch[0] - scratch[1];
        im[m] = 0.0f;
        return;
    }

    forward (input, reinterpret_cast<complex32*> (scratch));
    for (int k = 0; k <= size / 2; ++k)
    {
        re[k] = scratch[2 * k];
        im[k] = scratch[2 * k + 1];
    }
}

void RealFft::inverse (const float* re, const float* im, float* scratch, float* output) const noexcept
{
    assert (isAligned (scratch) && isAligned (output));

    if (split)
    {
        const int m = size / 2;
        const int stride = size / 4 + 9;
        splitStepFromSplit (re, im, m, 1.0f, splitTwiddles + 2 * stride, splitTwiddles + 3 * stride, scratch);
        scratch[0] = re[0] + re[m];
        scratch[1] = re[0] - re[m];

        fftwf_execute_dft (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (scratch),
                           reinterpret_cast<fftwf_complex*> (output));
        return;
    }

    for (int k = 0; k <= size / 2; ++k)
    {
        scratch[2 * k] = re[k];
        scratch[2 * k + 1] = im[k];
    }

    inverseDestroyingInput (reinterpret_cast<complex32*> (scratch), output);
}

void warmFftPlans()
{
    for (int n = 4; n <= (1 << 17); n *= 2)
        RealFft::get (n);
}

void releaseFftPlans() noexcept
{
    std::lock_guard<std::mutex> guard (plannerLock());

    for (auto& slot : plans)
        delete slot.exchange (nullptr, std::memory_order_acq_rel);

   #if ZARN_FFTW_STATIC
    // The transform library is linked into this module alone: its planner,
    // its wisdom and its twiddle tables are ours to free. (A shared copy may
    // serve the host too, and is left alone.)
    fftwf_cleanup();
   #endif
}
} // namespace zarn::audio::vec
