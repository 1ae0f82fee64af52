// Edits made in the plug-in's window as a user makes them (the X server's own
// pointer, moved and pressed through XTEST), heard by an LV2 host through the
// plug-in's UI: every port write comes between ui:touch begin and end of its
// port, as hosts need for touch automation, for the switches and the graph
// handles as much as for the sliders.
//
// Needs an X display (ctest runs this program with a virtual one) and skips
// without one.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names
#include "support/FakePointer.h"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zarn::test::lilvhost;
using Message = Ui::Message;

std::string describe (const std::vector<Message>& messages)
{
    std::string text;

    for (const auto& m : messages)
        text += std::string (m.kind == Message::touchBegin ? "touch " : m.kind == Message::touchEnd ? "release " : "write ")
                + std::to_string (m.port) + (m.kind == Message::write ? " " + std::to_string (m.value) : "") + "; ";

    return text;
}

/** Serves the UI until it has released `port` (or five seconds have passed); the
    messages since `from`. */
std::vector<Message> waitForRelease (Ui& ui, size_t from, uint32_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (std::chrono::steady_clock::now() < deadline)
    {
        ui.runIdle (1);

        for (size_t i = from; i < ui.messages.size(); ++i)
            if (ui.messages[i].kind == Message::touchEnd && ui.messages[i].port == port)
                return { ui.messages.begin() + (long) from, ui.messages.end() };

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return { ui.messages.begin() + (long) from, ui.messages.end() };
}

void serveFor (Ui& ui, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (std::chrono::steady_clock::now() < end)
    {
        ui.runIdle (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

/** Every message is of `port`: a touch first, a release last, at least one write between. */
void expectOneTouchAroundWrites (const std::vector<Message>& messages, uint32_t port)
{
    ASSERT_GE (messages.size(), 3u) << describe (messages);
    EXPECT_EQ (messages.front().kind, Message::touchBegin) << describe (messages);
    EXPECT_EQ (messages.back().kind, Message::touchEnd) << describe (messages);

    for (size_t i = 0; i < messages.size(); ++i)
    {
        EXPECT_EQ (messages[i].port, port) << describe (messages);

        if (i > 0 && i + 1 < messages.size())
        {
            EXPECT_EQ (messages[i].kind, Message::write) << describe (messages);
        }
    }
}

TEST (Lv2HostWindow, SwitchAndHandleEditsReachTheHostAsWritesBetweenTouchAndRelease)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);
    instance.process (silence(), blockSize);

    Ui ui (w, instance);
    if (ui.display == nullptr)
        GTEST_SKIP() << "no X display";

    ASSERT_NE (ui.handle, nullptr);
    ASSERT_NE (ui.idle, nullptr);

    zarn::test::FakePointer pointer ([&ui] { ui.runIdle (1); });
    ASSERT_TRUE (pointer.isAvailable()) << "the X server has no XTEST extension";
    serveFor (ui, 300);  // the window is mapped and has refreshed once

    // Where the window is on the screen, and how wide.
    Window child = 0;
    int left = 0, top = 0;
    XTranslateCoordinates (ui.display, (Window) (uintptr_t) ui.widget, DefaultRootWindow (ui.display), 0, 0, &left,
                           &top, &child);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE (XGetGeometry (ui.display, (Window) (uintptr_t) ui.widget, &root, &x, &y, &width, &height, &border, &depth));
    ASSERT_GE (width, 800u);

    // The dry signal's switch (at 15, 226 in the window): on to off.
    {
        SCOPED_TRACE ("dry switch");
        const auto port = instance.index ("BypassDrySignal");
        const auto from = ui.messages.size();
        pointer.click (left + 27, top + 238);
        const auto messages = waitForRelease (ui, from, port);
        ASSERT_NO_FATAL_FAILURE (expectOneTouchAroundWrites (messages, port));
        EXPECT_EQ (messages[messages.size() - 2].value, 1.0f);
    }

    // The decay editor's cut-off handle, on its top edge: dragged to the left. The
    // editor is at (344, 72), 368 pixels narrower than the window, and spans 10 Hz
    // to half the sample rate.
    {
        SCOPED_TRACE ("cut-off handle");
        const auto port = instance.index ("CutOffFreq");
        const float before = instance.control ("CutOffFreq");
        const double position = std::log10 (before / 10.0) / std::log10 (sampleRate / 2.0 / 10.0);
        const int handleX = left + 344 + 1 + (int) ((double) (width - 368 - 1) * position);
        serveFor (ui, 600);  // apart from the click above, so no double click
        const auto from = ui.messages.size();
        pointer.drag (handleX, top + 76, handleX - 80, top + 110);
        const auto messages = waitForRelease (ui, from, port);
        ASSERT_NO_FATAL_FAILURE (expectOneTouchAroundWrites (messages, port));
        EXPECT_LT (messages[messages.size() - 2].value, before);
    }
}
} // namespace
