/*
 * Tests the equalizer curve editor by setting it up at 401 x 201 pixels over 10 Hz to 22050 Hz and
 * -12 to +12 dB with four bands, then driving it with simulated presses, drags, wheel turns,
 * modifier changes and double clicks. Expected handle positions, band values and grid lines are
 * recomputed in double precision by xOf and frequencyOf, not taken from the editor. BandListener
 * appends every callback to one shared log, so tests can check the call order across several
 * listeners. It can also rewrite the band it is handed, so tests can check that a listener's edit
 * becomes the stored band and moves the handle. A drag or wheel only acts after a press on a
 * handle has made its band active.
 */
#include "EqualizerCurveEditor.h"

#include "CurveEditorTestSupport.h"
#include "EqualizerTestSupport.h"
#include "GuiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using graphtest::makeBand;
using graphtest::Mouse;
using graphtest::TestTheme;
using Band = EqualizerCurveEditor::BandDefinition;
using E = EqualizerCurveEditor;

namespace
{
/** Records band notifications and may rewrite each edited band. */
struct BandListener : EqualizerCurveEditor::Listener
{
    // Holds the log by reference, so the vector passed in must outlive the listener; the fixture's
    // log does.
    BandListener (juce::String n, std::vector<juce::String>& l) : name (std::move (n)), log (l) {}

    // Logs "<name> changed <band>" and keeps a copy of the band, then lets rewrite edit the same
    // reference. The tests show that edit ending up as the editor's stored band.
    void bandDefinitionChanged (EqualizerCurveEditor*, int band, Band& b) override
    {
        log.push_back (name + " changed " + juce::String (band));
        // Copied before rewrite runs, so received holds the editor's own computed values. One
        // example is the +infinity slope that a later clamp replaces.
        received.push_back (b);
        // An empty std::function is skipped, so a listener without a rewrite leaves the band as
        // the editor computed it.
        if (rewrite) rewrite (b);
    }
    void resetBand (EqualizerCurveEditor*, int band) override { log.push_back (name + " reset " + juce::String (band)); }
    void activeBandChanged (EqualizerCurveEditor*, int band) override { log.push_back (name + " active " + juce::String (band)); }
    // Records the frequency and gain of the pointer position that a background double click
    // reports.
    void newBandRequest (EqualizerCurveEditor*, float f, float g) override
    {
        log.push_back (name + " new");
        requestFrequency = f;
        requestGain = g;
    }
    void bandModeChanged (EqualizerCurveEditor*, bool ctrl, bool shift) override
    {
        // A held key is logged by name and a free one as "-", so ctrl alone gives "mode ctrl-" and
        // neither gives "mode --".
        log.push_back (name + " mode " + (ctrl ? "ctrl" : "-") + (shift ? "shift" : "-"));
    }

    juce::String name;
    std::vector<juce::String>& log;
    std::function<void (Band&)> rewrite;
    std::vector<Band> received;
    // Stay zero until the first newBandRequest.
    float requestFrequency = 0.0f, requestGain = 0.0f;
};

/** A window-like listener of both kinds, as the product editor is. */
struct BothListener : EqualizerCurveEditor::Listener, CurveEditor::Listener
{
    void bandDefinitionChanged (EqualizerCurveEditor*, int, Band&) override {}
    void resetBand (EqualizerCurveEditor*, int) override {}
    // Keeps the id of every handle whose drag starts, auxiliary edge and slope handles included,
    // so a test can check that the editor reaches a listener of both kinds.
    void handleDragStarted (CurveEditor*, int id, CurveEditor::Handle&) override { started.push_back (id); }
    void handlePositionChanged (CurveEditor*, int, CurveEditor::Handle&) override {}
    void handleDoubleClick (CurveEditor*, int, CurveEditor::Handle&) override {}

