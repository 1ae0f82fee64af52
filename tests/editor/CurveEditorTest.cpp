/*
 * Tests for CurveEditor, a component that draws curves and draggable handles over a grid in a unit
 * square and reports presses, drags and double clicks to listeners. A fixture sizes the editor 201
 * × 101, gives it a test theme, and drives it through a simulated mouse. RecordingListener logs
 * each notification as text and can rewrite the Handle it is passed, which shows which listener
 * changes the editor keeps. The tests cover the mapping between normalised coordinates and pixels,
 * hit testing, notification order, dragging with clamping and veto, painting of curves, grid, edge
 * handles and the cursor box, and hover highlighting.
 */
#include "CurveEditor.h"

#include "CurveEditorTestSupport.h"
#include "GuiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using graphtest::Mouse;
using graphtest::TestTheme;
using Handle = CurveEditor::Handle;

namespace
{
/** Records every notification as a line of text, and can rewrite the handle it gets. */
struct RecordingListener : CurveEditor::Listener
{
    // log is held by reference, so every listener appends to the fixture's single vector in the
    // order the calls arrive.
    RecordingListener (juce::String n, std::vector<juce::String>& l) : name (std::move (n)), log (l) {}

    void handleDragStarted (CurveEditor*, int id, Handle&) override { log.push_back (name + " started " + juce::String (id)); }
    void handleDragEnded (CurveEditor*, int id, Handle& h) override
    {
        log.push_back (name + " ended " + juce::String (id));
        // rewrite runs after the entry is logged and alters the handle the editor passed in.
        if (rewrite) rewrite (h);
    }
    void handlePositionChanged (CurveEditor*, int id, Handle& h) override
    {
        log.push_back (name + " position " + juce::String (id));
        if (rewrite) rewrite (h);
    }
    void handleFocusChanged (CurveEditor*, int id) override { log.push_back (name + " focus " + juce::String (id)); }
    void handleDoubleClick (CurveEditor*, int id, Handle& h) override
    {
        log.push_back (name + " double " + juce::String (id));
        // This changes the text of the handle passed in; a test checks whether the editor keeps
        // it.
        h.text = "changed on double click";
    }
    void backGroundDoubleClick (CurveEditor*, const juce::Point<float>& p) override
    {
        log.push_back (name + " background");
        backgroundPosition = p;
    }

    juce::String name;
    std::vector<juce::String>& log;
    // Empty by default, so drag callbacks leave the handle as they received it.
    std::function<void (Handle&)> rewrite;
    // (-1, -1) means no background double click has been reported.
    juce::Point<float> backgroundPosition { -1.0f, -1.0f };
};

class CurveEditorTest : public ::testing::Test
{
protected:
    CurveEditorTest()
    {
        // With width 201 and height 101, the normalised range 0..1 spans 200 and 100 pixel steps
        // from the 1-pixel border.
        editor.setSize (201, 101); // 200 x 100 pixel steps between the edges
        editor.setLookAndFeel (&theme);
    }

    // The look and feel is detached before the members are destroyed.
    ~CurveEditorTest() override { editor.setLookAndFeel (nullptr); }

    static Handle dot (float x, float y, float size = 10.0f)
    {
        // A red ellipse with rotation 0, no flags and no text, at the given normalised position.
        return Handle ({ x, y }, size, CurveEditor::ellipseHandle, 0, juce::Colours::red, 0, {});
    }

    TestTheme theme;
    CurveEditor editor;
    // mouse is declared after editor, so it is constructed once editor exists.
    Mouse mouse { editor };
    std::vector<juce::String> log;
};
} // namespace

TEST_F (CurveEditorTest, normalisedPointsMapToPixelsWithTheXRangeKeptInsideTheBorder)
{
    // w = 201, h = 101: pixel x = 1 + 200 x, pixel y = 1 + 100 (1 - y).
    struct Case { float x, y, px, py; };
    // Worked cases: x 0.5 → 1 + 100 = 101; y 0.25 → 1 + 100 × 0.75 = 76; x 1 would give 201 but is
    // limited to 200; y 3 is clamped to 2, which gives 1 + 100 × (1 − 2) = −99, outside the
    // component.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 101.0f },
        { 1.0f, 1.0f, 200.0f, 1.0f },      // x limited to w - 1
        { 0.5f, 0.25f, 101.0f, 76.0f },
        { -1.0f, 3.0f, 1.0f, -99.0f },     // y clamped to 2, then not limited
        { 0.2f, -5.0f, 41.0f, 301.0f },    // y clamped to -2
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (editor.toPixelX (c.x), c.px) << c.x;
        EXPECT_FLOAT_EQ (editor.toPixelY (c.y), c.py) << c.y;
    }

    // A coordinate that is not a number is drawn at the low end, never as NaN.
    EXPECT_FLOAT_EQ (editor.toPixelY (std::numeric_limits<float>::quiet_NaN()), 301.0f);
}

TEST_F (CurveEditorTest, hitTestUsesASquareBoxAroundTheTruncatedHandlePixel)
{
    // The centre pixel is 1 + 200 × 0.5 = 101 by 1 + 100 × 0.5 = 51. Size 6 gives a square box
    // from 95 up to, but not including, 107 on each axis, so the corners count as hits.
    editor.setHandle (3, dot (0.5f, 0.5f, 6.0f)); // centre pixel (101, 51), box 95 <= x < 107

    struct Case { int x, y, expected; };
    const Case cases[] = {
        { 101, 51, 3 },
        { 95, 45, 3 },     // the box's top-left corner is inside
        { 106, 56, 3 },    // a circle of radius 6 would not hold this corner
        { 107, 51, -1 },   // right edge excluded
        { 101, 57, -1 },   // bottom edge excluded
        { 94, 51, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor.getHandleFromPoint ({ c.x, c.y }), c.expected) << c.x << ", " << c.y;
}

TEST_F (CurveEditorTest, theNearestHandleWinsAndATieGoesToTheOneMetFirst)
{
    editor.setHandle (1, dot (0.50f, 0.5f));   // pixel (101, 51)
    // x 0.53125 maps to 1 + 200 × 0.53125 = 107.25, truncated to 107, six pixels right of handle
    // 1.
    editor.setHandle (2, dot (0.53125f, 0.5f)); // pixel (107.25, 51), truncated to 107

    EXPECT_EQ (editor.getHandleFromPoint ({ 102, 51 }), 1);
    EXPECT_EQ (editor.getHandleFromPoint ({ 106, 51 }), 2);
    // At x 104 both handles are 3 pixels away, and the test expects the one met first in the
    // editor's order. Here that is id 1, and below id 0 is met before id 2.
    EXPECT_EQ (editor.getHandleFromPoint ({ 104, 51 }), 1); // both at distance 3: id 1 comes first

    editor.setHandle (0, dot (0.53125f, 0.5f)); // same place as 2, met before it
    EXPECT_EQ (editor.getHandleFromPoint ({ 107, 51 }), 0);

    editor.removeHandle (0);
    editor.removeHandle (1);
    editor.removeHandle (2);
    // With every handle removed, no point hits and -1 comes back.
    EXPECT_EQ (editor.getHandleFromPoint ({ 104, 51 }), -1);
}

TEST_F (CurveEditorTest, anUnknownIdReadsAsTheDefaultHandle)
{
    // An id that was never set reads as a default Handle with rotation 2 and opaque black, and
    // removing such an id must do nothing.
    const auto h = editor.getHandle (77);
    EXPECT_EQ (h.position, juce::Point<float> (0.0f, 0.0f));
    EXPECT_EQ (h.size, 0.0f);
    EXPECT_EQ (h.shape, CurveEditor::ellipseHandle);
    EXPECT_EQ (h.rotation, 2);
    EXPECT_EQ (h.colour, juce::Colour (0xff000000));
    EXPECT_EQ (h.flags, 0);
    EXPECT_TRUE (h.text.isEmpty());
    EXPECT_FALSE (h.selected);
    EXPECT_FALSE (h.selectable);
    editor.removeHandle (77); // harmless
}

TEST_F (CurveEditorTest, aPressWithoutMovementNotifiesInOrderFromTheLastListenerAndLeavesTheHandleInPlace)
{
    RecordingListener a ("a", log), b ("b", log);
    editor.addListener (&a);
    editor.addListener (&b);
    // Adding the same listener again, or a null one, must not add an entry, so each notification
    // appears once per listener.
    editor.addListener (&a);       // duplicate: ignored
    editor.addListener (nullptr);  // ignored

    auto h = dot (0.25f, 0.75f);
    h.selected = true;
    // selected is set before storing to show that a press clears it.
    editor.setHandle (4, h);

    const auto p = graphtest::pixelOf (editor, h.position);
    mouse.press (p.x, p.y);
    mouse.release (p.x, p.y);

    // Listeners are called from the last added to the first, so b precedes a. A press without
    // movement still yields focus, started, one position and ended, in that order.
    EXPECT_THAT (log, ::testing::ElementsAre ("b focus 4", "a focus 4",
                                              "b started 4", "a started 4",
                                              "b position 4", "a position 4",
                                              "b ended 4", "a ended 4"));
    EXPECT_EQ (editor.getHandle (4).position, h.position);
    EXPECT_FALSE (editor.getHandle (4).selected); // a press clears the selection

    // A second press on the focused handle does not report a focus change.
    log.clear();
    mouse.press (p.x, p.y);
    // The handle already has the focus, so the first entry is the drag start, not a focus change.
    EXPECT_EQ (log[0], "b started 4");
}

TEST_F (CurveEditorTest, draggingMovesTheHandleCentreUnderThePointerClampedToTheUnitSquare)
{
    RecordingListener a ("a", log);
    editor.addListener (&a);
    editor.setHandle (0, dot (0.5f, 0.5f));

    mouse.press (101.0f, 51.0f);

    // Reverse mapping: x = (mouseX - 1) / w, y = 1 - (mouseY - 1) / h, over the full size.
    mouse.drag (51.0f, 31.0f);
    // The drag to (51, 31) gives x = 50/201 and y = 1 − 30/101, computed over the full 201 × 101
    // size. toPixelX(50/201) = 1 + 200 × 50/201 ≈ 50.75, so a pixel-to-position-to-pixel round
    // trip is not exact.
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.x, 50.0f / 201.0f);
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.y, 1.0f - 30.0f / 101.0f);

    mouse.drag (200.0f, 51.0f);  // mouseX = w - 1
    // At mouseX 200, which is w − 1, the position is 199/201, still below 1.
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.x, 199.0f / 201.0f);

    mouse.drag (500.0f, 400.0f); // past the right and bottom edges
    // Dragging beyond any edge clamps the position to the unit square: below the bottom gives y 0,
    // and past the right gives x 1.
    EXPECT_EQ (editor.getHandle (0).position, juce::Point<float> (1.0f, 0.0f));

    mouse.drag (-50.0f, -50.0f); // past the left and top edges
    EXPECT_EQ (editor.getHandle (0).position, juce::Point<float> (0.0f, 1.0f));
}

TEST_F (CurveEditorTest, aListenerThatRestoresThePositionVetoesTheDragAndOneThatSnapsIsStored)
{
    RecordingListener a ("a", log);
    editor.addListener (&a);
    editor.setHandle (0, dot (0.5f, 0.5f));

    mouse.press (101.0f, 51.0f);

    // Resetting to (0.5, 0.5) in the position callback keeps the handle where it was, so the
    // editor stores what the listener leaves in the handle.
    a.rewrite = [] (Handle& h) { h.position = { 0.5f, 0.5f }; };
    mouse.drag (30.0f, 20.0f);
    EXPECT_EQ (editor.getHandle (0).position, juce::Point<float> (0.5f, 0.5f));

    // Only y and text change here; x keeps its dragged value, (30 − 1)/201.
    a.rewrite = [] (Handle& h) { h.position.y = 0.25f; h.text = "snapped"; };
    mouse.drag (30.0f, 20.0f);
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.x, 29.0f / 201.0f);
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.y, 0.25f);
    EXPECT_EQ (editor.getHandle (0).text, "snapped");

    // Changes made on release are not stored.
    a.rewrite = [] (Handle& h) { h.position = { 0.9f, 0.9f }; };
    // The release callback's move to (0.9, 0.9) is not stored, so y stays at the snapped 0.25.
    mouse.release (30.0f, 20.0f);
    EXPECT_FLOAT_EQ (editor.getHandle (0).position.y, 0.25f);
}

TEST_F (CurveEditorTest, aBackgroundPressDropsTheFocusAndADoubleClickThereReportsTheNormalisedPosition)
{
    RecordingListener a ("a", log);
    editor.addListener (&a);
    editor.setHandle (0, dot (0.5f, 0.5f));

    // Handle 0 is given the focus first, so the background press has a focus to drop.
    mouse.press (101.0f, 51.0f);
    mouse.release (101.0f, 51.0f);
    log.clear();

    mouse.press (21.0f, 81.0f);
    mouse.release (21.0f, 81.0f);
    // A press away from every handle reports only focus -1, with no drag notifications.
    EXPECT_THAT (log, ::testing::ElementsAre ("a focus -1"));
    EXPECT_EQ (editor.getFocusedHandle(), -1);

    log.clear();
    // The reported point uses the same reverse mapping as dragging: (21 − 1)/201 and 1 − (81 −
    // 1)/101.
    mouse.doubleClick (21.0f, 81.0f);
    EXPECT_THAT (log, ::testing::ElementsAre ("a background"));
    EXPECT_FLOAT_EQ (a.backgroundPosition.x, 20.0f / 201.0f);
    EXPECT_FLOAT_EQ (a.backgroundPosition.y, 1.0f - 80.0f / 101.0f);
}

TEST_F (CurveEditorTest, aDoubleClickOnAHandleIsReportedButChangesToTheRecordAreNotStored)
{
    RecordingListener a ("a", log);
    editor.addListener (&a);
    editor.setHandle (2, dot (0.5f, 0.5f));
    mouse.doubleClick (101.0f, 51.0f);

    EXPECT_THAT (log, ::testing::Contains ("a double 2"));
    // The text the listener set in handleDoubleClick does not reach the stored handle.
    EXPECT_TRUE (editor.getHandle (2).text.isEmpty());
}

TEST_F (CurveEditorTest, curvesAreStrokedAndFilledAgainstTheirBaseline)
{
    // At 101 × 101 both axes have 100 pixel steps, so y 0.75 is row 1 + 100 × 0.25 = 26 and the
    // baseline 0.5 is row 51.
    editor.setSize (101, 101);

    // A flat line at y = 0.75 filled against the middle (y = 0.5) in green.
    Curve curve (graphtest::points ({ { 0.0f, 0.75f }, { 1.0f, 0.75f } }), juce::Colours::transparentBlack, juce::Colours::green, 1.0f);
    // The fill runs from the curve to this baseline, so rows 26 to 51 are green and the rows below
    // stay background.
    curve.fillBaseline = 0.5f;
    editor.setCurve (0, curve);

    // A one-point curve draws nothing.
    editor.setCurve (1, Curve (graphtest::points ({ { 0.5f, 0.1f } }), juce::Colours::red, juce::Colours::red, 3.0f));

    const auto image = editortest::paintToImage (editor);
    const auto background = juce::Colour (TestTheme::background);

    EXPECT_EQ (image.getPixelAt (50, 38), juce::Colours::green);  // between y = 0.75 and 0.5
    EXPECT_EQ (image.getPixelAt (50, 80), background);           // under the baseline
    EXPECT_EQ (image.getPixelAt (50, 15), background);           // above the line
    // Row 91 is where the single point at y 0.1 would land: 1 + 100 × 0.9 = 91.
    EXPECT_EQ (image.getPixelAt (50, 91), background);           // where the one-point curve would be

    Curve got;
    // getCurve reports whether the id exists and fills got; after removeCurve it reports false.
    EXPECT_TRUE (editor.getCurve (0, got));
    editor.removeCurve (0);
    EXPECT_FALSE (editor.getCurve (0, got));
}

TEST_F (CurveEditorTest, paintingDrawsBackgroundGridOutlineAndTheThemesInnerShadow)
{
    // The grid pixels checked below lie on row 51 (1 + 100 × 0.5) and column 51 (1 + 200 × 0.25).
    editor.setGridPositions ({ 0.5f }, { 0.25f });

    auto plain = editortest::paintToImage (editor);
    // Column 0 is the outline. Pixel (2, 80), just inside it, shows plain background until the
    // theme has a shadow colour.
    EXPECT_EQ (plain.getPixelAt (0, 50), juce::Colour (TestTheme::outline));
    EXPECT_EQ (plain.getPixelAt (150, 80), juce::Colour (TestTheme::background));
    EXPECT_NE (plain.getPixelAt (150, 51), juce::Colour (TestTheme::background)); // horizontal grid line at y = 0.5
    EXPECT_NE (plain.getPixelAt (51, 80), juce::Colour (TestTheme::background));  // vertical grid line at x = 0.25
    EXPECT_EQ (plain.getPixelAt (2, 80), juce::Colour (TestTheme::background));

    // An opaque black shadow must darken pixels just inside the left and top edges.
    theme.shadow = juce::Colour (0xff000000);
    auto shadowed = editortest::paintToImage (editor);
    EXPECT_LT (shadowed.getPixelAt (2, 80).getBrightness(), plain.getPixelAt (2, 80).getBrightness());
    EXPECT_LT (shadowed.getPixelAt (100, 2).getBrightness(), plain.getPixelAt (100, 2).getBrightness());
}

TEST_F (CurveEditorTest, everyHandleShapeTextAndCursorBoxPaintsWithoutAFrameworkAssertion)
{
    RecordingListener a ("a", log);
    editor.addListener (&a);
    editor.setCursorInfo ("1234.5 Hz (A4), -3.0 dB");
    editor.setGridPositions ({ 0.0f, 0.5f }, { 0.0f, 1.0f });

    for (int shape = 0; shape <= 5; ++shape)
    {
        // Every shape value from 0 to 5 is painted with its matching rotation, both guide-line
        // flags and text, with alternate handles selected.
        Handle h ({ 0.15f * (float) shape + 0.1f, 0.9f }, 12.0f, shape, shape, juce::Colours::orange,
                  CurveEditor::horizontalLineFlag | CurveEditor::verticalLineFlag, "S");
        h.selected = shape % 2 == 0;
        editor.setHandle (shape, h);
    }

    // One curve carries -infinity, NaN and an out-of-range y, so painting meets non-finite points.
    editor.setCurve (0, Curve (graphtest::points ({ { 0.0f, -std::numeric_limits<float>::infinity() },
                                                    { 0.5f, std::numeric_limits<float>::quiet_NaN() },
                                                    { 1.0f, 5.0f } }),
                               juce::Colours::white, juce::Colours::blue.withAlpha (0.3f), 1.5f));

    // Hold the right-most handle, so that its cursor box is pushed inside the right edge.
    const auto p = graphtest::pixelOf (editor, editor.getHandle (5).position);
    // Pressing and moving over handle 5, the right-most at x 0.85, brings up its cursor box near
    // the right border.
    mouse.press (p.x, p.y);
    mouse.move (p.x, p.y);

    // The framework's assertion count must not change while painting.
    const auto start = editortest::juceAssertionCount();
    const auto image = editortest::paintToImage (editor);
    EXPECT_EQ (editortest::juceAssertionCount(), start);
    EXPECT_EQ (image.getWidth(), editor.getWidth());
}

namespace
{
/** How much of a handle of a pure colour the painted editor shows (in pixels of
    full coverage), and where its visible part is centred. */
struct Visible
{
    // The sum of coverage, in full pixels.
    float area = 0.0f;
    // The coverage-weighted centroid, in pixel coordinates.
    juce::Point<float> centre;
};

Visible visiblePartOf (CurveEditor& editor, juce::Colour colour)
{
    const auto image = editortest::paintToImage (editor);
    const auto background = juce::Colour (TestTheme::background);
    Visible v;
    juce::Point<float> sum;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            // Pixels whose red exceeds green by no more than 20 are skipped; that leaves out the
            // background and the outline.
            if (c.getRed() <= c.getGreen() + 20)  // not the handle's red: background, outline
                continue;

            // Coverage is how far the red channel has moved from the background's red toward the
            // handle's red, so an anti-aliased edge pixel halfway there adds 0.5.
            const auto coverage = (float) (c.getRed() - background.getRed()) / (float) (colour.getRed() - background.getRed());
            v.area += coverage;
            // Weighting pixel centres by coverage yields the centroid of what is seen.
            sum += juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) * coverage;
        }

    // When nothing is visible, the centre stays at (0, 0).
    if (v.area > 0.0f)
        v.centre = sum / v.area;

    return v;
}
} // namespace

