// The audio path under automation: while another thread moves every parameter
// (with the rebuilds they trigger), the block processing allocates nothing,
// releases nothing and opens no file from the first block after setFormat on,
// at every block length up to the largest the engine was formatted for, and
// the locks it shares with the other thread are never held there across an
// allocation, a release or a file open.

#include "support/RealtimeHooks.h"
#include "ReverbTestSupport.h"

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <thread>
#include <unistd.h>

#include <sys/resource.h>

using namespace zarn::audio;
using namespace zarn::audio::test;
using P = Reverberation::Parameter;

namespace
{
enum class Lengths
{
    mostlyFull, // the largest block, now and then a shorter one of another length or half of it
    random      // 1 to the largest, changing from block to block
};

struct Layout
{
    int ins, outs, blockSize;
    double sampleRate = 48000.0;
    Lengths lengths = Lengths::mostlyFull;
};

void PrintTo (const Layout& l, std::ostream* os)
{
    *os << l.ins << " in, " << l.outs << " out at " << l.sampleRate << " Hz, "
        << (l.lengths == Lengths::random ? "blocks of 1 to " : "blocks mostly of ") << l.blockSize;
}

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
    ASSERT_TRUE (engine.setFormat (AudioFormat (layout.ins, layout.sampleRate), AudioFormat (layout.outs, layout.sampleRate)));
    engine.reset();

    // Mostly the host's block length, now and then a shorter one of another
    // length or half of it, so that the convolutions change between their
    // variable and fixed-block layouts while everything else runs; or any
    // length up to the largest. The blocks share the storage of the longest.
    Signal32 fullBlock (layout.ins, layout.blockSize, 0.0f);
    Signal32 block = fullBlock;
    const auto source = noise (48000, 0.25f, 3);
    std::mt19937 lengthRandom (17);
    int position = 0;
    long filled = 0;

    auto fillBlock = [&]
    {
        int n = layout.blockSize;
        if (layout.lengths == Lengths::random)
            n = filled % 11 == 0 ? layout.blockSize : 1 + (int) (lengthRandom() % (unsigned) layout.blockSize);
        else if (filled % 9 == 4)
            n = layout.blockSize / 2 + 3;
        else if (filled % 13 == 6)
            n = layout.blockSize / 2;

        ++filled;
        block = fullBlock;
        block.ensureDimensions (layout.ins, n);
        for (int c = 0; c < layout.ins; ++c)
            for (int i = 0; i < n; ++i)
                block.getChannelData (c)[i] = source[(std::size_t) ((position + i + 997 * c) % 48000)];
        position = (position + n) % 48000;
    };

    // Prepared by setFormat: from the first block on nothing may allocate.
    fillBlock();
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

// Besides the usual lengths, the ones hosts use for mixing and export (2048
// and 8192 samples) and lengths that change at random from block to block, at
// 44.1 and 48 kHz and at rates far from them.
INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeSafety,
                          ::testing::Values (Layout { 2, 2, 64 }, Layout { 2, 2, 512 }, Layout { 8, 8, 64 },
                                             Layout { 1, 2, 128 }, Layout { 6, 6, 256 },
                                             Layout { 2, 2, 2048, 44100.0 }, Layout { 2, 2, 8192, 48000.0 },
                                             Layout { 2, 2, 8192, 44100.0, Lengths::random },
                                             Layout { 8, 8, 8192, 48000.0, Lengths::random },
                                             Layout { 1, 2, 8192, 8000.0, Lengths::random },
                                             Layout { 6, 6, 2048, 192000.0, Lengths::random }),
                          [] (const ::testing::TestParamInfo<Layout>& info)
                          {
                              const Layout& l = info.param;
                              return std::to_string (l.ins) + "in" + std::to_string (l.outs) + "out"
                                     + (l.lengths == Lengths::random ? "UpTo" : "") + std::to_string (l.blockSize)
                                     + (l.sampleRate == 48000.0 ? std::string() : "At" + std::to_string ((int) l.sampleRate));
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
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The sanitizer's run-time maps its own shadow and trace memory on first use,
    // on whatever thread touches it: its faults are not the plug-in's.
    GTEST_SKIP() << "page faults count the sanitizer's own memory";
#endif

    // A model change installs convolution filters of a new shape. Their memory
    // is touched while they are built, so the blocks after the install (as
    // the larger partitions come into use) fault on no fresh page.
    for (const int blockSize : { 64, 512, 8192 })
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
