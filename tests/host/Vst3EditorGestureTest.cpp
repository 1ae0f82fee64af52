// Edits made in the plug-in's window as a user makes them (the X server's own
// pointer, moved and pressed through XTEST), heard by a VST3 host's component
// handler: every value comes between beginEdit and endEdit of its parameter, as
// hosts need for touch automation, and for the switches, the graph handles and
// the model list as much as for the sliders.
//
// Needs an X display: left out without one (HostTestMain.cpp); CTest runs it
// on a virtual one (host_window_tests).

#include "HostWindow.h"
#include "Vst3TestHost.h"

#include "support/FakePointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace zarn::test;

namespace
{
constexpr double sampleRate = 48000.0;

// Where the window (at the host window's origin) places the controls: the left
// column at fixed pixels, the decay editor at (344, 72) and 368 pixels narrower
// than the window (it opens at the size a window of the plug-in last had).
constexpr int dryToggleX = 15 + 12, dryToggleY = 226 + 12;
constexpr int decayX = 344, decayY = 72;
constexpr int modelListX = 24 + 100, modelListY = 280 + 12, modelListBottom = 280 + 24;
constexpr int firstModelY = modelListBottom + 12;  // the first entry of the list's menu

/** The pixel column of a frequency on the decay editor's scale (10 Hz to half the sample rate). */
int decayPixelX (double frequency, int windowWidth)
{
    const int decayWidth = windowWidth - 368;
    const double position = std::log10 (frequency / 10.0) / std::log10 (sampleRate / 2.0 / 10.0);
    return decayX + 1 + (int) ((decayWidth - 1) * position);
}

std::string describe (const std::vector<Vst3Instance::Edit>& edits)
{
    std::string text;

    for (const auto& e : edits)
        text += std::string (e.kind == Vst3Instance::Edit::begin ? "begin " : e.kind == Vst3Instance::Edit::end ? "end " : "perform ")
                + std::to_string (e.id) + (e.kind == Vst3Instance::Edit::perform ? " " + std::to_string (e.value) : "") + "; ";

    return text;
}

class Vst3Gestures
{
public:
    explicit Vst3Gestures (Vst3Instance& i) : instance (i) {}

    /** Serves the window until the host has heard the end of a gesture of `id`
        (or five seconds have passed); everything heard so far. */
    std::vector<Vst3Instance::Edit> waitForEnd (std::uint32_t id)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (std::chrono::steady_clock::now() < deadline)
        {
            runEditorLoop (5);

            for (auto& e : instance.takeEdits())
                heard.push_back (e);

            for (const auto& e : heard)
                if (e.kind == Vst3Instance::Edit::end && e.id == id)
                    return std::exchange (heard, {});
        }

        return std::exchange (heard, {});
    }

    void serveFor (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        while (std::chrono::steady_clock::now() < end)
            runEditorLoop (5);
    }

private:
    Vst3Instance& instance;
    std::vector<Vst3Instance::Edit> heard;
};

/** Every edit is of `id`; one begin first, one end last, and at least one value between. */
void expectOneGestureAroundValues (const std::vector<Vst3Instance::Edit>& edits, std::uint32_t id)
{
    ASSERT_GE (edits.size(), 3u) << describe (edits);
    EXPECT_EQ (edits.front().kind, Vst3Instance::Edit::begin) << describe (edits);
    EXPECT_EQ (edits.back().kind, Vst3Instance::Edit::end) << describe (edits);

    for (size_t i = 0; i < edits.size(); ++i)
    {
        EXPECT_EQ (edits[i].id, id) << describe (edits);

        if (i > 0 && i + 1 < edits.size())
        {
            EXPECT_EQ (edits[i].kind, Vst3Instance::Edit::perform) << describe (edits);
        }
    }
}

TEST (Vst3EditorWindow, SwitchHandleAndListEditsReachTheHostAsGesturesAroundTheirValues)
{
    if (HostWindow::create (1, 1) == nullptr)
        GTEST_SKIP() << "no X display";

    std::string error;
    auto* module = Vst3Module::load (ZARN_TEST_VST3_BUNDLE, error);
    ASSERT_NE (module, nullptr) << error;
    auto instance = module->createInstance (error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->prepare (sampleRate, 512));
    auto window = instance->openEditor (error);
    ASSERT_NE (window, nullptr) << error;

    FakePointer pointer ([] { runEditorLoop (2); });
    ASSERT_TRUE (pointer.isAvailable()) << "the X server has no XTEST extension";

    Vst3Gestures host (*instance);
    host.serveFor (300);  // the window is mapped and has refreshed once
    instance->takeEdits();

    // The dry signal's switch: on to off.
    {
        SCOPED_TRACE ("dry switch");
        pointer.click (dryToggleX, dryToggleY);
        const auto edits = host.waitForEnd (23);
        ASSERT_NO_FATAL_FAILURE (expectOneGestureAroundValues (edits, 23));
        EXPECT_EQ (edits[edits.size() - 2].value, 1.0);
    }

    // The decay editor's cut-off handle (on the top edge), dragged to the left.
    {
        SCOPED_TRACE ("cut-off handle");
        const double before = instance->getControllerValue (5);
        const double frequency = std::stod (instance->getControllerText (5, before));
        const int x = decayPixelX (frequency, window->getWidth());
        host.serveFor (600);  // apart from the click above, so no double click
        pointer.drag (x, decayY + 4, x - 80, decayY + 40);
        const auto edits = host.waitForEnd (5);
        ASSERT_NO_FATAL_FAILURE (expectOneGestureAroundValues (edits, 5));
        EXPECT_LT (edits[edits.size() - 2].value, before);
    }

    // The early-reflection model list: opened, then its first model ("Room 1") chosen.
    {
        SCOPED_TRACE ("model list");
        ASSERT_NE (instance->getControllerValue (12), 0.0);
        host.serveFor (600);
        pointer.click (modelListX, modelListY);
        host.serveFor (500);  // the menu opens
        pointer.click (modelListX, firstModelY);
        const auto edits = host.waitForEnd (12);
        ASSERT_NO_FATAL_FAILURE (expectOneGestureAroundValues (edits, 12));
        EXPECT_EQ (edits[edits.size() - 2].value, 0.0);
    }

    window.reset();
}
} // namespace
