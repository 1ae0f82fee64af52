// Entry point of the editor tests: initialises the framework for the whole run
// on this (the message) thread and turns every framework assertion into a
// failure of the test that was running. Where there is no display, the tests
// that need one (DesktopTest.*) are left out.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

bool hasDisplay()
{
    static const bool named = std::getenv ("DISPLAY") != nullptr && *std::getenv ("DISPLAY") != 0;
    return named;
}

ScopedJuceAssertionsExpected::ScopedJuceAssertionsExpected() : start (juceAssertionCount()) { ++expectedScopes; }
ScopedJuceAssertionsExpected::~ScopedJuceAssertionsExpected() { --expectedScopes; }
} // namespace editortest

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The tests that open real windows and menus need a display; without one they
    // are left out (also from the list CTest reads), and CTest runs them on a
    // virtual display of their own. JUCE falls back to display :0 when DISPLAY is
    // unset, which would tie the headless tests to whatever X server runs there
    // (and end them with it): an invalid name keeps them off every server.
    if (! editortest::hasDisplay())
    {
        setenv ("DISPLAY", ":-1", 1);
        std::string filter = GTEST_FLAG_GET (filter);
        filter += filter.find ('-') == std::string::npos ? "-DesktopTest.*" : ":DesktopTest.*";
        GTEST_FLAG_SET (filter, filter);
    }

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