TEST_F (CurveEditorTest, aHandleAtAnEdgeOrCornerIsDrawnWhollyInsideTheBorderAndIsGrabbedWhereItIsSeen)
{
    struct Case
    {
        const char* what;
        int shape, rotation;
        float size;
        juce::Point<float> position;
    };

    const Case cases[] = {
        { "pass band on the top edge", CurveEditor::triangleHandle, 0, 24.0f, { 0.5f, 1.0f } },
        { "pass band at the lowest frequency", CurveEditor::triangleHandle, 0, 24.0f, { 0.0f, 1.0f } },
        { "pass band at the highest frequency", CurveEditor::triangleHandle, 0, 24.0f, { 1.0f, 1.0f } },
        { "band at the bottom left", CurveEditor::ellipseHandle, 0, 12.0f, { 0.0f, 0.0f } },
        { "band on the right edge", CurveEditor::ellipseHandle, 0, 12.0f, { 1.0f, 0.5f } },
        { "band at the top", CurveEditor::ellipseHandle, 0, 12.0f, { 0.4f, 1.0f } },
        { "slope handle left of the graph", CurveEditor::triangleHandle, 1, 12.0f, { -0.05f, 0.5f } },
        { "slope handle right of the graph", CurveEditor::triangleHandle, 3, 12.0f, { 1.05f, 0.0f } },
        { "square in a corner", CurveEditor::squareHandle, 0, 10.0f, { 1.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each shape is painted at the centre first to measure its whole area, then moved to the
        // edge case.
        Handle handle ({ 0.5f, 0.5f }, c.size, c.shape, c.rotation, juce::Colours::red, 0, {});
        editor.setHandle (4, handle);
        const auto whole = visiblePartOf (editor, juce::Colours::red);

        handle.position = c.position;
        editor.setHandle (4, handle);
        const auto atEdge = visiblePartOf (editor, juce::Colours::red);

        // The visible area at the edge must be within 3% of the centred area, so no part is cut
        // off by the border.
        EXPECT_NEAR (atEdge.area, whole.area, 0.03f * whole.area) << "all of the shape shows";
        // Pressing at the centroid of what is seen must find and focus the handle without moving
        // it.
        EXPECT_EQ (editor.getHandleFromPoint (atEdge.centre.toInt()), 4) << "grabbed in the middle of what is seen";

        mouse.press (atEdge.centre.x, atEdge.centre.y);
        EXPECT_EQ (editor.getFocusedHandle(), 4);
        EXPECT_EQ (editor.getHandle (4).position, c.position) << "a press alone does not move it";
        mouse.release (atEdge.centre.x, atEdge.centre.y);
    }
}

TEST_F (CurveEditorTest, aHandleAwayFromTheEdgesIsDrawnAndHitExactlyAtItsPosition)
{
    editor.setHandle (2, Handle ({ 0.5f, 0.5f }, 12.0f, CurveEditor::ellipseHandle, 0, juce::Colours::red, 0, {}));
    const auto visible = visiblePartOf (editor, juce::Colours::red);

    // Away from the edges, the drawn centroid lies within 0.05 pixel of the mapped position, and
    // getHandleCentre equals pixelOf.
    EXPECT_NEAR (visible.centre.x, editor.toPixelX (0.5f), 0.05f);
    EXPECT_NEAR (visible.centre.y, editor.toPixelY (0.5f), 0.05f);
    EXPECT_EQ (editor.getHandleCentre (editor.getHandle (2)), graphtest::pixelOf (editor, { 0.5f, 0.5f }));
}

TEST (CurveEditorHandlePath, shapesPointWhereTheirRotationSays)
{
    // The triangle's tip points down (positive y) at rotation 0, left at 1, up at 2, right at 3:
    // beside the centre, the shape is wide towards its base and narrow towards its tip.
    struct Case { int rotation; juce::Point<float> tip; };
    const Case cases[] = { { 0, { 0.0f, 1.0f } }, { 1, { -1.0f, 0.0f } }, { 2, { 0.0f, -1.0f } }, { 3, { 1.0f, 0.0f } } };

    for (const auto& c : cases)
    {
        const Handle h ({}, 1.0f, CurveEditor::triangleHandle, c.rotation, juce::Colours::red, 0, {});
        const auto path = h.getPath();
        // side is tip turned a quarter turn. For rotation 0, tip (0, 1) and side (1, 0) give (0.4,
        // −0.2) toward the base, inside the shape, and (0.4, 0.2) toward the tip, outside it.
        const juce::Point<float> side (c.tip.y, c.tip.x);
        EXPECT_TRUE (path.contains (side * 0.4f - c.tip * 0.2f)) << c.rotation;
        EXPECT_FALSE (path.contains (side * 0.4f + c.tip * 0.2f)) << c.rotation;
    }

    // Shape value 0 gives an empty path, and a square of size 1 spans −0.5 to 0.5 about the
    // origin.
    EXPECT_TRUE (Handle ({}, 1.0f, 0, 0, {}, 0, {}).getPath().isEmpty());
    EXPECT_EQ (Handle ({}, 1.0f, CurveEditor::squareHandle, 0, {}, 0, {}).getPath().getBounds(),
               juce::Rectangle<float> (-0.5f, -0.5f, 1.0f, 1.0f));
}

TEST_F (CurveEditorTest, theCursorBoxSitsBelowAHighHandleAboveALowOneAndInsideTheBorder)
{
    const auto background = juce::Colour (TestTheme::background);
    editor.setCursorInfo ("00000000");
    // The box width is the text width rounded up plus 2 pixels on each side, and its height is 13.
    const auto width = (int) std::ceil (juce::Font (13.0f).getStringWidthFloat ("00000000")) + 4;  // 2 px margins
    ASSERT_LT (width, 90);

    // True when the row holds a pixel lighter than the background (the box is white at half
    // alpha); columns 0 and w - 1 are the outline.
    const auto boxInRow = [&] (const juce::Image& image, int y, int x0, int x1)
    {
        for (int x = x0; x < x1; ++x)
            if (image.getPixelAt (x, y).getBrightness() > background.getBrightness() + 0.2f)
                return true;
        return false;
    };

    struct Case { juce::Point<float> position; float size; int boxTop; int boxLeft; };
    // A handle at y 0.9 sits at pixel 11, high in the graph, so the box goes 2 × 10 = 20 below, to
    // row 31. At y 0.5 (pixel 51) it goes 20 above, also to row 31. At size 40 either offset would
    // leave the 101-pixel graph, so the box is pinned to top 100 − 13 or to row 1.
    const Case cases[] = {
        { { 0.5f, 0.9f }, 10.0f, 11 + 20, 101 - width / 2 },   // py = 11: box 2 x size below
        { { 0.5f, 0.5f }, 10.0f, 51 - 20, 101 - width / 2 },   // py = 51: box 2 x size above
        { { 1.0f, 0.5f }, 10.0f, 51 - 20, 200 - width },       // pushed inside the right border
        { { 0.0f, 0.5f }, 10.0f, 51 - 20, 1 },                 // and inside the left one
        { { 0.5f, 0.6f }, 40.0f, 100 - 13, 101 - width / 2 },  // 2 x size below would leave the graph
        { { 0.5f, 0.5f }, 40.0f, 1, 101 - width / 2 },         // and so would 2 x size above
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.position.x) + ", " + juce::String (c.position.y) + " size " + juce::String (c.size));
        editor.setHandle (0, Handle (c.position, c.size, CurveEditor::squareHandle, 0, juce::Colours::black, 0, {}));
        const auto p = editor.getHandleCentre (editor.getHandle (0));
        // The box shows only while the handle is held.
        mouse.press (p.x, p.y);
        EXPECT_EQ (editor.getCursorBox (editor.getHandle (0)), juce::Rectangle<int> (c.boxLeft, c.boxTop, width, 13));

        const auto image = editortest::paintToImage (editor);
        // Light pixels just inside both ends of the box, and none to its right, confirm that the
        // painted box matches getCursorBox.
        EXPECT_TRUE (boxInRow (image, c.boxTop + 6, c.boxLeft + 1, c.boxLeft + 4));
        EXPECT_TRUE (boxInRow (image, c.boxTop + 6, c.boxLeft + width - 4, c.boxLeft + width - 1));
        EXPECT_FALSE (boxInRow (image, c.boxTop + 6, c.boxLeft + width + 1, 200)) << "nothing right of the box";

        // Released: no box.
        mouse.release (p.x, p.y);
        // After release, nothing lighter appears anywhere along that row.
        EXPECT_FALSE (boxInRow (editortest::paintToImage (editor), c.boxTop + 6, 1, 200));
    }
}

