// What an idle instance costs outside the audio callback: once an instance of
// a built bundle has processed some automated blocks and its rebuilds are done,
// none of the threads it brought into the host (the framework's message thread,
// the rebuild thread) wakes while the host does not call it. Counted from the
// kernel's context switches of each of those threads (Linux /proc).

#include "BundleTestSupport.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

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
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    // The threads that came with the instance.
    auto start = contextSwitchesByThread();
    for (const auto& [thread, switches] : before)
        start.erase (thread);
    start.erase ((int) gettid());
    ASSERT_FALSE (start.empty()) << "the instance runs threads of its own";

    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto end = contextSwitchesByThread();

    long wakeUps = 0;
    for (const auto& [thread, switches] : start)
        if (auto found = end.find (thread); found != end.end())
            wakeUps += found->second - switches;

    // A thread that polls wakes hundreds of times a second; allow a stray few.
    EXPECT_LE (wakeUps, 5) << "over one idle second, in " << start.size() << " threads";
}

INSTANTIATE_TEST_SUITE_P (Bundles, IdleInstance, ::testing::Values (BundleFormat::lv2, BundleFormat::vst3),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });
