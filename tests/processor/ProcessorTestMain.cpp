// The framework's message thread is this program's main thread, as in a host.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "support/NoStrayDisplay.h"

namespace
{
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        zarn::test::avoidStrayDisplay();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { juce.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
} // namespace
