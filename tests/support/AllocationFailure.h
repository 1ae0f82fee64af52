#pragma once

// Failed allocations on demand, for tests of what code does when memory runs
// out: the test program's allocation functions are replaced by forwards to the
// real ones that, while a failure is armed, count every request of at least a
// threshold size, on every thread, and fail the chosen one of them: malloc and
// its kin answer null, operator new throws std::bad_alloc. Plug-in modules the
// program loads allocate through these too.
//
// Replaced: malloc, calloc, realloc, aligned_alloc, memalign and
// posix_memalign (the C++ library's operator new calls them); under a
// sanitizer, whose run-time has its own operator new, the operator new
// variants as well. Link this file into a program of its own: it cannot share
// one with another replacement of these functions (support/RealtimeHooks.cpp).

#include <cstddef>

namespace zarn::test::allocation
{
/** The size from which an allocation counts as large. */
constexpr std::size_t largeAllocation = 64 * 1024;

/** From now on, counts the allocations of at least minimumSize bytes and fails
    the nth of them (1 for the first); 0 fails none and only counts. */
void armFailure (long nth, std::size_t minimumSize = largeAllocation) noexcept;

/** Stops counting and failing. */
void disarm() noexcept;

/** Allocations of at least the armed size since armFailure. */
long countedAllocations() noexcept;

/** Whether the armed failure has happened since armFailure. */
bool failureInjected() noexcept;

/** Arms a failure while alive. */
class ScopedFailure
{
public:
    explicit ScopedFailure (long nth, std::size_t minimumSize = largeAllocation) noexcept { armFailure (nth, minimumSize); }
    ~ScopedFailure() { disarm(); }

    ScopedFailure (const ScopedFailure&) = delete;
    ScopedFailure& operator= (const ScopedFailure&) = delete;
};
} // namespace zarn::test::allocation