TEST_F (CurveEditorTest, theWholeCursorTextShowsAtTheRightEdge)
{
    // The decay editor's longest readout, at the right end of the graph: its last
    // glyph once fell off a box cut to the text's width rounded down.
    const juce::String text ("20000.0 Hz, 20.0 %");
    // At width 301, x 1 maps to 301, which is limited to 300, so the box must be pushed left of
    // the right border.
    editor.setSize (301, 101);
    editor.setCursorInfo (text);
    editor.setHandle (0, Handle ({ 1.0f, 0.2f }, 12.0f, CurveEditor::ellipseHandle, 0, juce::Colours::red, 0, {}));
    const auto p = editor.getHandleCentre (editor.getHandle (0));
    mouse.press (p.x, p.y);

    // The box must lie between column 1 and width − 1, inside the border.
    const auto box = editor.getCursorBox (editor.getHandle (0));
    EXPECT_GE (box.getX(), 1);
    EXPECT_LE (box.getRight(), editor.getWidth() - 1);

    // The rightmost text (black) pixel in the box lies beyond where the text without its "%" ends.
    const auto image = editortest::paintToImage (editor);
    int rightmostInk = -1;

    // Pixels with brightness below 0.25 count as text ink.
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.25f)
                rightmostInk = juce::jmax (rightmostInk, x);

    const float withoutLastGlyph = juce::Font (13.0f).getStringWidthFloat (text.dropLastCharacters (1));
    // The rightmost ink must lie past where the text without its last character would end (box
    // left + 2-pixel margin + that width + 1), so the final glyph is drawn.
    EXPECT_GT ((float) rightmostInk, (float) box.getX() + 2.0f + withoutLastGlyph + 1.0f);
    EXPECT_LE (rightmostInk, editor.getWidth() - 3) << "clear of the border";
    mouse.release (p.x, p.y);
}

