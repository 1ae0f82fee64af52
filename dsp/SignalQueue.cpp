/*
 * Queues shared Signal32 blocks in a ring of slots and reads samples out across block boundaries.
 * head is the front slot, count the number of queued blocks, readPosition the samples of the front
 * block already consumed, and queuedSamples the total still unread. copyOut is the one reader
 * behind every peek and get. get then calls skip, which moves readPosition forward and pops each
 * block it has used up.
 */
#include "SignalQueue.h"

#include <algorithm>
#include <cassert>

namespace zarn::audio
{
SignalQueue::SignalQueue()
{
    // Four slots from the start, so the first pushes do not grow the ring.
    slots.resize (4);
}

void SignalQueue::reserveBlocks (int wanted)
{
    if (wanted <= (int) slots.size())
        return;

    // The queued blocks are copied in queue order to the start of the new vector, which is why
    // head returns to 0.
    std::vector<Signal32> grown ((std::size_t) wanted);

    for (int i = 0; i < count; ++i)
        grown[(std::size_t) i] = block (i);

    slots.swap (grown);
    head = 0;
}

void SignalQueue::push (const Signal32& b)
{
    if (! b.hasStorage())
        return;

    // The first block with storage fixes the channel count, even when it has no samples; only
    // clear resets it.
    if (numChannels == -1)
        numChannels = b.getNumChannels();

    if (b.getNumSamples() < 1)
        return;

    // When the ring is full, doubling it (and never going below 4) keeps growth rare.
    if (count == (int) slots.size())
        reserveBlocks (std::max (4, 2 * count));

    // The slot after the last queued block, wrapping round: head 3 and count 2 in 4 slots writes
    // slot 1.
    slots[(std::size_t) ((head + count) % (int) slots.size())] = b;
    ++count;
    queuedSamples += b.getNumSamples();
}

void SignalQueue::clear()
{
    for (auto& s : slots)
        s = Signal32();

    head = 0;
    count = 0;
    readPosition = 0;
    queuedSamples = 0;
    numChannels = -1;
}

void SignalQueue::popFront()
{
    // Emptying the slot drops this queue's share of the block's storage.
    slots[(std::size_t) head] = Signal32();
    head = (head + 1) % (int) slots.size();
    --count;
    readPosition = 0;
}

void SignalQueue::copyOut (Signal32& out, int outOffset, int offset, int n) const
{
    const int channels = out.getNumChannels();
    offset = std::max (0, offset);

    int i = 0;
    int pos = readPosition;

    // Pass over `offset` samples first.
    while (i < count && offset > 0)
    {
        // Starting from readPosition, whole blocks are passed over: with readPosition 2, blocks of
        // 4 and offset 5, the read starts at pos 3 of the second block.
        const int available = block (i).getNumSamples() - pos;

        if (offset < available)
        {
            pos += offset;
            offset = 0;
            break;
        }

        offset -= available;
        pos = 0;
        ++i;
    }

    int written = 0;

    while (i < count && written < n)
    {
        const auto& b = block (i);
        const int take = std::min (b.getNumSamples() - pos, n - written);

        // The loop runs over out's channel count, not the queue's.
        for (int c = 0; c < channels; ++c)
            vec::copy (b.getChannelData (c) + pos, out.getChannelData (c) + outOffset + written, take);

        written += take;
        pos = 0;
        ++i;
    }

    // Whatever the queue does not hold reads as silence.
    if (written < n)
        for (int c = 0; c < channels; ++c)
            vec::zero (out.getChannelData (c) + outOffset + written, n - written);
}

void SignalQueue::peek (Signal32& out) const
{
    if (out.getNumSamples() < 1)
        return;

    copyOut (out, 0, 0, out.getNumSamples());
}

void SignalQueue::peekInto (Signal32& out, int outOffset, int offset, int n) const
{
    if (n < 1)
        return;

    copyOut (out, outOffset, offset, n);
}

void SignalQueue::get (Signal32& out)
{
    const int n = out.getNumSamples();

    if (n < 1)
        return;

    copyOut (out, 0, 0, n);
    skip (n);
}

void SignalQueue::skip (int n)
{
    if (n < 1)
        return;

    assert (n <= queuedSamples);
    // In release builds the count is clipped to what is queued, so queuedSamples never goes below
    // 0.
    n = (int) std::min<int64_t> (n, queuedSamples);
    queuedSamples -= n;

    while (n > 0 && count > 0)
    {
        const int available = block (0).getNumSamples() - readPosition;

        // A partial take stays in the front block, and a take ending exactly at its end pops it,
        // so readPosition stays below the front block's length.
        if (n < available)
        {
            readPosition += n;
            return;
        }

        n -= available;
        popFront();
    }
}

Signal32 SignalQueue::peek (int n) const
{
    return peek (0, n);
}

Signal32 SignalQueue::get (int n)
{
    // Before any block with storage arrives, the channel count is -1 and an empty signal is
    // returned.
    if (numChannels < 1)
        return {};

    Signal32 out (numChannels, n);
    get (out);
    return out;
}

Signal32 SignalQueue::peek (int offset, int n) const
{
    if (numChannels < 1)
        return {};

    Signal32 out (numChannels, n);

    if (n > 0)
        copyOut (out, 0, offset, n);

    return out;
}
} // namespace zarn::audio
