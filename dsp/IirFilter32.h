#pragma once

// Single-precision recursive filter over every channel of a Signal32: one
// coefficient set, one history per channel.
//
// setFilter() with the same order and channel count only exchanges the taps
// and keeps every history, so coefficients may change while audio runs
// without clicks or allocation; another order or channel count rebuilds the
// states with zero history (allocates). process() and reset() never allocate.
// Not thread-safe: the owner serialises setFilter, reset and process (the
// engine does so under its tail lock).

#include "IirCoefficients.h"
#include "IirState.h"
#include "Signal.h"

namespace zarn::audio
{
class IirFilter32
{
public:
    IirFilter32() = default;
    IirFilter32 (const IirFilter32&) = delete;
    IirFilter32& operator= (const IirFilter32&) = delete;

    /** Installs `coefficients` on `numChannels` channel states. Returns false
        and changes nothing when the set is not valid (IirCoefficients::isValid)
        or numChannels is negative. */
    bool setFilter (int numChannels, const IirCoefficients& coefficients);

    /** Filters channel c of input into channel c of output for every installed
        channel, over input's length. output shares storage with the caller's
        signal and may be input itself. Both need at least getNumChannels()
        channels, output at least input's length. */
    void process (const Signal32& input, Signal32 output) noexcept;

    /** Filters the installed channels of `signal` in place. */
    void processInPlace (const Signal32& signal) noexcept;

    /** Filters one channel's len samples (in place allowed). */
    void processChannel (int channel, const float* src, float* dst, int len) noexcept;

    /** Filters channels 0 .. count - 1 from caller buffers (in place allowed);
        computes in the filter's precision. No allocation. */
    void process (const float* const* src, float* const* dst, int count, int len) noexcept;

    /** Zeros every channel's history; the taps stay. */
    void reset() noexcept;

    /** A copy of the installed coefficients. */
    IirCoefficients getCoefficients() const;

    int getOrder() const noexcept { return order; }
    int getNumChannels() const noexcept { return channels; }

private:
    std::vector<double> b, a;
    vec::IirState<float> states;
    int order = 0;
    int channels = 0;
};
} // namespace zarn::audio
