// The host tests run on the framework's message thread, as a host's main thread.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/NoStrayDisplay.h"

int main (int argc, char** argv)
{
    zarn::test::avoidStrayDisplay();
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
