#pragma once

// The X atoms a window manager defines. A bare virtual display has no window
// manager, so they do not exist, and JUCE 7 hands atom 0 to the X server,
// which ends the program at the first window. Tests that open windows define
// them first, as a window manager would, on a connection they hold open (the
// server forgets its atoms when its last client leaves).

#include <X11/Xlib.h>

#include <initializer_list>

namespace zarn::test
{
inline void defineWindowManagerAtoms (Display* display)
{
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                              "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_STATE_ABOVE",
                              "_NET_WM_STATE_SKIP_TASKBAR" })
        XInternAtom (display, name, False);

    XSync (display, False);
}
} // namespace zarn::test
