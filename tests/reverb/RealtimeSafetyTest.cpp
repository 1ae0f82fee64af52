// The audio path under automation: while another thread moves every parameter
// (with the rebuilds they trigger), the block processing allocates nothing,
// releases nothing and opens no file, and the locks it shares with the other
// thread are never held there across an allocation, a release or a file open.

#include "support/RealtimeHooks.h"
#include "ReverbTestSupport.h"

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

#include <sys/resource.h>

using namespace zarn::audio;
using namespace zarn::audio::test;
using P = Reverberation::Parameter;

namespace
{
struct Layout
{
    int ins, outs, blockSize;
};

/** Every parameter in turn, each to a value of its range; the structural
    ones (early-reflection model, room size, equaliser bands) come twice per
    sweep. Host automation with no editor open effectuates each change at once;
    every fourth change is left pending and effectuated separately, as the
    editor's timer does. */
void automateEveryParameter (Reverberation& engine, std::atomic<bool>& running, std::atomic<int>& sweeps)
{
    std::mt19937 rng (7);
    std::vector<int> order;
    for (int p = 0; p < Reverberation::numParameters; ++p)
        order.push_back (p);
    for (int p : { P::ERType, P::RoomSize, P::PostLSGain, P::PostHSCutOff, P::PostHPCutOff, P::PostLPSlope })
        order.push_back (p);

    while (running)
    {
        for (int index : order)
        {
            float lo, hi;
            engine.getParameterRange (index, lo, hi);
            // Mostly inside the range, now and then at either end of it (the
            // deepest modulation, the largest room, the steepest band).
            const unsigned pick = rng() % 8;
            const float value = pick == 0 ? lo : pick == 1 ? hi : lo + (hi - lo) * (float) (rng() % 1000) / 999.0f;
            const bool effectuate = rng() % 4 != 0;
            engine.setParameterValue (index, value, effectuate);
            if (! effectuate)
                engine.effectuateParameterChanges();
        }

        ++sweeps;
    }
}
} // namespace

class RealtimeSafety : public ::testing::TestWithParam<Layout>
{
};

TEST_P (RealtimeSafety, ProcessingNeverAllocatesOpensFilesOrWaitsForHeavyWorkWhileEveryParameterIsAutomated)
{
    const Layout layout = GetParam();
    ScopedFlushDenormals flushDenormals;

    Reverberation engine;
    engine.maxBlockSize = layout.blockSize;
    ASSERT_TRUE (engine.setFormat (AudioFormat (layout.ins, 48000), AudioFormat (layout.outs, 48000)));
    engine.reset();

    // Mostly the host's block length, now and then a shorter one of another
    // length or half of it, so that the convolutions change between their
    // variable and fixed-block layouts while everything else runs.
    Signal32 fullBlock (layout.ins, layout.blockSize), oddBlock (layout.ins, layout.blockSize / 2 + 3),
        halfBlock (layout.ins, layout.blockSize / 2);
    Signal32 block = fullBlock;
    const auto source = noise (48000, 0.25f, 3);
    int position = 0;
    long filled = 0;

    auto fillBlock = [&]
    {
        block = filled % 9 == 4 ? oddBlock : filled % 13 == 6 ? halfBlock : fullBlock;
        ++filled;
        const int n = block.getNumSamples();
        for (int c = 0; c < layout.ins; ++c)
            for (int i = 0; i < n; ++i)
                block.getChannelData (c)[i] = source[(std::size_t) ((position + i + 997 * c) % 48000)];
        position = (position + n) % 48000;
    };

    // A first block sizes the block storage; from here on the engine is prepared.
    fillBlock();
    engine.process (block);
    resetRealtimeCounts();
    {
        ScopedAudioCallback callback;
        engine.process (block);
    }
    ASSERT_GT (getRealtimeCounts().lockAcquisitions, 0) << "the hooks see the engine's locks";

    std::atomic<bool> running { true };
    std::atomic<int> sweeps { 0 };
    std::thread automation (automateEveryParameter, std::ref (engine), std::ref (running), std::ref (sweeps));

    long blocks = 0;
    bool finite = true;

    while (sweeps < 3 || blocks < 2000)
    {
        fillBlock();
        // A silent stretch now and then lets the engine go idle and wake up again.
        if ((blocks / 500) % 4 == 3)
            block.clear();

        {
            ScopedAudioCallback callback;
            const Signal32 out = engine.process (block);

            for (int c = 0; c < out.getNumChannels(); ++c)
                finite = finite && std::isfinite (out.getChannelData (c)[block.getNumSamples() - 1]);
        }

        ++blocks;
    }

    running = false;
    automation.join();

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.fileOpens, 0);
    EXPECT_EQ (counts.heavyWorkUnderAudioLocks, 0);
    EXPECT_TRUE (finite);
    RecordProperty ("blocks", (int) blocks);
    RecordProperty ("contendedLocks", (int) counts.contendedLocks);
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeSafety,
                          ::testing::Values (Layout { 2, 2, 64 }, Layout { 2, 2, 512 }, Layout { 8, 8, 64 },
                                             Layout { 1, 2, 128 }, Layout { 6, 6, 256 }),
                          [] (const ::testing::TestParamInfo<Layout>& info)
                          {
                              return std::to_string (info.param.ins) + "in" + std::to_string (info.param.outs) + "out"
                                     + std::to_string (info.param.blockSize);
                          });

