/*
 * Counts what a thread does while it is marked as running an audio callback. Allocations,
 * releases, file opens and mutex locks reach replacements that check the thread-local
 * callbackDepth before forwarding to the real definitions. Mutexes locked inside a callback go
 * into a shared lock-free set. A thread outside any callback that holds one of those mutexes has
 * its allocations, releases and opens counted as heavy work instead. Under a sanitizer,
 * allocations are counted through its malloc and free hooks, and the lock functions forward to its
 * interceptors. Tests read the counts with getRealtimeCounts and clear them with
 * resetRealtimeCounts.
 */
#include "support/RealtimeHooks.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/LibcAllocator.h"

#ifdef ZARN_SANITIZER_RUNTIME
// The sanitizer's run-time owns the allocator and intercepts the lock
// functions: allocations are counted through its hooks, and the lock
// replacements forward to its interceptors, the next definitions after this
// program, so that it still sees every lock.
 #include "support/NextDefinition.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
#else
// The lock functions' own definitions, reached by name so that the
// replacements below can forward to them.
extern "C"
{
    // The .symver directives below bind these names to the thread library's own lock entries, so
    // forwarding to them never re-enters the replacements of pthread_mutex_lock and
    // pthread_mutex_unlock.
    int zarnRealMutexLock (pthread_mutex_t*);
    int zarnRealMutexTrylock (pthread_mutex_t*);
    int zarnRealMutexUnlock (pthread_mutex_t*);
}

__asm__ (".symver zarnRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver zarnRealMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver zarnRealMutexUnlock, __pthread_mutex_unlock@GLIBC_2.2.5");
#endif

// fopen forwards to this library entry, since calling fopen would re-enter the replacement.
extern "C" FILE* _IO_fopen (const char*, const char*);

namespace
{
thread_local int callbackDepth = 0;      // > 0 inside ScopedAudioCallback
thread_local int audioLocksHeld = 0;     // other threads: callback mutexes held now

std::atomic<long> allocations { 0 }, releases { 0 }, fileOpens { 0 }, lockAcquisitions { 0 },
    contendedLocks { 0 }, heavyWork { 0 }, audioLocksElsewhere { 0 };

// The mutexes a callback has locked: a small lock-free set.
constexpr int maxAudioMutexes = 64;
// Slots fill from the front and are only cleared all together, so the first null slot ends the
// set. Once all 64 slots hold a mutex, further mutexes are not remembered.
std::atomic<void*> audioMutexes[maxAudioMutexes] {};

// Every counted event passes through one of these two: a debugger breakpoint
// on them shows where a test's count comes from.
__attribute__ ((noinline)) void heavyWorkSeen() noexcept
{
    heavyWork.fetch_add (1, std::memory_order_relaxed);
    asm volatile ("");
}

__attribute__ ((noinline)) void audioThreadEventSeen (std::atomic<long>& counter) noexcept
{
    counter.fetch_add (1, std::memory_order_relaxed);
    asm volatile ("");
}

bool isAudioMutex (void* m) noexcept
{
    for (auto& slot : audioMutexes)
    {
        void* v = slot.load (std::memory_order_acquire);
        if (v == m)
            return true;
        if (v == nullptr)
            return false;
    }
    return false;
}

// Each slot either already holds m, is claimed from null by compare-exchange, or holds another
// mutex and is passed over. Losing a race to another thread storing the same m also ends the
// search. With slots A and null, remembering B skips A and claims the second slot.
void rememberAudioMutex (void* m) noexcept
{
    for (auto& slot : audioMutexes)
    {
        void* expected = nullptr;
        if (slot.load (std::memory_order_acquire) == m)
            return;
        if (slot.compare_exchange_strong (expected, m) || expected == m)
            return;
    }
}

// Inside a callback every allocation counts. Outside one, an allocation counts as heavy work only
// on a thread that holds a mutex a callback has locked; otherwise nothing is counted.
void countAllocation() noexcept
{
    if (callbackDepth > 0)
        audioThreadEventSeen (allocations);
    else if (audioLocksHeld > 0)
        heavyWorkSeen();
}

void countRelease (void* p) noexcept
{
    // free (nullptr) releases nothing and is not counted.
    if (p == nullptr)
        return;
    if (callbackDepth > 0)
        audioThreadEventSeen (releases);
    else if (audioLocksHeld > 0)
        heavyWorkSeen();
}

void countFileOpen() noexcept
{
    if (callbackDepth > 0)
        audioThreadEventSeen (fileOpens);
    else if (audioLocksHeld > 0)
        heavyWorkSeen();
}

int openFile (int dirfd, const char* path, int flags, va_list args)
{
    mode_t mode = 0;
    // The mode argument exists only when O_CREAT or O_TMPFILE is given. O_TMPFILE is compared
    // whole because it includes the directory flag's bits, so a plain mask would also match
    // O_DIRECTORY alone.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        mode = (mode_t) va_arg (args, int);
    countFileOpen();
    // The system call is made directly, since the library's open would come back here. It returns
    // -1 with errno set on failure.
    return (int) syscall (SYS_openat, dirfd, path, flags, mode);
}

#ifdef ZARN_SANITIZER_RUNTIME
void countMalloc (const volatile void*, std::size_t) { countAllocation(); }
void countFree (const volatile void* p) { countRelease (const_cast<void*> (p)); }

[[maybe_unused]] const int allocationHooks = __sanitizer_install_malloc_and_free_hooks (countMalloc, countFree);

using zarn::test::nextDefinition;

std::atomic<void*> nextLock { nullptr }, nextTrylock { nullptr }, nextUnlock { nullptr };
using MutexFunction = int (*) (pthread_mutex_t*);

// Under a sanitizer, the real lock functions are the next definitions, its interceptors, each
// looked up on first use.
int zarnRealMutexLock (pthread_mutex_t* m) { return nextDefinition<MutexFunction> (nextLock, "pthread_mutex_lock") (m); }
int zarnRealMutexTrylock (pthread_mutex_t* m) { return nextDefinition<MutexFunction> (nextTrylock, "pthread_mutex_trylock") (m); }
int zarnRealMutexUnlock (pthread_mutex_t* m) { return nextDefinition<MutexFunction> (nextUnlock, "pthread_mutex_unlock") (m); }

