// What a load of the module shares between its engines (the transform
// set-ups, the random-phase designs) is released as the module goes, but only
// while no engine uses it: not under an engine that is alive or being built
// when the process runs its exit handlers, and released set-ups are made
// again, with the same results, by whatever needs them next.

#include "ReverbTestSupport.h"

#include "support/ExitWhileBusy.h"

#include "dsp/DspCore.h"
#include "dsp/RealFft.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace zarn::audio;

namespace
{
std::atomic<int> releases { 0 };
void countRelease() noexcept { ++releases; }

/** The output of a fresh engine for a click, at 44.1 kHz in stereo. */
std::vector<float> clickResponse()
{
    Reverberation engine;
    engine.maxBlockSize = 512;
    engine.setFormat (AudioFormat (2, 44100.0), AudioFormat (2, 44100.0));
    engine.reset();

    auto input = test::makeBuffer (2, 8192);
    input[0][0] = 1.0f;
    return test::render (engine, input, 512)[1];
}

/** Builds, runs and deletes engines on a thread of its own, for good, while
    this thread exits the process with its static destructors. */
[[noreturn]] void exitWhileEnginesAreBuilt()
{
    zarn::test::exitWhileBusy ([k = 0]() mutable
    {
        Reverberation engine;
        engine.maxBlockSize = 256;
        const double rate = k % 2 == 0 ? 44100.0 : 32000.0 + 10.0 * (k % 50); // new designs now and then
        ++k;
        engine.setFormat (AudioFormat (2, rate), AudioFormat (2, rate));
        Signal32 block (2, 256, 0.25f);
        engine.process (block);
    }, 2, "exiting while engines are built");
}
} // namespace

TEST (SharedSetUps, AreReleasedOnlyWhileNoEngineUsesThem)
{
    releases = 0;
    {
        Reverberation engine;
        EXPECT_GE (DspCore::getNumSharedUses(), 1);
        EXPECT_FALSE (DspCore::releaseIfUnused (&countRelease));
        EXPECT_EQ (releases, 0);
    }

    // Another thread's engine keeps them too, for as long as it lives.
    std::atomic<bool> built { false }, done { false };
    std::thread other ([&]
    {
        Reverberation engine;
        built = true;
        while (! done)
            std::this_thread::yield();
    });
    while (! built)
        std::this_thread::yield();
    EXPECT_FALSE (DspCore::releaseIfUnused (&countRelease));
    done = true;
    other.join();

    EXPECT_EQ (DspCore::getNumSharedUses(), 0);
    EXPECT_TRUE (DspCore::releaseIfUnused (&countRelease));
    EXPECT_EQ (releases, 1);
}

TEST (SharedSetUps, ReleasedTransformSetUpsAreMadeAgainWithTheSameResults)
{
    const auto before = clickResponse();

    ASSERT_TRUE (DspCore::releaseIfUnused (&vec::releaseFftPlans));
    EXPECT_EQ (vec::RealFft::find (1024), nullptr);

    const auto after = clickResponse();
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ (after[i], before[i]) << "sample " << i;

    EXPECT_NE (vec::RealFft::find (1024), nullptr);
}

TEST (SharedSetUps, TheProcessExitsCleanlyWhileAnotherThreadBuildsEngines)
{
    // The module's static destructors release the shared set-ups only when no
    // engine holds them: the builder thread keeps its set-ups, and one that it
    // begins after the release makes them again.
    // Where the builder stands when the exit comes is chance: a few exits.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (int run = 0; run < 5; ++run)
        EXPECT_EXIT (exitWhileEnginesAreBuilt(), ::testing::ExitedWithCode (0), "exiting while engines are built");
}