TEST_F (CurveEditorTest, theHandleUnderTheIdleMouseIsDrawnBrighterAndStaysSoAfterTheMouseLeaves)
{
    editor.setHandle (0, Handle ({ 0.5f, 0.5f }, 12.0f, CurveEditor::squareHandle, 0, juce::Colour (0xff804000), 0, {}));

    // Before any hover, the pixel under the handle's centre shows its colour exactly.
    EXPECT_EQ (editortest::paintToImage (editor).getPixelAt (101, 51), juce::Colour (0xff804000));

    mouse.move (102.0f, 52.0f);
    const auto hovered = editortest::paintToImage (editor).getPixelAt (101, 51);
    // Hovering draws the handle with brighter(0.5).
    EXPECT_EQ (hovered, juce::Colour (0xff804000).brighter (0.5f));

    // A mouse-exit event at x 300, outside the editor, leaves the highlight as it was.
    editor.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 52.0f }, {}, 1.0f,
                                        0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, juce::Time(), {}, juce::Time(), 0, false));
    EXPECT_EQ (editortest::paintToImage (editor).getPixelAt (101, 51), hovered);

    // Moving over the background removes the highlight.
    mouse.move (20.0f, 20.0f);
    EXPECT_EQ (editortest::paintToImage (editor).getPixelAt (101, 51), juce::Colour (0xff804000));
}
