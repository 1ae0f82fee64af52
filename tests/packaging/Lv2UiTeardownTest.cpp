// The plug-in's window opened and closed in an LV2 host any number of times, in
// any order with the deletion of instances, on the host's UI thread and on
// others: no framework callback may run on a freed object, and the framework
// may not report a fault ("JUCE Assertion failure", which development builds
// print) such as a running timer destroyed away from the message thread.
//
// Needs an X display (ctest runs this program with a virtual one) and skips
// without one.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names
#include "support/ErrorOutputCapture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace
{
using namespace zarn::test::lilvhost;
using zarn::test::ErrorOutputCapture;

bool haveDisplay()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}

/** An instance as a host keeps it: maybe with its window open. */
struct Slot
{
    std::unique_ptr<Instance> instance;
    std::unique_ptr<Ui> ui;
};

void runSomeBlocks (Instance& instance, std::mt19937& random)
{
    // A structural change now and then: a rebuild completes on the plug-in's own thread.
    if (random() % 2 == 0)
        instance.control ("RoomSize") = (float) (random() % 100);
    instance.process (silence(), blockSize * (1 + (int) (random() % 4)));
}

void idleWindows (std::array<Slot, 3>& slots, int times)
{
    for (int i = 0; i < times; ++i)
    {
        for (auto& slot : slots)
            if (slot.ui != nullptr)
                slot.ui->runIdle (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

/** Deletes an instance on a thread of its own while this thread keeps the other
    windows running, as a host deleting in the background does. */
void deleteOnAnotherThread (std::array<Slot, 3>& slots, Slot& slot)
{
    std::atomic<bool> done { false };
    std::thread deleter ([&] {
        slot.instance.reset();
        done = true;
    });

    while (! done)
        idleWindows (slots, 1);

    deleter.join();
}

TEST (Lv2HostWindow, OpenedAndClosedInAnyOrderWithInstanceDeletionItNeverFaults)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display";

    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    ErrorOutputCapture errors;
    std::array<Slot, 3> slots;
    std::mt19937 random (20240611);

    const auto open = [&] (Slot& slot) {
        slot.ui = std::make_unique<Ui> (w, *slot.instance);
        ASSERT_NE (slot.ui->handle, nullptr);
        ASSERT_NE (slot.ui->idle, nullptr);
    };

    // The way a user meets it: open the window, close it, quit the host at once.
    for (int round = 0; round < 3; ++round)
    {
        auto& slot = slots[0];
        slot.instance = std::make_unique<Instance> (w);
        ASSERT_NE (slot.instance->instance, nullptr);
        runSomeBlocks (*slot.instance, random);
        open (slot);
        idleWindows (slots, 10);
        if (round == 1)
            slot.ui->resize (900, 640);  // a new size the window stores when it closes
        slot.ui.reset();
        slot.instance.reset();
    }

    // Any order: windows of several instances open at once, closed, reopened;
    // instances deleted right after their window closed, on this thread or
    // another while other windows stay open, or after a pause in which the
    // plug-in's own message thread runs.
    for (int step = 0; step < 120; ++step)
    {
        auto& slot = slots[random() % slots.size()];

        switch (random() % 6)
        {
            case 0:
                if (slot.instance == nullptr)
                {
                    slot.instance = std::make_unique<Instance> (w);
                    ASSERT_NE (slot.instance->instance, nullptr);
                }
                runSomeBlocks (*slot.instance, random);
                break;

            case 1:
                if (slot.instance != nullptr && slot.ui == nullptr)
                    open (slot);
                idleWindows (slots, 1 + (int) (random() % 8));
                break;

            case 2:
                if (slot.ui != nullptr && random() % 2 == 0)
                    slot.ui->resize (800 + (int) (random() % 200), 560 + (int) (random() % 200));
                idleWindows (slots, 1 + (int) (random() % 8));
                break;

            case 3:
                slot.ui.reset();
                break;

            case 4:
                slot.ui.reset();  // a host closes the window before it deletes the instance
                if (random() % 2 == 0)
                    slot.instance.reset();
                else if (slot.instance != nullptr)
                    deleteOnAnotherThread (slots, slot);
                break;

            default:
                std::this_thread::sleep_for (std::chrono::milliseconds (random() % 150));
                break;
        }
    }

    for (auto& slot : slots)
    {
        slot.ui.reset();
        slot.instance.reset();
    }

    const auto output = errors.finish();
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
}
} // namespace
