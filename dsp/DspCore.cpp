/*
 * Provides the process-wide one-time set-up, a mutex-guarded count of live SharedUse objects, and
 * control of the calling thread's flush-to-zero modes through the SSE control register. The count
 * lets the static destructor below release the shared transform set-ups only while no SharedUse
 * exists. Without that register, the mode functions do nothing.
 */
#include "DspCore.h"

#include "RealFft.h"

#include <atomic>
#include <mutex>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define ZARN_HAS_MXCSR 1
#else
 #define ZARN_HAS_MXCSR 0
#endif

namespace zarn::audio
{
namespace
{
    std::once_flag initFlag;
    std::atomic<bool> initialized { false };

    // Constant-initialised and never destroyed (trivial destructors): usable
    // by the static destructors of any source, in any order.
    std::mutex useLock;
    int numUses = 0;

    /** The shared transform set-ups, as the module goes (see the header). */
    struct ReleaseTransformsAtModuleEnd
    {
        ~ReleaseTransformsAtModuleEnd() { DspCore::releaseIfUnused (&vec::releaseFftPlans); }
    } releaseTransformsAtModuleEnd;

    constexpr unsigned int flushToZeroBit = 0x8000;      // MXCSR FTZ
    constexpr unsigned int denormalsAreZeroBit = 0x0040; // MXCSR DAZ
} // namespace

void DspCore::initialize()
{
    // Concurrent first callers wait until warmFftPlans returns. initialized is set only after it
    // returns, so isInitialized never reports plans that are still being built.
    std::call_once (initFlag, []
    {
        vec::warmFftPlans();
        initialized = true;
    });
}

bool DspCore::isInitialized() noexcept { return initialized; }

DspCore::SharedUse::SharedUse() noexcept
{
    const std::lock_guard<std::mutex> guard (useLock);
    ++numUses;
}

DspCore::SharedUse::~SharedUse()
{
    const std::lock_guard<std::mutex> guard (useLock);
    --numUses;
}

bool DspCore::releaseIfUnused (void (*release)() noexcept)
{
    // The lock is held across release, so no SharedUse can begin until release returns. release
    // must not create a SharedUse or call getNumSharedUses, because std::mutex is not recursive.
    const std::lock_guard<std::mutex> guard (useLock);

    if (numUses > 0)
        return false;

    release();
    return true;
}

int DspCore::getNumSharedUses() noexcept
{
    const std::lock_guard<std::mutex> guard (useLock);
    return numUses;
}

void DspCore::setFlushDenormals (bool shouldFlush) noexcept
{
#if ZARN_HAS_MXCSR
    auto mode = _mm_getcsr();
    mode = shouldFlush ? (mode | flushToZeroBit | denormalsAreZeroBit)
                       : (mode & ~(flushToZeroBit | denormalsAreZeroBit));
    _mm_setcsr (mode);
#else
    (void) shouldFlush;
#endif
}

ScopedFlushDenormals::ScopedFlushDenormals() noexcept
{
#if ZARN_HAS_MXCSR
    // The whole register is saved and restored, so the caller's other settings come back
    // unchanged.
    previous = _mm_getcsr();
    _mm_setcsr (previous | flushToZeroBit | denormalsAreZeroBit);
#endif
}

ScopedFlushDenormals::~ScopedFlushDenormals() noexcept
{
#if ZARN_HAS_MXCSR
    _mm_setcsr (previous);
#endif
}
} // namespace zarn::audio