    std::vector<int> started;
};

/** The editor as the product sets it up: 10 Hz to 22050 Hz, -12 to +12 dB,
    401 x 201 pixels (400 and 200 pixel steps between the edges). */
class EqualizerEditorTest : public ::testing::Test
{
protected:
    // Sample rate 44100 puts the axis top at 22050 Hz, the bound xOf assumes. Band 0 is a low
    // shelf at 100 Hz and +3 dB, and band 1 a cyan peak at 1 kHz and -6 dB with bandwidth 1 and
    // slope 12. Band 2 is a flat high shelf at 8 kHz, and band 3 a high pass at 30 Hz.
    EqualizerEditorTest()
    {
        editor.setLookAndFeel (&theme);
        editor.setSize (401, 201);
        editor.setSampleRate (44100.0f);
        editor.setMinFrequency (10.0f);
        editor.setGainRange (-12.0f, 12.0f);

        editor.setBand (0, makeBand (E::lowShelfFilter, 100.0f, 3.0f));
        editor.setBand (1, makeBand (E::peakFilter, 1000.0f, -6.0f, 1.0f, 12.0f, E::allChannels, juce::Colours::cyan));
        editor.setBand (2, makeBand (E::highShelfFilter, 8000.0f, 0.0f));
        editor.setBand (3, makeBand (E::highPassFilter, 30.0f, 0.0f));
    }

    // Detaches the theme so the editor no longer refers to it while the fixture's members are
    // destroyed.
    ~EqualizerEditorTest() override { editor.setLookAndFeel (nullptr); }

    /** Normalised log-frequency position, computed independently in double precision. */
    static double xOf (double frequency) { return std::log10 (frequency / 10.0) / std::log10 (22050.0 / 10.0); }
    // Inverse of xOf: x = 0 gives 10 Hz and x = 1 gives 22050 Hz.
    static double frequencyOf (double x) { return 10.0 * std::pow (22050.0 / 10.0, x); }

    // Converts the handle's normalised position into a component pixel with the shared test
    // helper.
    juce::Point<float> pixelOfHandle (int id) const { return graphtest::pixelOf (editor, editor.getHandle (id).position); }

    void pressHandle (int id, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto p = pixelOfHandle (id);
        mouse.press (p.x, p.y, mods);
    }

    // 9 pixels out of 401, about 0.0224. This is how far the edge and slope handles are expected
    // to sit outside their frequency, to the left for lower handles and to the right for upper
    // ones.
    float offset() const { return 9.0f / 401.0f; }

    TestTheme theme;
    EqualizerCurveEditor editor;
    Mouse mouse { editor };
    std::vector<juce::String> log;
};
} // namespace

TEST_F (EqualizerEditorTest, mainHandlesSitAtTheLogFrequencyAndGainOfTheirBand)
{
    const auto peak = editor.getHandle (1);
    EXPECT_NEAR (peak.position.x, xOf (1000.0), 1.0e-5);
    // (-6 + 12) / 24 = 0.25 on the normalised gain axis.
    EXPECT_FLOAT_EQ (peak.position.y, 0.25f);   // -6 dB in -12 ... 12
    EXPECT_EQ (peak.shape, CurveEditor::ellipseHandle);
    EXPECT_EQ (peak.size, 12.0f);
    EXPECT_EQ (peak.colour, juce::Colours::cyan);
    EXPECT_TRUE (peak.selectable);

    // A pass band's triangle hangs from the top edge with a full-height guide line.
    const auto highPass = editor.getHandle (3);
    EXPECT_NEAR (highPass.position.x, xOf (30.0), 1.0e-5);
    // A pass band has no gain, so its handle sits at y = 1, the top edge.
    EXPECT_EQ (highPass.position.y, 1.0f);
    EXPECT_EQ (highPass.shape, CurveEditor::triangleHandle);
    EXPECT_EQ (highPass.size, 24.0f);
    EXPECT_EQ (highPass.flags, (int) CurveEditor::verticalLineFlag);

    // Channel letters; an invalid type has no handle at all.
    const std::pair<int, const char*> letters[] = { { E::allChannels, "" }, { E::midChannel, "M" }, { E::sideChannel, "S" },
                                                    { E::leftChannel, "L" }, { E::rightChannel, "R" } };
    // Rewrites band 2 once per channel mode and checks the letter shown on its handle. All
    // channels shows no letter.
    for (const auto& [mode, letter] : letters)
    {
        editor.setBand (2, makeBand (E::highShelfFilter, 8000.0f, 0.0f, 1.0f, 12.0f, mode));
        EXPECT_EQ (editor.getHandle (2).text, juce::String (letter));
    }

    // Type 5 is none of the filter types, so band 2 is expected to lose its handle.
    editor.setBand (2, makeBand (5, 8000.0f, 0.0f));
    // Hit testing still finds band 1 after band 2's handle is gone.
    EXPECT_EQ (editor.getHandleFromPoint (pixelOfHandle (1).toInt()), 1);
    EXPECT_EQ (editor.getHandle (2).size, 0.0f); // the default: no handle stored
}

