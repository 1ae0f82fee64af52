// The plug-in's window opened and closed in an LV2 host any number of times, in
// any order with the deletion of instances, on the host's UI thread and on
// others (support/WindowChurn.h): no framework callback may run on a freed
// object, and the framework may not report a fault ("JUCE Assertion failure",
// which development builds print) such as a running timer destroyed away from
// the message thread.
//
// Needs an X display (ctest runs this program with a virtual one) and skips
// without one.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names
#include "support/ErrorOutputCapture.h"
#include "support/WindowChurn.h"

#include <chrono>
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

TEST (Lv2HostWindow, OpenedAndClosedInAnyOrderWithInstanceDeletionItNeverFaults)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display";

    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    zarn::test::WindowChurnHost<Instance, Ui> host;

    host.createInstance = [&] {
        auto instance = std::make_unique<Instance> (w);
        EXPECT_NE (instance->instance, nullptr);
        return instance->instance != nullptr ? std::move (instance) : nullptr;
    };

    host.runSomeBlocks = [] (Instance& instance, std::mt19937& random) {
        // A structural change now and then: a rebuild completes on the plug-in's own thread.
        if (random() % 2 == 0)
            instance.control ("RoomSize") = (float) (random() % 100);
        instance.process (silence(), blockSize * (1 + (int) (random() % 4)));
    };

    host.openWindow = [&] (Instance& instance) {
        auto ui = std::make_unique<Ui> (w, instance);
        EXPECT_TRUE (ui->handle != nullptr && ui->idle != nullptr);
        return ui->handle != nullptr && ui->idle != nullptr ? std::move (ui) : nullptr;
    };

    host.resizeWindow = [] (Ui& ui, int width, int height) { ui.resize (width, height); };

    host.runWindows = [] (const std::vector<Ui*>& open) {
        for (auto* ui : open)
            ui->runIdle (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };

    ErrorOutputCapture errors;
    zarn::test::runWindowChurn (host, 20240611);

    const auto output = errors.finish();
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
}
} // namespace
