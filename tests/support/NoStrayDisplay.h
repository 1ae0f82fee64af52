#pragma once

#include <cstdlib>

namespace zarn::test
{
/** With no display named, the framework (ours, or a plug-in's own copy)
    connects to ":0.0", to whatever X server happens to run there on this
    machine, and Xlib ends the process when that server goes away. Call before
    the framework starts: names a display that cannot exist unless one is set. */
inline void avoidStrayDisplay()
{
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":32767", 1);
}
} // namespace zarn::test