TEST (RealtimeHooks, SeeAllocationsReleasesAndFileOpensInsideACallbackOnly)
{
    resetRealtimeCounts();
    {
        auto* outside = new int (1);
        delete outside;
    }
    EXPECT_EQ (getRealtimeCounts().allocations, 0);

    {
        ScopedAudioCallback callback;
        int* volatile p = new int (1);   // volatile: the optimiser may not leave the pair out
        delete p;
        float* aligned = vec::allocate<float> (64);
        vec::free (aligned);
    }

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.releases, 2);

    // Whether the C library's own allocation of a FILE is seen depends on the
    // build (a sanitizer's run-time may hide it): only the opens are counted here.
    {
        ScopedAudioCallback callback;
        if (FILE* f = std::fopen ("/dev/null", "r"))
            std::fclose (f);
        const int fd = ::open ("/dev/null", O_RDONLY);
        if (fd >= 0)
            ::close (fd);
    }

    EXPECT_EQ (getRealtimeCounts().fileOpens, 2);
}

namespace
{
long pageFaultsOfThisThread()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return (long) usage.ru_minflt + (long) usage.ru_majflt;
}
} // namespace

TEST (RealtimeSafety, ANewlyInstalledFilterCostsTheAudioThreadNoPageFault)
{
    // A model change installs convolution filters of a new shape. Their memory
    // is touched while they are built, so the blocks after the install (as
    // the larger partitions come into use) fault on no fresh page.
    for (const int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        ScopedFlushDenormals flushDenormals;
        Reverberation engine;
        engine.maxBlockSize = blockSize;
        ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000), AudioFormat (2, 48000)));
        engine.reset();

        const auto source = noise (48000, 0.25f, 5);
        Signal32 block (2, blockSize);
        int position = 0;
        auto run = [&] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.getChannelData (c)[i] = source[(std::size_t) ((position + i + 997 * c) % 48000)];
                position = (position + blockSize) % 48000;
                engine.process (block);
            }
        };

        run (48000 / blockSize);

        for (const float model : { 5.0f, 9.0f, 2.0f })
        {
            engine.setParameterValue (Reverberation::ERType, model, true);
            engine.setParameterValue (Reverberation::PostLSGain, model - 4.0f, true);

            const long before = pageFaultsOfThisThread();
            run (48000 / blockSize);
            EXPECT_EQ (pageFaultsOfThisThread() - before, 0) << "model " << model;
        }
    }
}
