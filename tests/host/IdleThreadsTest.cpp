// What an idle instance costs outside the audio callback: once an instance of
// a built bundle has processed some automated blocks and its rebuilds are done,
// none of the threads it brought into the host (the framework's message thread,
// the rebuild thread) wakes while the host does not call it. Counted from the
// kernel's context switches of each of those threads (Linux /proc).

#include "BundleTestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <map>
#include <thread>

using namespace zarn::test;

namespace
{
/** Context switches (voluntary and not) of every thread of this process, by id. */
std::map<int, long> contextSwitchesByThread()
{
    std::map<int, long> switches;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        long total = 0;
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        switches[task.getFileName().getIntValue()] = total;
    }

    return switches;
}

/** Whether a thread of this process is running or waiting to run (state R). */
bool isRunning (int thread)
{
    const auto stat = juce::File ("/proc/self/task/" + juce::String (thread) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('R');
}

/** Waits until none of the threads runs and none has switched for a poll's
    interval: the work they were given is done. False at the deadline. */
bool waitUntilQuiet (const std::map<int, long>& threads, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;

    for (auto last = contextSwitchesByThread(); std::chrono::steady_clock::now() < end;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        const auto now = contextSwitchesByThread();
        bool quiet = true;

        for (const auto& [thread, unused] : threads)
        {
            const auto before = last.find (thread);
            const auto after = now.find (thread);
            if (before == last.end() || after == now.end() || before->second != after->second || isRunning (thread))
                quiet = false;
        }

        if (quiet)
            return true;

        last = now;
    }

    return false;
}

class IdleInstance : public ::testing::TestWithParam<BundleFormat>
{
};
} // namespace

TEST_P (IdleInstance, WakesNoThreadOfItsOwnWhileTheHostDoesNotCallIt)
{
    const auto before = contextSwitchesByThread();

    std::string error;
    auto plugin = createBundleInstance (GetParam(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // Some work first: automated blocks that leave rebuilds for the rebuild thread.
    StereoBuffers buffers (512);
    buffers.inL[0] = buffers.inR[0] = 0.5f;
    for (int block = 0; block < 20; ++block)
    {
        plugin->setParameter (12, (float) (block % 10) / 10.0f);  // ERType
        plugin->setParameter (16, (float) (block % 7) / 7.0f);    // PostLSGain
        plugin->process (buffers.inputs, buffers.outputs, 512);
    }

    // The threads that came with the instance, once the rebuilds left to them are done.
    auto threads = contextSwitchesByThread();
    for (const auto& [thread, switches] : before)
        threads.erase (thread);
    threads.erase ((int) gettid());
    ASSERT_FALSE (threads.empty()) << "the instance runs threads of its own";
    const bool quiet = waitUntilQuiet (threads, std::chrono::seconds (10));

    // One idle second, measured (a thread that never went quiet fails here).
    auto start = contextSwitchesByThread();
    for (auto it = start.begin(); it != start.end();)
        it = threads.count (it->first) != 0 ? std::next (it) : start.erase (it);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto end = contextSwitchesByThread();

    long wakeUps = 0;
    for (const auto& [thread, switches] : start)
        if (auto found = end.find (thread); found != end.end())
            wakeUps += found->second - switches;

    // A thread that polls wakes hundreds of times a second; allow a stray few.
    EXPECT_LE (wakeUps, 5) << "over one idle second, in " << start.size() << " threads";
    EXPECT_TRUE (quiet) << "the instance's threads went on working for ten seconds";
}

INSTANTIATE_TEST_SUITE_P (Bundles, IdleInstance, ::testing::Values (BundleFormat::lv2, BundleFormat::vst3),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });
