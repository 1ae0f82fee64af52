// The allocation tests, and the child processes that their bundle tests start
// (AllocationChild.h). Both run on the framework's message thread, as a host's
// main thread.

#include "AllocationChild.h"

#include "support/NoStrayDisplay.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>

int main (int argc, char** argv)
{
    zarn::test::avoidStrayDisplay();

    if (argc >= 2 && std::string (argv[1]) == zarn::test::allocation::childFlag)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        return zarn::test::allocation::runChild (argc - 2, argv + 2);
    }

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
