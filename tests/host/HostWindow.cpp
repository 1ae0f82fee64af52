/*
 * Opens an X display connection of its own, creates and maps a plain top-level window of the asked
 * size on it, and closes both when the object is destroyed. When no display opens, create returns
 * null and nothing else is made. The error handler and window-manager atoms are set up before the
 * window exists.
 */
#include "HostWindow.h"

#include "support/WindowManagerAtoms.h"

namespace zarn::test
{
struct HostWindow::Impl
{
    Display* display = nullptr;
    Window window = 0;
};

// Private: only create builds one, after the display and window are set up.
HostWindow::HostWindow (std::unique_ptr<Impl> i, int w, int h) : impl (std::move (i)), width (w), height (h) {}

std::unique_ptr<HostWindow> HostWindow::create (int width, int height)
{
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay (nullptr);

    if (impl->display == nullptr)
        return nullptr;

    // As GTK and Qt hosts do: an X error is reported, not fatal.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    defineWindowManagerAtoms (impl->display);

    impl->window = XCreateSimpleWindow (impl->display, DefaultRootWindow (impl->display), 0, 0, (unsigned) width,
                                        (unsigned) height, 0, 0, 0);
    XStoreName (impl->display, impl->window, "Zarn test host");
    XMapWindow (impl->display, impl->window);
    // Waits until the server has handled the create and map requests, so the window id exists on
    // the server when create returns.
    XSync (impl->display, False);

    return std::unique_ptr<HostWindow> (new HostWindow (std::move (impl), width, height));
}

HostWindow::~HostWindow()
{
    XDestroyWindow (impl->display, impl->window);
    XCloseDisplay (impl->display);
}

unsigned long HostWindow::getId() const
{
    return impl->window;
}

void HostWindow::resize (int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    XResizeWindow (impl->display, impl->window, (unsigned) width, (unsigned) height);
    // The same wait, so the new size is applied before the caller goes on.
    XSync (impl->display, False);
}
} // namespace zarn::test
