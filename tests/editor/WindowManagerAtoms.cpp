// Part of the desktop tests (DesktopTest.*): the X atoms a window manager would define.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include "support/WindowManagerAtoms.h"

namespace
{
/** The atoms a window manager would define (support/WindowManagerAtoms.h),
    on a connection held open for the whole run. */
class WindowManagerAtoms : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (! editortest::hasDisplay())
            return;  // headless: no window is opened

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "the display named in DISPLAY cannot be opened";

        zarn::test::defineWindowManagerAtoms (display);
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
