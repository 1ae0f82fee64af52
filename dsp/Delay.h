#pragma once

// Multichannel integer delay with click-free changes: when the delay changes,
// the next block fades the old tap out and the new tap in with complementary
// half-cosine ramps (the pre-delay of the reverb).
//
// The line is a preallocated ring buffer per channel holding `maxDelay`
// samples of history plus one chunk of 1024 samples; longer blocks run in
// chunks with the same output. A tap outside [0, maxDelay] reads the nearest
// end of the line, never outside it.
//
// setDelay with a new maximum and prepare() may allocate; process and reset
// never allocate once the ring and the output fit (prepare() sizes both up
// front; otherwise the first block of a new channel count or larger size
// allocates). Not thread-safe: the owner serialises the calls (the engine
// runs them under its tail lock).

#include "Signal.h"

#include <vector>

namespace zarn::audio
{
template <typename T>
class Delay
{
public:
    Delay() = default;
    virtual ~Delay() = default;
    Delay (const Delay&) = delete;
    Delay& operator= (const Delay&) = delete;

    /** Sizes the ring for up to maxChannels channels and the output for
        blocks of up to maxBlockSize samples, so that process never allocates. */
    void prepare (int maxChannels, int maxBlockSize);

    /** Asks for `delay` samples. A maximum that differs from the current one
        and is not negative replaces it: the line restarts from silence at
        the next block, directly at `delay` (no crossfade). */
    void setDelay (int delay, int maxDelay);

    /** The next block starts from a silent line at the target delay, without a crossfade. */
    void reset() noexcept;

    /** The input delayed, with the input's channels and length. A change of
        the input's channel count restarts the line from silence. Returns
        member storage, overwritten by the next call. */
    Signal<T> process (const Signal<T>& input);

    /** Delays input into output (same channels, at least input's length);
        output may be input itself. */
    void process (const Signal<T>& input, const Signal<T>& output);

    int getTargetDelay() const noexcept { return targetDelay; }
    int getCurrentDelay() const noexcept { return currentDelay; }
    int getMaxDelay() const noexcept { return maxDelay; }
    int getNumChannels() const noexcept { return numChannels; }

    static constexpr int chunkSize = 1024;

private:
    void prime (int channels);
    void allocateChunkBuffers();
    int clampTap (int delay) const noexcept;
    void readTap (int channel, int delay, int chunkStart, int length, T* dst) const noexcept;

    std::vector<T> ring;     // numChannels rings of ringLength samples, channel after channel
    int ringLength = 0;      // maxDelay + chunkSize once primed
    int ringChannels = 0;    // channels the ring storage holds
    int writePosition = 0;   // where the next input sample goes
    std::vector<T> oldTap;   // one chunk of the fading-out tap
    std::vector<T> fadeIn, fadeOut; // one chunk of each crossfade ramp
    Signal<T> output;

    int numChannels = 0;
    int targetDelay = 0;
    int currentDelay = 0;
    int maxDelay = 0;
};
} // namespace zarn::audio
