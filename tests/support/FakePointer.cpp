/*
 * Sends synthetic pointer events through XTEST on a display connection of its own, opened at
 * construction. Every event is followed by step, which waits until the server has processed the
 * request and then runs the host's loop five times. This way the window handles each event before
 * the next one is sent.
 */
#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zarn::test
{
struct FakePointer::Impl
{
    Display* display = nullptr;
    bool available = false;
    std::function<void()> serve;

    void step()
    {
        XSync (display, False);

        for (int i = 0; i < 5; ++i)
            serve();
    }
};

FakePointer::FakePointer (std::function<void()> serveHost) : impl (std::make_unique<Impl>())
{
    impl->serve = std::move (serveHost);
    impl->display = XOpenDisplay (nullptr);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    impl->available = impl->display != nullptr
                      && XTestQueryExtension (impl->display, &eventBase, &errorBase, &major, &minor);
}

FakePointer::~FakePointer()
{
    if (impl->display != nullptr)
        XCloseDisplay (impl->display);
}

bool FakePointer::isAvailable() const
{
    return impl->available;
}

void FakePointer::moveTo (int x, int y)
{
    XTestFakeMotionEvent (impl->display, -1, x, y, 0);
    impl->step();
}

void FakePointer::press()
{
    XTestFakeButtonEvent (impl->display, 1, True, 0);
    impl->step();
}

void FakePointer::release()
{
    XTestFakeButtonEvent (impl->display, 1, False, 0);
    impl->step();
}

void FakePointer::click (int x, int y)
{
    moveTo (x, y);
    press();
    release();
}

void FakePointer::drag (int x0, int y0, int x1, int y1, int steps)
{
    moveTo (x0, y0);
    press();

    // Integer interpolation ends exactly on the target: going from x 0 to 10 in 8 steps, the moves
    // go to 1, 2, 3, 5, 6, 7, 8 and 10.
    for (int i = 1; i <= steps; ++i)
        moveTo (x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);

    release();
}
} // namespace zarn::test
