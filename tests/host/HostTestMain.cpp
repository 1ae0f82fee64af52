// The host tests run on the framework's message thread, as a host's main thread.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/NoStrayDisplay.h"

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    const char* display = std::getenv ("DISPLAY");
    const bool haveDisplay = display != nullptr && *display != 0;

    zarn::test::avoidStrayDisplay();
    ::testing::InitGoogleTest (&argc, argv);

    // The editor windows need a display: without one they are left out (also
    // from the list CTest reads), and CTest runs them on a virtual display of
    // their own (host_window_tests).
    if (! haveDisplay)
    {
        std::string filter = GTEST_FLAG_GET (filter);
        filter += filter.find ('-') == std::string::npos ? "-Vst3EditorWindow.*" : ":Vst3EditorWindow.*";
        GTEST_FLAG_SET (filter, filter);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
