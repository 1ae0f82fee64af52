#pragma once

// A first-in first-out queue of Signal32 blocks: a producer pushes blocks of
// one length while a consumer takes samples in portions of another length,
// across block boundaries. Pushing shares the block's storage (no samples are
// copied); samples are copied only when they are taken out.
//
// The blocks sit in a ring of slots that grows only when more blocks are
// queued at once than ever before, so a queue in steady use does not allocate.
//
// Asking for more than is queued is a caller error; it is asserted in debug
// builds and handled safely in release builds: what is not there reads as
// zeros and nothing beyond the queued samples is consumed.
//
// Not synchronised: one thread at a time, under the owner's lock if it has one.

#include "Signal.h"

#include <cstdint>
#include <vector>

namespace zarn::audio
{
class SignalQueue
{
public:
    SignalQueue();

    /** Appends the block by sharing its storage. An empty signal (no storage)
        changes nothing; a block with storage and 0 samples only sets the
        channel count when it is not yet known. */
    void push (const Signal32& block);

    /** Back to the state of a new queue. */
    void clear();

    /** Copies the next out.getNumSamples() samples into out without consuming. */
    void peek (Signal32& out) const;

    /** Copies the next out.getNumSamples() samples into out and consumes them. */
    void get (Signal32& out);

    /** Consumes n samples without copying. */
    void skip (int n);

    /** A new signal of getNumChannels() channels holding the next n samples (allocates). */
    Signal32 peek (int n) const;
    Signal32 get (int n);

    /** A new signal holding the n samples that follow the first `offset` queued samples. */
    Signal32 peek (int offset, int n) const;

    /** Copies n samples after the first `offset` queued ones into out, starting
        at out's sample outOffset, for out's channels (no allocation). */
    void peekInto (Signal32& out, int outOffset, int offset, int n) const;

    /** The channel count, -1 until the first block with storage is pushed. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Blocks queued, and samples of the front block already consumed. */
    int getNumBlocks() const noexcept { return count; }
    int getReadPosition() const noexcept { return readPosition; }

    /** Preallocates slots for this many queued blocks. */
    void reserveBlocks (int count);

    int64_t queuedSamples = 0;

private:
    const Signal32& block (int i) const noexcept { return slots[(std::size_t) ((head + i) % (int) slots.size())]; }
    void popFront();
    void copyOut (Signal32& out, int outOffset, int offset, int n) const;

    std::vector<Signal32> slots;
    int head = 0;
    int count = 0;
    int readPosition = 0;
    int numChannels = -1;
};
} // namespace zarn::audio
