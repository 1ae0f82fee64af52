// The plug-in's own message thread on Linux (the guarded copy of the
// framework's, which the LV2 and VST3 wrappers run while no host run loop
// drives the framework): it dispatches a posted message and timer callbacks at
// once, sleeps without waking while nothing is posted, and stops promptly; when
// it goes, the thread that ended it becomes the message thread.
//
// The thread takes over as the process's message thread, so the checks run in
// a child process of their own (a death test that expects a clean exit).

#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "juce_LinuxMessageThread_Guarded.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
long contextSwitchesOf (int threadId)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/task/" + juce::String (threadId) + "/status").loadFileAsString());

    long total = 0;
    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
            total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return total;
}

struct CountingTimer : juce::Timer
{
    std::atomic<int> calls { 0 };
    void timerCallback() override { ++calls; }
};

/** Runs the checks and exits the process: 0 when all pass. */
[[noreturn]] void checkPluginMessageThread()
{
    int failures = 0;
    auto fail = [&] (const char* what, long value)
    {
        std::fprintf (stderr, "FAILED: %s (%ld)\n", what, value);
        ++failures;
    };

    const auto testThread = (int) gettid();
    std::atomic<int> messageThread { 0 };

    {
        juce::MessageThread thread;

        // A message posted from another thread runs at once on the plug-in's thread.
        juce::WaitableEvent dispatched;
        const auto posted = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::callAsync ([&] { messageThread = (int) gettid(); dispatched.signal(); });
        if (! dispatched.wait (2000))
            fail ("a posted message was not dispatched", 0);
        else if (juce::Time::getMillisecondCounterHiRes() - posted > 200.0)
            fail ("a posted message waited in ms", (long) (juce::Time::getMillisecondCounterHiRes() - posted));
        if (messageThread == testThread || messageThread == 0)
            fail ("the message ran on the wrong thread", messageThread);

        // Timer callbacks keep coming: ten at a 10 ms period, allowing a busy
        // machine twenty times as long.
        CountingTimer timer;
        juce::MessageManager::callAsync ([&] { timer.startTimer (10); });
        const auto timerStarted = std::chrono::steady_clock::now();
        while (timer.calls < 10 && std::chrono::steady_clock::now() - timerStarted < std::chrono::seconds (2))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        juce::WaitableEvent stopped;
        juce::MessageManager::callAsync ([&] { timer.stopTimer(); stopped.signal(); });
        stopped.wait (2000);
        if (timer.calls < 10)
            fail ("timer callbacks in 2 s at a 10 ms period", timer.calls);

        // Nothing posted: once the stopped timer's last messages are through
        // (the thread has not switched for a while), it sleeps through the
        // measured half second.
        const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (long last = contextSwitchesOf (messageThread); std::chrono::steady_clock::now() < settleEnd;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            const long now = contextSwitchesOf (messageThread);
            if (now == last)
                break;
            last = now;
        }
        const long before = contextSwitchesOf (messageThread);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const long wakeUps = contextSwitchesOf (messageThread) - before;
        if (wakeUps > 3)
            fail ("wake-ups of the idle message thread in 500 ms", wakeUps);
    }

    std::fprintf (stderr, failures == 0 ? "message thread checks passed\n" : "message thread checks failed\n");
    std::fflush (stderr);

    // Without static destruction: the framework's singletons still belong to a
    // message thread that has gone.
    std::_Exit (failures == 0 ? 0 : 1);
}

/** Ends the plug-in's thread with a timer running, as the last instance of a
    plug-in whose window closed a moment ago does, and exits: 0 when the thread
    that ended it is the message thread. */
[[noreturn]] void endPluginMessageThread()
{
    auto timer = std::make_unique<CountingTimer>();

    {
        juce::MessageThread thread;
        juce::WaitableEvent started;
        juce::MessageManager::callAsync ([&] { timer->startTimer (2000); started.signal(); });
        started.wait (2000);
    }

    const bool handedOver = juce::MessageManager::getInstance()->isThisTheMessageThread();

    // What the framework's shutdown does next: nothing dispatches timers any more,
    // and the running timer goes on the message thread.
    timer.reset();

    std::fprintf (stderr, handedOver ? "the thread that ended it is the message thread\n" : "the message thread has gone\n");
    std::fflush (stderr);
    std::_Exit (handedOver ? 0 : 1);
}
} // namespace

TEST (PluginMessageThread, WhenItGoesTheThreadThatEndedItBecomesTheMessageThread)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (endPluginMessageThread(), ::testing::ExitedWithCode (0), "the thread that ended it is the message thread");
}

TEST (PluginMessageThread, SleepsWhileIdleYetDispatchesMessagesAndTimersAtOnceAndStopsPromptly)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // Stopping the thread is part of the child's run: a stop that never returned
    // would leave the child hanging, and the test's timeout would report it.
    EXPECT_EXIT (checkPluginMessageThread(), ::testing::ExitedWithCode (0), "message thread checks passed");
}
