#pragma once

// A bank of direct-form FIR filters with history carried across blocks: the
// zero-latency head of the partitioned convolution.

#include "Signal.h"

#include <vector>

namespace zarn::audio
{
/** numIRs x numChannels short FIR filters: filter (i, c) applies the first taps
    of channel c of response i to input channel c. Inputs come in blocks of any
    length up to the block limit given at set-up; the history of each input
    channel carries from block to block.

    Set-up (setFilter) allocates; reset() and the process calls never allocate.
    One thread at a time. */
class DirectFormFir
{
public:
    DirectFormFir() = default;
    ~DirectFormFir();

    DirectFormFir (const DirectFormFir&) = delete;
    DirectFormFir& operator= (const DirectFormFir&) = delete;

    /** Takes the first min (length, maxTaps) taps of every response (all with
        numChannels channels) and clears the history. maxBlockSize is the
        largest block a process call will pass. */
    void setFilter (const std::vector<Signal32>& responses, int numChannels, int maxTaps, int maxBlockSize);

    /** Removes every filter (process calls then write zeros). */
    void clearFilter();

    /** Exchanges the taps with `other` when both have the same shape (filters,
        channels, tap length, block limit), keeping each one's history; false
        and nothing changed otherwise. Never allocates. */
    bool exchangeTaps (DirectFormFir& other) noexcept;

    /** Exchanges taps and history with `other` in constant time. */
    void swap (DirectFormFir& other) noexcept;

    /** Zeroes the history of every channel. */
    void reset() noexcept;

    /** The tap count of the first response's filter (0 without filters). */
    int getNumTaps() const noexcept { return numTaps; }

    /** Filters that hold a non-zero tap. */
    int getNumLiveFilters() const noexcept;

    /** Input samples of history each channel keeps (the longest filter's taps less one). */
    int getHistoryLength() const noexcept { return tapLength > 0 ? tapLength - 1 : 0; }

    /** Replaces the history of `channel` by getHistoryLength() samples, oldest first. */
    void loadHistory (int channel, const float* samples) noexcept;

    /** outputs[i * numChannels + c] = input c through filter (i, c), n samples
        (n up to the block limit). inputs[c] may alias no output. */
    void process (const float* const* inputs, float* const* outputs, int n) noexcept;

    /** outputs[o] = the sum over c of input c through filter (o, c). */
    void processSummed (const float* const* inputs, float* const* outputs, int n) noexcept;

private:
    void appendInput (const float* const* inputs, int n) noexcept;
    void keepHistory (int n) noexcept;
    const float* reversedTaps (int ir, int channel) const noexcept;

    int numChannels = 0;
    int numIRs = 0;
    int numTaps = 0;      // the first response's head length
    int tapLength = 0;    // common (zero-padded) length of every filter
    int maxBlock = 0;
    int lineLength = 0;   // per channel: tapLength - 1 history + maxBlock + padding

    float* taps = nullptr;  // per filter: tapLength taps in reverse order
    float* lines = nullptr; // per channel: history, then the current block
    bool* silent = nullptr;  // per filter: true where every tap is zero
};
} // namespace zarn::audio