TEST_F (EqualizerEditorTest, theGridHasALineAtEachRoundFrequencyAndTwelveGainSteps)
{
    const auto& vertical = editor.getVerticalGridPositions();
    std::vector<double> expected;

    // k starts at 2, so 10 Hz itself gets no line. The loop yields 9 lines per decade for 20 to
    // 10000 Hz, plus 20000 Hz, which is 28 lines.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int k = 2; k <= 10 && k * decade < 22050.0; ++k)
            expected.push_back (xOf (k * decade));

    ASSERT_EQ ((size_t) vertical.size(), expected.size());   // 20 ... 100, 200 ... 1000, 2000 ... 10000, 20000

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (vertical[(int) i], expected[i], 1.0e-5) << i;

    const auto& horizontal = editor.getHorizontalGridPositions();
    // 24 dB in 2 dB steps gives lines at 0, 1/12, ... 11/12. The bottom edge is included and the
    // top edge is not.
    ASSERT_EQ (horizontal.size(), 12);
    EXPECT_EQ (horizontal.getFirst(), 0.0f);
    EXPECT_NEAR (horizontal.getLast(), 11.0 / 12.0, 1.0e-6);
}

TEST_F (EqualizerEditorTest, draggingAMainHandleMapsThePointerThroughTheLogFrequencyAndLinearGainScales)
{
    BandListener a ("a", log);
    editor.addListener (&a);

    // The press only picks the handle; the drags that follow move it.
    pressHandle (1);

    struct Case { float mouseX, mouseY; };
    // Pixel 1 maps to the left and top edges under the formulas below. For example, (101, 51)
    // gives x = 100 / 401 = 0.249 and y = 1 - 50 / 201 = 0.751, that is about +6.0 dB. (1, 1) is
    // the corner for 10 Hz and +12 dB, and (400, 201) is near 22050 Hz and -12 dB.
    const Case cases[] = { { 101.0f, 51.0f }, { 301.0f, 151.0f }, { 1.0f, 1.0f }, { 400.0f, 201.0f } };

    for (const auto& c : cases)
    {
        mouse.drag (c.mouseX, c.mouseY);

        // Reverse mapping of the curve editor, then the editor's scales.
        const auto x = juce::jlimit (0.0, 1.0, (c.mouseX - 1.0) / 401.0);
        // jlimit keeps pointer positions past the edges inside 0 to 1, as the editor is expected
        // to clamp them.
        const auto y = juce::jlimit (0.0, 1.0, 1.0 - (c.mouseY - 1.0) / 201.0);
        const auto band = editor.getBand (1);

        EXPECT_NEAR (band.frequency / frequencyOf (x), 1.0, 1.0e-4) << c.mouseX;
        EXPECT_NEAR (band.gain, -12.0 + 24.0 * y, 1.0e-4) << c.mouseY;
        EXPECT_NEAR (editor.getHandle (1).position.x, x, 1.0e-5);
    }

    // One notification per step (and none on the press itself).
    EXPECT_EQ (a.received.size(), std::size (cases));
}

