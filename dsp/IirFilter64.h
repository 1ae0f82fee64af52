#pragma once

// Double-precision recursive filter over every channel of a Signal64: one
// coefficient set, one history per channel. Used where single precision is
// not enough, such as a low pass at a tiny fraction of the sample rate (the
// modulation source's 0.1 Hz smoothing at 192 kHz has b0 near 1e-12).
//
// The tap exchange rule is that of IirFilterBase. process (input) allocates
// its result; the two-argument and per-channel variants never allocate. The
// float variants widen each sample, filter in double and round the result,
// exactly as converting to a Signal64 first would.
// Not thread-safe: the owner serialises the calls.

#include "IirFilterBase.h"

namespace zarn::audio
{
class IirFilter64 : public IirFilterBase<double>
{
public:
    IirFilter64() = default;

    using IirFilterBase<double>::process;
    using IirFilterBase<double>::processChannel;

    /** A new signal of getNumChannels() channels and input's length, channel c
        filtered from input's channel c (input needs that many channels). */
    Signal64 process (const Signal64& input);

    /** Filters into output's storage (may be input itself); no allocation. */
    void process (const Signal64& input, Signal64 output) noexcept { processSignal (input, output); }

    /** Filters single-precision samples, computing in double: the same result
        as converting to double, filtering and rounding back. No allocation. */
    void process (const Signal32& input, Signal32 output) noexcept { processSignal (input, output); }

    /** Filters one channel in double precision (in place allowed). */
    void processChannel (int channel, const double* src, double* dst, int len) noexcept
    {
        states.processChannel (channel, src, dst, len);
    }
};
} // namespace zarn::audio
