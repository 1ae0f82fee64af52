#pragma once

// The user's mouse for tests of plug-in windows in a host: moves the X server's
// pointer and presses its first button through the XTEST extension, so the
// window gets the events a real user makes, whatever toolkit or framework copy
// serves it. Positions are in root-window (screen) pixels. Link
// support/FakePointer.cpp, Xtst and X11. Needs a display of its own (the tests
// run on a virtual one): the pointer is the server's, shared by every client.
// Kept apart from Xlib's headers, whose macros (None, Bool) clash with others.

#include <functional>
#include <memory>

namespace zarn::test
{
class FakePointer
{
public:
    /** `serveHost` runs the host's event loop for a moment; it is called after
        every step, so the window handles each event before the next one comes. */
    explicit FakePointer (std::function<void()> serveHost);
    ~FakePointer();

    FakePointer (const FakePointer&) = delete;
    FakePointer& operator= (const FakePointer&) = delete;

    /** False without a display or without the XTEST extension. */
    bool isAvailable() const;

    void moveTo (int x, int y);
    void press();
    void release();
    void click (int x, int y);

    /** Press at the start, move to the end in `steps` even steps, release there. */
    void drag (int x0, int y0, int x1, int y1, int steps = 8);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace zarn::test