TEST_F (EqualizerEditorTest, aListenerThatClampsTheBandMakesTheHandleSnapOnTheSameStep)
{
    BandListener a ("a", log);
    editor.addListener (&a);
    // Caps frequency at 500 Hz and raises gain to at least -3 dB, so the drag below triggers both
    // limits.
    a.rewrite = [] (Band& b) { b.frequency = juce::jmin (b.frequency, 500.0f); b.gain = juce::jmax (b.gain, -3.0f); };

    pressHandle (1);
    mouse.drag (350.0f, 190.0f);

    EXPECT_EQ (editor.getBand (1).frequency, 500.0f);
    EXPECT_EQ (editor.getBand (1).gain, -3.0f);
    EXPECT_NEAR (editor.getHandle (1).position.x, xOf (500.0), 1.0e-5);
    // The clamped -3 dB gives (-3 + 12) / 24 = 9 / 24, so the handle takes the listener's values
    // on the same drag step.
    EXPECT_FLOAT_EQ (editor.getHandle (1).position.y, 9.0f / 24.0f);
}

TEST_F (EqualizerEditorTest, aHighPassHandleDraggedDownStaysOnTheTopEdgeWithNoGain)
{
    pressHandle (3);
    // Dragging down would lower the gain of a gain band, but a high pass keeps gain 0 and stays on
    // the top edge; only the frequency follows x = 59 / 401.
    mouse.drag (60.0f, 180.0f);

    EXPECT_EQ (editor.getBand (3).gain, 0.0f);
    EXPECT_EQ (editor.getHandle (3).position.y, 1.0f);
    EXPECT_NEAR (editor.getBand (3).frequency / frequencyOf (59.0 / 401.0), 1.0, 1.0e-4);
}

TEST_F (EqualizerEditorTest, bandListenersHearFromTheLastAddedFirstAndTheLastChangeIsStored)
{
    // a is added twice and a null pointer is passed; the expected log still shows each listener
    // once and no crash.
    BandListener a ("a", log), b ("b", log);
    editor.addListener (&a);
    editor.addListener (&b);
    editor.addListener (&a);
    editor.addListener (nullptr);

    a.rewrite = [] (Band& band) { band.gain = 1.5f; };
    b.rewrite = [] (Band& band) { band.gain = -1.5f; };

    pressHandle (0);
    mouse.drag (100.0f, 100.0f);

    // For each event, b (added last) is called before a, and the events run in order: active band,
    // mode, band change.
    EXPECT_THAT (log, ::testing::ElementsAre ("b active 0", "a active 0", "b mode --", "a mode --", "b changed 0", "a changed 0"));
    EXPECT_EQ (editor.getBand (0).gain, 1.5f);                  // a was called last
    // a's +1.5 dB is stored because a runs after b. It gives (1.5 + 12) / 24 = 13.5 / 24.
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.y, 13.5f / 24.0f);
}

TEST_F (EqualizerEditorTest, aListenerOfBothKindsHearsEveryHandlePressIncludingAuxiliaryHandles)
{
    BothListener both;
    editor.addListener (&both);
    // Added twice, yet each drag start is expected to be recorded only once.
    editor.addListener (&both);

    pressHandle (1);
    // Releasing ends the press so the next press starts a fresh drag; where it is released does
    // not matter here.
    mouse.release (0.0f, 0.0f);
    pressHandle (E::upperBandwidthHandle);
    mouse.release (0.0f, 0.0f);

    EXPECT_THAT (both.started, ::testing::ElementsAre (1, (int) E::upperBandwidthHandle));
}

