#pragma once

// The recursive-filter primitive under IirFilter32 and IirFilter64: one set of
// taps shared by a bank of channels, each channel with its own history.
//
// Taps arrive as designed (b0 .. bN, a0 .. aN) and are divided by a0 once.
// The filter runs in direct form I, the difference equation
// a0 y[n] = sum bk x[n-k] - sum(k>=1) ak y[n-k] itself, keeping the last N
// inputs and outputs of each channel. Orders 1 and 2 run up to four channels
// interleaved in one pass so that their independent recursions overlap in the
// pipeline. Each delay's feed-forward and feedback products are paired, so a
// set with b equal to a passes its input exactly.
//
// Replacing the taps of the same order keeps every history: the new equation
// continues from the true past inputs and outputs, without a restart. init() allocates; setTaps(), clearHistory() and
// process() never allocate. Not thread-safe: its owner serialises the calls.

#include <vector>

namespace zarn::audio::vec
{
template <typename T>
class IirState
{
public:
    IirState() = default;

    /** Sizes the bank for `numChannels` channels of an order-N filter (taps of
        N + 1 b and N + 1 a values) and installs the taps with zero histories.
        May allocate. a[0] must be finite and non-zero. */
    void init (const double* b, const double* a, int order, int numChannels);

    /** Replaces the taps (same order as installed); histories stay. */
    void setTaps (const double* b, const double* a) noexcept;

    /** Zeros every channel's history; the taps stay. */
    void clearHistory() noexcept;

    int getOrder() const noexcept { return order; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Filters channels first .. first + count - 1 (those that exist): src[k]
        into dst[k] for channel first + k, len samples each, advancing their
        histories. In place allowed (src[k] == dst[k]). Computes in T whatever
        the sample types. */
    template <typename In, typename Out>
    void process (int first, const In* const* src, Out* const* dst, int count, int len) noexcept;

    /** Filters one channel's len samples. In place allowed. */
    template <typename In, typename Out>
    void processChannel (int channel, const In* src, Out* dst, int len) noexcept;

private:
    // Normalised taps: b0/a0 .. bN/a0, then a1/a0 .. aN/a0.
    std::vector<T> taps;
    // 2N values per channel (N past inputs, N past outputs), channel after channel.
    std::vector<T> history;
    int order = 0;
    int numChannels = 0;
};
} // namespace zarn::audio::vec
