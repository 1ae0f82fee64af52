#pragma once

// One-time set-up of the signal-processing code, and the floating-point modes
// that keep decaying signals from slowing down into subnormal numbers.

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
