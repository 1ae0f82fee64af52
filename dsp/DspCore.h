#pragma once

// One-time set-up of the signal-processing code, the release of what it
// shares across the module, and the floating-point modes that keep decaying
// signals from slowing down into subnormal numbers.
//
// What a load of the module shares between its users (the transform set-ups,
// the random-phase designs) is made on first use and freed as the module
// goes: by its static destructors, when the host unloads the library (lilv
// does so with the last instance) or when the process ends. Freeing it then
// is safe only while nothing uses it: each engine holds a SharedUse from its
// construction to its destruction, and a module-wide cache is released only
// while none is alive. So a host that exits while one of its threads is still
// building or running an instance keeps the caches, and the thread with them.

namespace zarn::audio
{
struct DspCore
{
    /** Runs once per process, whichever thread calls first (thread-safe): prepares
        the shared transform set-ups. It leaves the calling thread's floating-point
        modes alone: that thread belongs to the host, and the engine switches
        flush-to-zero on only inside its own operations (ScopedFlushDenormals). */
    static void initialize();

    /** True once initialize() has run. */
    static bool isInitialized() noexcept;

    /** Switches flush-to-zero and denormals-are-zero on or off for the calling thread. */
    static void setFlushDenormals (bool shouldFlush) noexcept;

    /** While alive, nothing that the module shares is released. Any thread. */
    class SharedUse
    {
    public:
        SharedUse() noexcept;
        ~SharedUse();

        SharedUse (const SharedUse&) = delete;
        SharedUse& operator= (const SharedUse&) = delete;
    };

    /** Calls release at once unless a SharedUse is alive, under the lock that
        a new SharedUse takes (so none begins meanwhile); true when it did.
        For a module-wide cache's destructor at the module's end. */
    static bool releaseIfUnused (void (*release)() noexcept);

    /** The number of SharedUse objects alive (for tests). */
    static int getNumSharedUses() noexcept;
};

/** Switches flush-to-zero and denormals-are-zero on for the current thread for
    its lifetime and restores the previous modes afterwards. Every processing
    entry point (block callbacks, offline renders, tests, benchmarks) holds one. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept;
    ~ScopedFlushDenormals() noexcept;

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    unsigned int previous = 0;
};
} // namespace zarn::audio