 #ifdef ZARN_THREAD_SANITIZER
std::atomic<void*> nextAlignedAlloc { nullptr }, nextMemalign { nullptr }, nextPosixMemalign { nullptr };
using AlignedFunction = void* (*) (std::size_t, std::size_t);
using PosixMemalignFunction = int (*) (void**, std::size_t, std::size_t);

// Looked up at start-up rather than on first use, which may lie inside a
// callback and would count the lookup's own work.
[[maybe_unused]] const bool alignedFunctionsFound = nextDefinition<AlignedFunction> (nextAlignedAlloc, "aligned_alloc") != nullptr
                                                    && nextDefinition<AlignedFunction> (nextMemalign, "memalign") != nullptr
                                                    && nextDefinition<PosixMemalignFunction> (nextPosixMemalign, "posix_memalign") != nullptr;
 #endif
#endif
} // namespace

#ifdef ZARN_THREAD_SANITIZER
// ThreadSanitizer's run-time calls the allocation hooks for none of these:
// they are counted on their way to its interceptors.
extern "C"
{
void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return nextDefinition<AlignedFunction> (nextAlignedAlloc, "aligned_alloc") (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return nextDefinition<AlignedFunction> (nextMemalign, "memalign") (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    return nextDefinition<PosixMemalignFunction> (nextPosixMemalign, "posix_memalign") (result, alignment, size);
}
}
#endif

extern "C"
{
#ifndef ZARN_SANITIZER_RUNTIME
// Each request is counted before the C library serves it, including requests that then fail.
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    // On failure, *result is left untouched and ENOMEM is returned, since posix_memalign reports
    // errors by its return value.
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p)
{
    countRelease (p);
    __libc_free (p);
}
#endif

// open, open64 and openat differ only in the directory they pass. Each hands its variable
// arguments to openFile, which reads the optional mode.
int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const int fd = openFile (AT_FDCWD, path, flags, args);
    va_end (args);
    return fd;
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const int fd = openFile (AT_FDCWD, path, flags, args);
    va_end (args);
    return fd;
}

int openat (int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const int fd = openFile (dirfd, path, flags, args);
    va_end (args);
    return fd;
}

FILE* fopen (const char* path, const char* mode)
{
    countFileOpen();
    return _IO_fopen (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    countFileOpen();
    return _IO_fopen (path, mode);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Inside a callback every lock is counted and its mutex remembered. A try comes first: when it
    // fails, the lock is counted as contended before blocking.
    if (callbackDepth > 0)
    {
        lockAcquisitions.fetch_add (1, std::memory_order_relaxed);
        rememberAudioMutex (m);

        if (zarnRealMutexTrylock (m) == 0)
            return 0;

        contendedLocks.fetch_add (1, std::memory_order_relaxed);
        return zarnRealMutexLock (m);
    }

    const int result = zarnRealMutexLock (m);

    // Outside a callback, holding a mutex a callback has used raises this thread's held count. Its
    // allocations, releases and opens then count as heavy work until it unlocks.
    if (result == 0 && isAudioMutex (m))
    {
        ++audioLocksHeld;
        audioLocksElsewhere.fetch_add (1, std::memory_order_relaxed);
    }

    return result;
}

int pthread_mutex_unlock (pthread_mutex_t* m)
{
    // The count drops before the real unlock, and only outside a callback, matching where
    // pthread_mutex_lock raised it.
    if (callbackDepth == 0 && audioLocksHeld > 0 && isAudioMutex (m))
        --audioLocksHeld;

    return zarnRealMutexUnlock (m);
}
}

namespace zarn::audio::test
{
// callbackDepth is per thread, so only the constructing thread is marked. Nested scopes keep it
// marked until the outermost one ends.
ScopedAudioCallback::ScopedAudioCallback() noexcept { ++callbackDepth; }
ScopedAudioCallback::~ScopedAudioCallback() { --callbackDepth; }

RealtimeCounts getRealtimeCounts() noexcept
{
    RealtimeCounts c;
    c.allocations = allocations.load();
    c.releases = releases.load();
    c.fileOpens = fileOpens.load();
    c.lockAcquisitions = lockAcquisitions.load();
    c.contendedLocks = contendedLocks.load();
    c.heavyWorkUnderAudioLocks = heavyWork.load();
    c.audioLocksElsewhere = audioLocksElsewhere.load();
    return c;
}

void resetRealtimeCounts() noexcept
{
    allocations = 0;
    releases = 0;
    fileOpens = 0;
    lockAcquisitions = 0;
    contendedLocks = 0;
    heavyWork = 0;
    audioLocksElsewhere = 0;

    // Clearing the set forgets the mutexes that earlier callbacks locked. The per-thread held
    // counts are left as they are.
    for (auto& slot : audioMutexes)
        slot.store (nullptr);
}
} // namespace zarn::audio::test