TEST_F (EqualizerEditorTest, theActiveBandShowsItsEdgeAndSlopeHandlesJustOutsideTheirFrequencies)
{
    pressHandle (1);
    mouse.release (0.0f, 0.0f);
    ASSERT_EQ (editor.getActiveBand(), 1);

    // Peak at 1 kHz, one octave, 12 dB per octave: edges at 1000 / sqrt 2 and 1000 sqrt 2,
    // slope handles k = 12 / 12 + 1 = 2 times farther out.
    struct Case { int id; double frequency; int side; int rotation; };
    // A bandwidth of 1 octave puts the edges half an octave either side, at 707 and 1414 Hz. A
    // slope of 12 gives k = 2, so the slope handles sit at 354 and 2828 Hz. Rotation 1 is expected
    // on lower handles and 3 on upper ones.
    const Case cases[] = {
        { E::lowerBandwidthHandle, 1000.0 / std::sqrt (2.0), -1, 1 },
        { E::upperBandwidthHandle, 1000.0 * std::sqrt (2.0), 1, 3 },
        { E::lowerSlopeHandle, 500.0 / std::sqrt (2.0), -1, 1 },
        { E::upperSlopeHandle, 2000.0 * std::sqrt (2.0), 1, 3 },
    };

    for (const auto& c : cases)
    {
        const auto h = editor.getHandle (c.id);
        EXPECT_NEAR (h.position.x, xOf (c.frequency) + c.side * offset(), 1.0e-5) << c.id;
        EXPECT_FLOAT_EQ (h.position.y, 0.25f) << c.id;
        EXPECT_EQ (h.rotation, c.rotation) << c.id;
        EXPECT_EQ (h.shape, CurveEditor::triangleHandle) << c.id;
        EXPECT_EQ (h.size, 12.0f) << c.id;
    }

    // A locked slope hides the slope handles; a low shelf has only an upper slope handle.
    auto locked = editor.getBand (1);
    // Locking the slope through setBand hides the slope handles and keeps the edge handles.
    locked.slopeLocked = true;
    editor.setBand (1, locked);
    EXPECT_EQ (editor.getHandle (E::lowerSlopeHandle).size, 0.0f);
    EXPECT_EQ (editor.getHandle (E::upperBandwidthHandle).size, 12.0f);

    // Pressing band 0, the low shelf at 100 Hz, makes it active. Its one slope handle is expected
    // at 100 x 2 = 200 Hz.
    pressHandle (0);
    EXPECT_EQ (editor.getHandle (E::lowerBandwidthHandle).size, 0.0f);
    EXPECT_EQ (editor.getHandle (E::lowerSlopeHandle).size, 0.0f);
    EXPECT_NEAR (editor.getHandle (E::upperSlopeHandle).position.x, xOf (200.0) + offset(), 1.0e-5);
}

