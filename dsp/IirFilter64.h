#pragma once

// Double-precision recursive filter over every channel of a Signal64: one
// coefficient set, one history per channel. Used where single precision is
// not enough, such as a low pass at a tiny fraction of the sample rate (the
// modulation source's 0.1 Hz smoothing at 192 kHz has b0 near 1e-12).
//
// The tap exchange rule is that of IirFilter32. process (input) allocates
// its result; the two-argument and per-channel variants never allocate. The
// float per-channel variant widens each sample, filters in double and rounds
// the result, exactly as converting to a Signal64 first would.
// Not thread-safe: the owner serialises the calls.

#include "IirCoefficients.h"
#include "IirState.h"
#include "Signal.h"

namespace zarn::audio
{
class IirFilter64
{
public:
    IirFilter64() = default;
    IirFilter64 (const IirFilter64&) = delete;
    IirFilter64& operator= (const IirFilter64&) = delete;

    /** As IirFilter32::setFilter. */
    bool setFilter (int numChannels, const IirCoefficients& coefficients);

    /** A new signal of getNumChannels() channels and input's length, channel c
        filtered from input's channel c (input needs that many channels). */
    Signal64 process (const Signal64& input);

    /** Filters into output's storage (may be input itself); no allocation. */
    void process (const Signal64& input, Signal64 output) noexcept;

    /** Filters single-precision samples, computing in double: the same result
        as converting to double, filtering and rounding back. No allocation. */
    void process (const Signal32& input, Signal32 output) noexcept;

    /** Filters one channel in double precision (in place allowed). */
    void processChannel (int channel, const double* src, double* dst, int len) noexcept;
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
    vec::IirState<double> states;
    int order = 0;
    int channels = 0;
};
} // namespace zarn::audio
