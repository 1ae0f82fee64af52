#include "RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>

namespace zarn::audio::vec
{
namespace
{
    constexpr int maxOrder = 30;

    // Plans indexed by log2 of the length. An entry, once published, is never
    // changed or freed, so readers need no lock.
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

    forwardPlan = fftwf_plan_dft_r2c_1d (n, time, freq, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (n, freq, time, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

    fftwf_free (time);
    fftwf_free (freq);

    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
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
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan),
                           const_cast<float*> (input), // r2c does not write its input
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverseDestroyingInput (complex32* spectrum, float* output) const noexcept
{
    assert (isAligned (spectrum) && isAligned (output));
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan),
                           reinterpret_cast<fftwf_complex*> (spectrum), output);
}

void warmFftPlans()
{
    for (int n = 4; n <= (1 << 17); n *= 2)
        RealFft::get (n);
}
} // namespace zarn::audio::vec