TEST_F (EqualizerEditorTest, draggingEdgeAndSlopeHandlesSetsBandwidthAndSlopeFromTheFrequencyRatio)
{
    BandListener a ("a", log);
    editor.addListener (&a);

    pressHandle (1);
    mouse.release (0.0f, 0.0f);

    // Upper edge dragged to about 2 kHz: bandwidth = 2 log2 (f / 1 kHz).
    pressHandle (E::upperBandwidthHandle);
    // Inverts the pixel mapping, pixel = x * 401 + 1, for the handle's shifted position xOf(2000)
    // + offset.
    const auto target = (float) (xOf (2000.0) + offset()) * 401.0f + 1.0f;
    mouse.drag (target, 100.0f);

    // Removes the offset again to recover the frequency the editor read from the pointer.
    const auto fh = frequencyOf ((target - 1.0) / 401.0 - offset());
    EXPECT_NEAR (a.received.back().bandwidth, 2.0 * std::log2 (fh / 1000.0), 1.0e-3);
    // 2 log2(2000 / 1000) = 2 octaves; the tolerance absorbs pixel rounding.
    EXPECT_NEAR (editor.getBand (1).bandwidth, 2.0, 0.05);
    EXPECT_EQ (editor.getBand (1).gain, -6.0f);                    // edges leave the gain alone
    EXPECT_NEAR (editor.getHandle (E::upperBandwidthHandle).position.x, xOf (1000.0 * std::pow (2.0, editor.getBand (1).bandwidth / 2.0)) + offset(), 1.0e-5);
    EXPECT_EQ (editor.getCursorInfo(), juce::String::formatted ("%.2f oct.", (double) editor.getBand (1).bandwidth));

    // Dragged across the centre, the edge gives a bandwidth of 0.
    mouse.drag (50.0f, 100.0f);
    EXPECT_EQ (a.received.back().bandwidth, 0.0f);
    mouse.release (0.0f, 0.0f);

    // The listener clamps; the upper slope handle dragged between centre and upper edge
    // reaches it as +infinity first.
    a.rewrite = [] (Band& b) { b.bandwidth = juce::jlimit (0.5f, 4.0f, b.bandwidth); b.slope = juce::jlimit (6.0f, 48.0f, b.slope); };
    // Bandwidth 2 puts the edges at 500 Hz and 2 kHz.
    editor.setBand (1, makeBand (E::peakFilter, 1000.0f, -6.0f, 2.0f, 12.0f));
    pressHandle (E::upperSlopeHandle);
    // 1500 Hz lies between the centre and the 2 kHz edge. The editor is expected to send +infinity
    // there, which the listener clamps to 48.
    mouse.drag ((float) (xOf (1500.0) + offset()) * 401.0f + 1.0f, 100.0f);
    EXPECT_TRUE (std::isinf (a.received.back().slope) && a.received.back().slope > 0.0f);
    EXPECT_EQ (editor.getBand (1).slope, 48.0f);

    // Beyond the upper edge (2 kHz), 4 kHz gives r = 2 and a slope of 12 / (r - 1) = 12.
    mouse.drag ((float) (xOf (4000.0) + offset()) * 401.0f + 1.0f, 100.0f);
    // The tolerance allows for the pointer being rounded to a whole pixel.
    EXPECT_NEAR (a.received.back().slope, 12.0, 0.3);
    EXPECT_EQ (editor.getCursorInfo(), juce::String::formatted ("%.1f dB / oct.", (double) editor.getBand (1).slope));
}

TEST_F (EqualizerEditorTest, pressingTheBackgroundKeepsTheActiveBandForTheWheel)
{
    BandListener a ("a", log);
    editor.addListener (&a);

    pressHandle (2);
    mouse.release (0.0f, 0.0f);
    // No handle is near (200, 190), so this press hits the background.
    mouse.press (200.0f, 190.0f);   // background
    mouse.release (200.0f, 190.0f);

    EXPECT_EQ (editor.getActiveBand(), 2);
    EXPECT_EQ (editor.getFocusedHandle(), -1);

    // One wheel step up with no modifiers on the active high shelf is expected to raise the slope
    // from 12 to 18.
    mouse.wheel (0.0f, 1.0f);
    EXPECT_EQ (editor.getBand (2).slope, 18.0f);
    EXPECT_THAT (log, ::testing::Contains ("a changed 2"));
}

