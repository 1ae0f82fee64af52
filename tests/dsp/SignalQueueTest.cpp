/*
 * Tests for SignalQueue, a first-in first-out store of Signal32 blocks that is filled with push
 * and drained with get, peek and skip. The tests build two-channel blocks in which channel 0 holds
 * consecutive stream positions and channel 1 holds their negatives, so any value read back names
 * where in the stream it came from. They check the block count and read-position bookkeeping, the
 * queuedSamples count, reads that span block boundaries, zero-filling when a read runs past the
 * queued data, and that a pushed block shares storage with the caller.
 */
#include <dsp/SignalQueue.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace zarn::audio;

namespace
{
// Two channels: channel 0 counts up from `start`, channel 1 is its negative.
Signal32 countingBlock (int start, int length)
{
    Signal32 s (2, length);

    for (int i = 0; i < length; ++i)
    {
        // Float holds these integers exactly up to 2^24, and the random test pushes at most 200 ×
        // 700 = 140000 samples per queue, so the == comparisons on read-back values are exact.
        s.getChannelData (0)[i] = (float) (start + i);
        s.getChannelData (1)[i] = (float) -(start + i);
    }

    return s;
}
} // namespace

TEST (SignalQueue, getsReturnTheQueuedSamplesInOrderAcrossBlocks)
{
    SignalQueue q;
    q.push (countingBlock (0, 3));
    q.push (countingBlock (3, 5));
    q.push (countingBlock (8, 2));
    EXPECT_EQ (q.queuedSamples, 10);

    // The blocks hold 3, 5 and 2 samples. get(4) uses all of the first block and one sample of the
    // second, which leaves 2 blocks with a read position of 1 in the head block.
    Signal32 a = q.get (4);
    EXPECT_EQ (q.getNumBlocks(), 2);
    EXPECT_EQ (q.getReadPosition(), 1);

    // This takes the remaining 4 samples of the 5-sample block. That exhausts it, so the 2-sample
    // block becomes the head, at read position 0.
    Signal32 b = q.get (4);
    EXPECT_EQ (q.getNumBlocks(), 1);
    EXPECT_EQ (q.getReadPosition(), 0);

    Signal32 c = q.get (2);
    EXPECT_EQ (q.getNumBlocks(), 0);
    EXPECT_EQ (q.queuedSamples, 0);

    // Joined together, the three reads must give 0..9 on channel 0. This shows that no sample is
    // lost or repeated at a block boundary.
    Signal32 all = Signal32::concatenate (Signal32::concatenate (a, b), c);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (all.getChannelData (0)[i], (float) i);
        EXPECT_EQ (all.getChannelData (1)[i], (float) -i);
    }
}

TEST (SignalQueue, anyPushAndGetSizesReassembleTheStreamExactly)
{
    // The fixed seed makes the random sizes, and so any failure, reproducible.
    std::mt19937 rng (1234);
    // Sizes include 0, so empty pushes and empty reads are exercised as well as reads that cross
    // several blocks.
    std::uniform_int_distribution<int> size (0, 700);

    for (int round = 0; round < 20; ++round)
    {
        SignalQueue q;
        int pushed = 0, taken = 0;
        Signal32 out;

        for (int step = 0; step < 200; ++step)
        {
            const int n = size (rng);
            q.push (countingBlock (pushed, n));
            pushed += n;

            // The request is capped at queuedSamples so every read stays within what was pushed;
            // reading past that is tested separately.
            const int want = std::min<int> (size (rng), (int) q.queuedSamples);

            // Every third step peeks starting want/2 past the read point for the remaining half,
            // then skips want. For example, want = 7 peeks 4 samples holding taken+3 through
            // taken+6.
            if (step % 3 == 0)
            {
                // peek at an offset, then skip: the delay-line pattern
                Signal32 p = q.peek (want / 2, want - want / 2);
                for (int i = 0; i < p.getNumSamples(); ++i)
                    ASSERT_EQ (p.getChannelData (0)[i], (float) (taken + want / 2 + i));
                q.skip (want);
            }
            else
            {
                out.ensureDimensions (2, want);
                q.get (out);
                for (int i = 0; i < want; ++i)
                {
                    ASSERT_EQ (out.getChannelData (0)[i], (float) (taken + i));
                    ASSERT_EQ (out.getChannelData (1)[i], (float) -(taken + i));
                }
            }

            taken += want;
            // After every step the count must equal all samples pushed minus all samples read or
            // skipped.
            ASSERT_EQ (q.queuedSamples, pushed - taken);
        }
    }
}

