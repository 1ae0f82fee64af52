/*
 * Makes chosen allocations fail. The C allocation functions, and under a sanitizer the operator
 * new variants, ask failsNow before forwarding to the real allocator. armFailure resets the shared
 * state and arms it. From then on each request of at least the threshold size, on any thread, is
 * numbered, and the one whose number matches the armed ordinal answers null or throws
 * std::bad_alloc. disarm stops the numbering, and countedAllocations and failureInjected report
 * what happened. The forwards reach the C library's own entry points or, under a sanitizer, its
 * run-time's interceptors.
 */
#include "support/AllocationFailure.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "support/LibcAllocator.h"

#ifdef ZARN_SANITIZER_RUNTIME
 #include "support/NextDefinition.h"

// The sanitizer's run-time owns the allocator: its entry points, by the names
// it exports them under, so that it keeps seeing every allocation.
extern "C"
{
    void* __interceptor_malloc (std::size_t);
    void* __interceptor_calloc (std::size_t, std::size_t);
    void* __interceptor_realloc (void*, std::size_t);
    void* __interceptor_aligned_alloc (std::size_t, std::size_t);
    void* __interceptor_memalign (std::size_t, std::size_t);
    int __interceptor_posix_memalign (void**, std::size_t, std::size_t);
}

#endif

// The replacements run before the sanitizer's run-time has set itself up (its
// start-up allocates), when an instrumented access would fault: they are not
// instrumented, and their state is plain variables that they read and write
// through the compiler's atomic built-ins.
#define ZARN_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "thread", "undefined")))

namespace
{
// Shared state, written by armFailure and read by failsNow on any thread. armed gates the
// counting, minimum is the threshold size, counted holds the qualifying requests so far, failing
// is the ordinal to fail, and injected tells whether it has failed.
bool armed = false;
std::size_t minimum = zarn::test::allocation::largeAllocation;
long counted = 0, failing = 0;
bool injected = false;

/** Counts an allocation of `size` bytes while armed; true for the one to fail. */
ZARN_UNINSTRUMENTED bool failsNow (std::size_t size) noexcept
{
    // A request made while disarmed, or one below the threshold, is neither counted nor failed.
    // The acquire load pairs with the release store that arms, so the threshold and ordinal set
    // before that store are seen here.
    if (! __atomic_load_n (&armed, __ATOMIC_ACQUIRE) || size < __atomic_load_n (&minimum, __ATOMIC_RELAXED))
        return false;

    // Only the request whose incremented count equals failing fails. With failing 3, the first two
    // pass, the third fails, and the fourth and later ones pass again. With failing 0 the count
    // starts at 1 and never matches, so requests are only counted.
    if (__atomic_add_fetch (&counted, 1, __ATOMIC_SEQ_CST) != __atomic_load_n (&failing, __ATOMIC_SEQ_CST))
        return false;

    __atomic_store_n (&injected, true, __ATOMIC_SEQ_CST);
    return true;
}

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, while 24 & 23 is 16. Zero is excluded
// explicitly.
bool isPowerOfTwo (std::size_t n) noexcept
{
    return n != 0 && (n & (n - 1)) == 0;
}

#ifndef ZARN_SANITIZER_RUNTIME
// Without a sanitizer, requests go to the C library's own entry points, since calling the public
// names would re-enter these replacements.
void* realMalloc (std::size_t size) { return __libc_malloc (size); }
void* realCalloc (std::size_t count, std::size_t size) { return __libc_calloc (count, size); }
void* realRealloc (void* p, std::size_t size) { return __libc_realloc (p, size); }
void* realAlignedAlloc (std::size_t alignment, std::size_t size) { return __libc_memalign (alignment, size); }
void* realMemalign (std::size_t alignment, std::size_t size) { return __libc_memalign (alignment, size); }

int realPosixMemalign (void** result, std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
#else
void* realMalloc (std::size_t size) { return __interceptor_malloc (size); }
void* realCalloc (std::size_t count, std::size_t size) { return __interceptor_calloc (count, size); }
void* realRealloc (void* p, std::size_t size) { return __interceptor_realloc (p, size); }
void* realAlignedAlloc (std::size_t alignment, std::size_t size) { return __interceptor_aligned_alloc (alignment, size); }
void* realMemalign (std::size_t alignment, std::size_t size) { return __interceptor_memalign (alignment, size); }
int realPosixMemalign (void** result, std::size_t alignment, std::size_t size) { return __interceptor_posix_memalign (result, alignment, size); }

using zarn::test::nextDefinition;
using PlainNew = void* (*) (std::size_t);
using AlignedNew = void* (*) (std::size_t, std::align_val_t);

// Cached addresses of the run-time's operator new definitions, null until the first call of each
// looks it up.
std::atomic<void*> nextNew { nullptr }, nextNewArray { nullptr }, nextAlignedNew { nullptr },
    nextAlignedNewArray { nullptr };
#endif
} // namespace

extern "C"
{
ZARN_UNINSTRUMENTED void* malloc (std::size_t size)
{
    return failsNow (size) ? nullptr : realMalloc (size);
}

ZARN_UNINSTRUMENTED void* calloc (std::size_t count, std::size_t size)
{
    // calloc counts the total byte size. A wrapped product, detected by dividing back, is neither
    // counted nor failed and goes straight to the real calloc. Size 0 skips the check.
    const std::size_t bytes = count * size;
    const bool overflows = size != 0 && bytes / size != count;
    return ! overflows && failsNow (bytes) ? nullptr : realCalloc (count, size);
}

ZARN_UNINSTRUMENTED void* realloc (void* p, std::size_t size)
{
    return failsNow (size) ? nullptr : realRealloc (p, size);
}

ZARN_UNINSTRUMENTED void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    return failsNow (size) ? nullptr : realAlignedAlloc (alignment, size);
}

ZARN_UNINSTRUMENTED void* memalign (std::size_t alignment, std::size_t size)
{
    return failsNow (size) ? nullptr : realMemalign (alignment, size);
}

ZARN_UNINSTRUMENTED int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // Invalid alignments, such as 4 where a pointer is 8 bytes, are rejected with EINVAL before
    // counting, so they do not use up the armed ordinal.
    if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
        return EINVAL;