TEST_F (EqualizerEditorTest, theWheelEditsTheActiveBandByTypeAndModifierKeys)
{
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto both = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);

    struct Case
    {
        Band band;
        juce::ModifierKeys mods;
        float dx, dy;
        float gain, bandwidth, slope;
    };

    auto lockedShelf = makeBand (E::lowShelfFilter, 100.0f, 3.0f);
    lockedShelf.slopeLocked = true;

    // Each row gives a starting band, the modifiers, the wheel deltas, and the expected gain,
    // bandwidth and slope after one turn. For example, shift with dy = 1 raises the peak's gain
    // from -6 to -5, and ctrl with dy = -1 lowers its slope from 12 to 6. The locked shelf and
    // type 5 stay unchanged.
    const Case cases[] = {
        { makeBand (E::peakFilter, 1000.0f, -6.0f), {}, 0.5f, 1.0f, -6.0f, 1.5f, 15.0f },
        { makeBand (E::peakFilter, 1000.0f, -6.0f), shift, 0.0f, 1.0f, -5.0f, 1.0f, 12.0f },
        { makeBand (E::peakFilter, 1000.0f, -6.0f), ctrl, 0.0f, -1.0f, -6.0f, 1.0f, 6.0f },
        { makeBand (E::bandStopFilter, 1000.0f, 0.0f), both, 0.0f, 1.0f, 0.0f, 1.0f, 18.0f },
        { makeBand (E::lowShelfFilter, 100.0f, 3.0f), shift, 0.0f, 1.0f, 3.0f, 1.0f, 18.0f },
        { makeBand (E::lowPassFilter, 100.0f, 0.0f), {}, 1.0f, 0.5f, 0.0f, 1.0f, 15.0f },
        { lockedShelf, {}, 0.0f, 1.0f, 3.0f, 1.0f, 12.0f },
        { makeBand (5, 100.0f, 3.0f), {}, 1.0f, 1.0f, 3.0f, 1.0f, 12.0f },
    };

    // Activates band 1 once; the setBand calls in the loop keep it active, so each wheel turn
    // edits it.
    pressHandle (1);
    mouse.release (0.0f, 0.0f);

    for (const auto& c : cases)
    {
        editor.setBand (1, c.band);
        mouse.wheel (c.dx, c.dy, c.mods);

        const auto b = editor.getBand (1);
        EXPECT_FLOAT_EQ (b.gain, c.gain) << c.band.type;
        EXPECT_FLOAT_EQ (b.bandwidth, c.bandwidth) << c.band.type;
        EXPECT_FLOAT_EQ (b.slope, c.slope) << c.band.type;
    }
}

TEST_F (EqualizerEditorTest, theWheelDoesNothingBeforeABandIsActive)
{
    BandListener a ("a", log);
    editor.addListener (&a);
    // No press has happened yet, so there is no active band and the wheel reaches no listener.
    mouse.wheel (0.0f, 1.0f);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (editor.getBand (1).bandwidth, 1.0f);
}

TEST_F (EqualizerEditorTest, bandModeReportsCtrlOrShiftAloneAtPressesReleasesAndModifierChanges)
{
    BandListener a ("a", log);
    editor.addListener (&a);

    const auto button = juce::ModifierKeys::leftButtonModifier;
    // With ctrl and shift both held, the mode is reported as "--". The expected log then shows
    // shift alone, "--" on release, nothing for the change made with no handle held, and ctrl
    // alone on the second press. Pressing band 1 again logs no second "active 1".
    pressHandle (1, juce::ModifierKeys (button | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    editor.modifierKeysChanged (juce::ModifierKeys (button | juce::ModifierKeys::shiftModifier));
    mouse.release (0.0f, 0.0f);
    editor.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)); // no handle held: ignored
    pressHandle (1, juce::ModifierKeys (button | juce::ModifierKeys::ctrlModifier));

    EXPECT_THAT (log, ::testing::ElementsAre ("a active 1", "a mode --", "a mode -shift", "a mode --", "a mode ctrl-"));
}

