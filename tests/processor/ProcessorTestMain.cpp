// The framework's message thread is this program's main thread, as in a host.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>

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

    // Only a death test's child gets here with the framework still up: it exits
    // from inside a test, and the test framework deletes its environments after
    // the process's other static objects, the framework's own among them, are
    // gone. Shutting the framework down then would use them; the process ends
    // anyway, so what is still up is left to it, and stays reachable (an atomic
    // store, which the compiler keeps though nothing reads it).
    ~JuceEnvironment() override { leftAtExit.store (juce.release()); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::atomic<juce::ScopedJuceInitialiser_GUI*> leftAtExit { nullptr };
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
} // namespace
