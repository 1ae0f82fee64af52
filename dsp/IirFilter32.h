#pragma once

// Single-precision recursive filter over every channel of a Signal32: one
// coefficient set, one history per channel. The tap exchange rule, reset,
// the per-channel and pointer variants come from IirFilterBase.
// Not thread-safe: the owner serialises setFilter, reset and process (the
// engine does so under its tail lock).

#include "IirFilterBase.h"

namespace zarn::audio
{
class IirFilter32 : public IirFilterBase<float>
{
public:
    IirFilter32() = default;

    using IirFilterBase<float>::process;

    /** Filters channel c of input into channel c of output for every installed
        channel, over input's length. output shares storage with the caller's
        signal and may be input itself. Both need at least getNumChannels()
        channels, output at least input's length. */
    void process (const Signal32& input, Signal32 output) noexcept { processSignal (input, output); }

    /** Filters the installed channels of `signal` in place. */
    void processInPlace (const Signal32& signal) noexcept { processSignal (signal, signal); }
};
} // namespace zarn::audio