TEST (SignalQueue, emptyPushesAndChannelCount)
{
    SignalQueue q;
    q.push (Signal32());
    // Pushing a signal without storage leaves the channel count unset, reported as -1, and get on
    // an empty queue returns a signal without storage.
    EXPECT_EQ (q.getNumChannels(), -1);
    EXPECT_FALSE (q.get (64).hasStorage());
    EXPECT_EQ (q.queuedSamples, 0);

    // A 3-channel block of zero length does set the channel count, while adding no samples.
    q.push (Signal32 (3, 0));
    EXPECT_EQ (q.getNumChannels(), 3);
    EXPECT_EQ (q.queuedSamples, 0);

    // clear resets the channel count to -1, so a later push can set a different count.
    q.clear();
    EXPECT_EQ (q.getNumChannels(), -1);
    q.push (countingBlock (0, 4));
    EXPECT_EQ (q.getNumChannels(), 2);
}

TEST (SignalQueue, peekWithNegativeOffsetCountsAsZero)
{
    SignalQueue q;
    q.push (countingBlock (0, 5));
    // Offset -3 reads the same samples as offset 0, and peeking consumes nothing, so the count
    // stays at 5.
    Signal32 a = q.peek (-3, 4);
    Signal32 b = q.peek (0, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (a.getChannelData (0)[i], b.getChannelData (0)[i]);
    EXPECT_EQ (q.queuedSamples, 5);
}

TEST (SignalQueue, readsPastTheQueuedSamplesGiveSilenceNotGarbage)
{
    SignalQueue q;
    q.push (countingBlock (1, 6));

    // out is prefilled with 99 so that leftover values would show. peek(out) copies the 6 queued
    // values 1..6 and must zero the last 4 samples.
    Signal32 out (2, 10, 99.0f);
    q.peek (out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (out.getChannelData (0)[i], (float) (1 + i));
    for (int i = 6; i < 10; ++i)
        EXPECT_EQ (out.getChannelData (0)[i], 0.0f);

    // Offset 4 starts at the stream value 5, so channel 1 gives -5 and -6, then zeros for the 3
    // samples past the end.
    Signal32 beyond = q.peek (4, 5);
    EXPECT_EQ (beyond.getChannelData (1)[0], -5.0f);
    EXPECT_EQ (beyond.getChannelData (1)[1], -6.0f);
    EXPECT_EQ (beyond.getChannelData (1)[2], 0.0f);

#ifdef NDEBUG
    // Asking for more than is queued is a caller error; in release builds it
    // must still be safe: silence out, nothing consumed beyond the queue.
    Signal32 tooMuch (2, 8, 99.0f);
    // 8 samples are requested with 6 queued. Index 5 gets the last value, 6, indices 6 and 7 are
    // zeroed, and the queue is left empty.
    q.get (tooMuch);
    EXPECT_EQ (tooMuch.getChannelData (0)[5], 6.0f);
    EXPECT_EQ (tooMuch.getChannelData (0)[6], 0.0f);
    EXPECT_EQ (q.queuedSamples, 0);
    // Skipping more than is queued leaves the count at 0, not below it.
    q.skip (3);
    EXPECT_EQ (q.queuedSamples, 0);
#endif
}

TEST (SignalQueue, getIntoFewerChannelsConsumesAllChannels)
{
    SignalQueue q;
    q.push (countingBlock (0, 4));
    Signal32 mono (1, 3);
    // mono has one channel of 3 samples, yet the get advances both channels by 3, as the later
    // channel 1 read of -3 shows.
    q.get (mono);
    EXPECT_EQ (mono.getChannelData (0)[2], 2.0f);
    EXPECT_EQ (q.queuedSamples, 1);
    EXPECT_EQ (q.get (1).getChannelData (1)[0], -3.0f);
}

TEST (SignalQueue, pushingSharesAndSteadyUseKeepsItsSlots)
{
    SignalQueue q;
    Signal32 block = countingBlock (0, 4);
    q.push (block);
    // A write through the caller's signal after push changes what peek returns, because the queue
    // holds the same storage.
    block.getChannelData (0)[0] = 42.0f; // the queue holds the same storage
    EXPECT_EQ (q.peek (1).getChannelData (0)[0], 42.0f);

    // A constant-length delay line: one primed block, then push n / get n.
    SignalQueue line;
    // The line is primed with 100 zeros, and each pass pushes 64 and gets 64, so the count stays
    // at 100. After two passes the 128 samples read exceed the primed 100, so out is all ones by
    // the end.
    line.push (Signal32 (1, 100, 0.0f));
    Signal32 in (1, 64, 1.0f), out (1, 64);
    for (int i = 0; i < 50; ++i)
    {
        // copy() gives each pushed block its own storage rather than pushing the same in buffer
        // repeatedly.
        line.push (in.copy());
        line.get (out);
    }
    EXPECT_EQ (line.queuedSamples, 100);
    EXPECT_EQ (out.getChannelData (0)[63], 1.0f);
}