TEST_F (EqualizerEditorTest, doubleClicksAskForABandResetOrANewBand)
{
    BandListener a ("a", log);
    editor.addListener (&a);

    const auto p = pixelOfHandle (1);
    mouse.doubleClick (p.x, p.y);
    EXPECT_THAT (log, ::testing::Contains ("a reset 1"));

    // On an auxiliary handle: nothing.
    log.clear();
    const auto aux = pixelOfHandle (E::upperSlopeHandle);
    mouse.doubleClick (aux.x, aux.y);
    EXPECT_TRUE (std::none_of (log.begin(), log.end(), [] (const juce::String& line) { return line.startsWith ("a reset"); }));

    // On the background: the frequency and gain under the pointer.
    log.clear();
    // (101, 41) maps to x = 100 / 401 and gain -12 + 24 * (1 - 40 / 201), about +7.2 dB.
    mouse.doubleClick (101.0f, 41.0f);
    EXPECT_THAT (log, ::testing::Contains ("a new"));
    EXPECT_NEAR (a.requestFrequency / frequencyOf (100.0 / 401.0), 1.0, 1.0e-4);
    EXPECT_NEAR (a.requestGain, -12.0 + 24.0 * (1.0 - 40.0 / 201.0), 1.0e-4);
}

TEST_F (EqualizerEditorTest, theCursorTextShowsFrequencyNoteAndGainOfTheHeldBand)
{
    pressHandle (1);
    // The text shows frequency, the note name the editor gives, and gain. A pass band below shows
    // no gain, and a slope handle shows only the slope.
    EXPECT_EQ (editor.getCursorInfo(), "1000.0 Hz (B5), -6.0 dB");
    mouse.release (0.0f, 0.0f);

    pressHandle (3);
    EXPECT_EQ (editor.getCursorInfo(), "30.0 Hz (B0)");
    mouse.release (0.0f, 0.0f);

    pressHandle (E::upperSlopeHandle);
    EXPECT_EQ (editor.getCursorInfo(), "12.0 dB / oct.");
}

TEST (EqualizerFrequencyInfo, namesTheNearestNoteFromA0On)
{
    // Frequencies under 27.5 Hz, such as 20 Hz and 0 Hz, are expected to get no note name.
    const std::pair<float, const char*> cases[] = {
        { 440.0f, "440.0 Hz (A4)" },
        { 261.6f, "261.6 Hz (C4)" },
        { 27.5f, "27.5 Hz (A0)" },
        { 20.0f, "20.0 Hz" },
        { 1000.0f, "1000.0 Hz (B5)" },
        { 466.2f, "466.2 Hz (Bb4)" },
        { 0.0f, "0.0 Hz" },
    };

    for (const auto& [f, text] : cases)
        EXPECT_EQ (EqualizerCurveEditor::getFrequencyInfo (f), juce::String (text)) << f;

    // NaN must still give text that ends in "Hz".
    EXPECT_TRUE (EqualizerCurveEditor::getFrequencyInfo (std::numeric_limits<float>::quiet_NaN()).endsWith ("Hz"));
}

TEST_F (EqualizerEditorTest, aNewMinimumFrequencyMovesGridAndHandlesButNotTheCurvesUntilTheNextBandChange)
{
    Curve before;
    ASSERT_TRUE (editor.getCurve (E::midResponseCurve, before));

    // The axis now spans log10(22050 / 20). Handle 1 moves to log10(1000 / 20) = log10(50) over
    // that span, and the first grid line to 30 Hz, which is log10(1.5).
    editor.setMinFrequency (20.0f);

    EXPECT_NEAR (editor.getHandle (1).position.x, std::log10 (50.0) / std::log10 (22050.0 / 20.0), 1.0e-5);
    EXPECT_NEAR (editor.getVerticalGridPositions().getFirst(), std::log10 (1.5) / std::log10 (22050.0 / 20.0), 1.0e-5);

    Curve after;
    ASSERT_TRUE (editor.getCurve (E::midResponseCurve, after));
    // The curves keep the points built for the old minimum until a band is set.
    EXPECT_EQ (after.points, before.points);

    // Setting band 0 to its own value is enough to rebuild the curves over the new range.
    editor.setBand (0, editor.getBand (0));
    ASSERT_TRUE (editor.getCurve (E::midResponseCurve, after));
    EXPECT_NE (after.points, before.points);
}