    return failsNow (size) ? ENOMEM : realPosixMemalign (result, alignment, size);
}
}

#ifdef ZARN_SANITIZER_RUNTIME
// The run-time's operator new does not call malloc: each variant fails here
// and forwards to the run-time's own, which its operator delete matches.
void* operator new (std::size_t size)
{
    // Failing here throws, as operator new must, and never reaches the run-time's definition.
    if (failsNow (size))
        throw std::bad_alloc();
    return nextDefinition<PlainNew> (nextNew, "_Znwm") (size);
}

void* operator new[] (std::size_t size)
{
    if (failsNow (size))
        throw std::bad_alloc();
    return nextDefinition<PlainNew> (nextNewArray, "_Znam") (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (failsNow (size))
        throw std::bad_alloc();
    return nextDefinition<AlignedNew> (nextAlignedNew, "_ZnwmSt11align_val_t") (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (failsNow (size))
        throw std::bad_alloc();
    return nextDefinition<AlignedNew> (nextAlignedNewArray, "_ZnamSt11align_val_t") (size, alignment);
}

// The nothrow forms go through the throwing ones, so they share their counting and turn the
// injected bad_alloc into a null result.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new (size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new[] (size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new (size, alignment);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new[] (size, alignment);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
#endif

namespace zarn::test::allocation
{
void armFailure (long nth, std::size_t minimumSize) noexcept
{
    // Disarming first keeps allocations on other threads from seeing a half-written threshold or
    // ordinal. The final release store publishes all of these values together.
    __atomic_store_n (&armed, false, __ATOMIC_SEQ_CST);
    __atomic_store_n (&minimum, minimumSize, __ATOMIC_SEQ_CST);
    __atomic_store_n (&counted, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n (&failing, nth, __ATOMIC_SEQ_CST);
    __atomic_store_n (&injected, false, __ATOMIC_SEQ_CST);
    __atomic_store_n (&armed, true, __ATOMIC_RELEASE);
}

void disarm() noexcept
{
    __atomic_store_n (&armed, false, __ATOMIC_SEQ_CST);
}

long countedAllocations() noexcept
{
    return __atomic_load_n (&counted, __ATOMIC_SEQ_CST);
}

bool failureInjected() noexcept
{
    return __atomic_load_n (&injected, __ATOMIC_SEQ_CST);
}
} // namespace zarn::test::allocation
