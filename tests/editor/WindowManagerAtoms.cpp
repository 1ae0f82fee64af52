// Part of the desktop tests (DesktopTest.*): the X atoms a window manager would define.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
/** A bare virtual display has no window manager, so the atoms one defines
    (WM_PROTOCOLS, WM_STATE...) do not exist, and JUCE 7 hands atom 0 to the X
    server, which ends the program at the first window. They are defined here as
    a window manager would, on a connection held open for the whole run (the
    server forgets its atoms when its last client leaves). */
class WindowManagerAtoms : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (! editortest::hasDisplay())
            return;  // headless: no window is opened

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "the display named in DISPLAY cannot be opened";

        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                                  "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_STATE_ABOVE",
                                  "_NET_WM_STATE_SKIP_TASKBAR" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    Display* display = nullptr;
};

const auto* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtoms());
} // namespace
