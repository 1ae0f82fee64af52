// Entry point of the editor tests: initialises the framework for the whole run
// on this (the message) thread and turns every framework assertion into a
// failure of the test that was running.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace editortest
{
namespace
{
std::atomic<int> assertionCount { 0 };
std::atomic<int> expectedScopes { 0 };

class AssertionLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (! message.contains ("JUCE Assertion failure"))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            return;
        }

        ++assertionCount;

        if (expectedScopes.load() == 0)
            ADD_FAILURE() << message;
    }
};
} // namespace

int juceAssertionCount() { return assertionCount.load(); }

ScopedJuceAssertionsExpected::ScopedJuceAssertionsExpected() : start (juceAssertionCount()) { ++expectedScopes; }
ScopedJuceAssertionsExpected::~ScopedJuceAssertionsExpected() { --expectedScopes; }
} // namespace editortest

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    editortest::AssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
