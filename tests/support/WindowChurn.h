#pragma once

// A plug-in's windows opened and closed as users and hosts do it, in any order
// with the deletion of instances: the scenario that the LV2 and the VST3
// window tests run through their own raw hosts.
//
// First the way a user meets it, three times: an instance, its window opened,
// run, closed, and the instance deleted at once (the host quits or the track
// goes), once after a resize that the window stores when it closes. Then a
// seeded random walk over three instances: windows of several instances open
// at once, closed and reopened, resized; instances created and given blocks
// (with a parameter change that leaves a rebuild running), deleted right after
// their window closed, on this thread (the host's UI thread) or on another
// while this thread keeps the other windows running, or after a pause in which
// the plug-in's own message thread runs.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace zarn::test
{
/** What a test host does for the churn; Instance and Window are its own types. */
template <typename Instance, typename Window>
struct WindowChurnHost
{
    /** A new instance, ready to process; null (with a test failure) if not. */
    std::function<std::unique_ptr<Instance>()> createInstance;

    /** A few blocks, sometimes after a parameter change that needs a rebuild. */
    std::function<void (Instance&, std::mt19937&)> runSomeBlocks;

    /** The instance's window, opened; null (with a test failure) if not. */
    std::function<std::unique_ptr<Window> (Instance&)> openWindow;

    /** A new size, as the user drags the window's edge. */
    std::function<void (Window&, int width, int height)> resizeWindow;

    /** One pass of the host's UI loop over the open windows (a few milliseconds). */
    std::function<void (const std::vector<Window*>&)> runWindows;
};

template <typename Instance, typename Window>
void runWindowChurn (const WindowChurnHost<Instance, Window>& host, unsigned seed, int steps = 120)
{
    struct Slot
    {
        std::unique_ptr<Instance> instance;
        std::unique_ptr<Window> window;
    };

    std::array<Slot, 3> slots;
    std::mt19937 random (seed);

    const auto runWindows = [&] (int times) {
        for (int i = 0; i < times; ++i)
        {
            std::vector<Window*> open;
            for (auto& slot : slots)
                if (slot.window != nullptr)
                    open.push_back (slot.window.get());
            host.runWindows (open);
        }
    };

    // A host deleting in the background: this thread keeps the other windows running.
    const auto deleteOnAnotherThread = [&] (Slot& slot) {
        std::atomic<bool> done { false };
        std::thread deleter ([&] {
            slot.instance.reset();
            done = true;
        });

        while (! done)
            runWindows (1);

        deleter.join();
    };

    for (int round = 0; round < 3; ++round)
    {
        auto& slot = slots[0];
        slot.instance = host.createInstance();
        ASSERT_NE (slot.instance, nullptr);
        host.runSomeBlocks (*slot.instance, random);
        slot.window = host.openWindow (*slot.instance);
        ASSERT_NE (slot.window, nullptr);
        runWindows (10);
        if (round == 1)
            host.resizeWindow (*slot.window, 900, 640);
        slot.window.reset();
        slot.instance.reset();
    }

    for (int step = 0; step < steps; ++step)
    {
        auto& slot = slots[random() % slots.size()];

        switch (random() % 6)
        {
            case 0:
                if (slot.instance == nullptr)
                {
                    slot.instance = host.createInstance();
                    ASSERT_NE (slot.instance, nullptr);
                }
                host.runSomeBlocks (*slot.instance, random);
                break;

            case 1:
                if (slot.instance != nullptr && slot.window == nullptr)
                {
                    slot.window = host.openWindow (*slot.instance);
                    ASSERT_NE (slot.window, nullptr);
                }
                runWindows (1 + (int) (random() % 8));
                break;

            case 2:
                if (slot.window != nullptr && random() % 2 == 0)
                    host.resizeWindow (*slot.window, 800 + (int) (random() % 200), 560 + (int) (random() % 200));
                runWindows (1 + (int) (random() % 8));
                break;

            case 3:
                slot.window.reset();
                break;

            case 4:
                slot.window.reset();  // a host closes the window before it deletes the instance
                if (random() % 2 == 0)
                    slot.instance.reset();
                else if (slot.instance != nullptr)
                    deleteOnAnotherThread (slot);
                break;

            default:  // a random pause: the framework's timers and the rebuilds run meanwhile
                std::this_thread::sleep_for (std::chrono::milliseconds (random() % 150));
                break;
        }
    }

    for (auto& slot : slots)
    {
        slot.window.reset();
        slot.instance.reset();
    }
}
} // namespace zarn::test
