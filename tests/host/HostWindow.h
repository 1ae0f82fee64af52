#pragma once

// A host's own top-level window on the X display, for embedding a plug-in's
// editor in it, on a display connection of its own. Kept apart from the SDK
// and framework headers: Xlib's macros (None, Bool, Status) clash with theirs.

#include <memory>

namespace zarn::test
{
class HostWindow
{
public:
    /** A new mapped window; null when no display can be opened (DISPLAY unset or
        naming none). Defines the atoms a window manager would. */
    static std::unique_ptr<HostWindow> create (int width, int height);

    ~HostWindow();

    /** The X window id, as IPlugView::attached takes it. */
    unsigned long getId() const;

    void resize (int width, int height);
    int getWidth() const { return width; }
    int getHeight() const { return height; }

private:
    struct Impl;
    HostWindow (std::unique_ptr<Impl>, int width, int height);
    std::unique_ptr<Impl> impl;
    int width, height;
};
} // namespace zarn::test
