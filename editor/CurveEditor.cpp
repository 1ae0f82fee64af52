/*
 * Draws a graph area holding curves, grid lines and draggable handles, and turns mouse gestures on
 * the handles into virtual calls and listener calls. Positions are normalised from 0 to 1 with y
 * pointing up, and every paint converts them to pixels inside a one-pixel border; handles are
 * shifted so that their shapes stay within that border. A press on a handle focuses it and sets
 * mouseMode to 1. Each drag moves the handle to the pointer and reports its new position, and
 * release reports the end of the drag. While the handle is pressed, a box showing cursorInfo is
 * drawn where it covers no other handle if possible. Curves are read and written under curveLock;
 * handles are not locked.
 */
#include "CurveEditor.h"

#include "BaseTheme.h"

#include <cmath>

namespace
{
/** Stroke width of the white outline around a selected handle. */
constexpr float selectionOutlineWidth = 2.5f;
constexpr float cursorFontHeight = 13.0f;
constexpr int cursorPadding = 2;  // pixels between the cursor box's edges and its text

/** Limits a normalised coordinate to -2 ... 2 before drawing; a value that is
    not a number (a magnitude of 0 or below in dB, say) goes to the low end so
    that no path ever holds a NaN. */
float clampCoordinate (float v) noexcept
{
    // Written as a negated >= so that NaN, for which every comparison is false, also takes this
    // branch.
    if (! (v >= -2.0f))
        return -2.0f;

    return v > 2.0f ? 2.0f : v;
}
} // namespace

//==============================================================================
CurveEditor::Handle::Handle (juce::Point<float> p, float s, int sh, int rot, juce::Colour c, int f, const juce::String& t)
    : position (p), size (s), shape (sh), rotation (rot), colour (c), flags (f), text (t)
{
}

// Builds a unit shape centred on the origin, which is later scaled by the handle's size and moved
// to its centre; an unknown shape gives an empty path, which callers treat as a point-sized
// handle.
juce::Path CurveEditor::Handle::getPath() const
{
    juce::Path path;

    switch (shape)
    {
        case ellipseHandle:
            path.addEllipse (-0.5f, -0.5f, 1.0f, 1.0f);
            break;

        case squareHandle:
            path.addRectangle (-0.5f, -0.5f, 1.0f, 1.0f);
            break;

        case triangleHandle:
            path.addTriangle (-0.5f, -0.25f, 0.0f, 0.25f, 0.5f, -0.25f);
            break;

        case arrowHandle:
            path.startNewSubPath (-0.5f, -0.25f);
            path.lineTo (0.5f, -0.25f);
            path.lineTo (0.5f, -0.05f);
            path.lineTo (0.1f, -0.05f);
            path.lineTo (0.1f, 0.25f);
            path.lineTo (-0.1f, 0.25f);
            path.lineTo (-0.1f, -0.05f);
            path.lineTo (-0.5f, -0.05f);
            path.closeSubPath();
            break;

        default:
            return path;
    }

    // rotation counts quarter turns: 1 turns the shape by 90 degrees, and 2 points a triangle or
    // arrow the other way.
    path.applyTransform (juce::AffineTransform::rotation ((float) rotation * juce::MathConstants<float>::pi * 0.5f));
    return path;
}

//==============================================================================
CurveEditor::CurveEditor()
{
    setSize (320, 200);
}

void CurveEditor::setHandle (int id, const Handle& handle)
{
    // Adds the handle, or replaces the one already stored under this id.
    handles.set (id, handle);
}

CurveEditor::Handle CurveEditor::getHandle (int id) const
{
    // An unknown id yields a default-constructed Handle rather than failing.
    return handles.contains (id) ? handles[id] : Handle();
}

void CurveEditor::removeHandle (int id)
{
    handles.remove (id);
}

void CurveEditor::setCurve (int id, const Curve& curve)
{
    const juce::ScopedLock lock (curveLock);
    curves.set (id, curve);
}

void CurveEditor::removeCurve (int id)
{
    const juce::ScopedLock lock (curveLock);
    curves.remove (id);
}

bool CurveEditor::getCurve (int id, Curve& result) const
{
    const juce::ScopedLock lock (curveLock);

    if (! curves.contains (id))
        return false;

    result = curves[id];
    return true;
}

void CurveEditor::setGridPositions (const juce::Array<float>& horizontalLines, const juce::Array<float>& verticalLines)
{
    // Grid positions are normalised; the horizontal lines are y values and the vertical lines are
    // x values.
    yGrid = horizontalLines;
    xGrid = verticalLines;
}

void CurveEditor::setCursorInfo (const juce::String& info)
{
    cursorInfo = info;
}

void CurveEditor::addListener (Listener* listener)
{
    // Null is ignored, and a listener that is already present is not added twice.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

//==============================================================================
float CurveEditor::toPixelX (float x) const noexcept
{
    // x is clamped to -2...2 and then again into the pixel range 1 ... width - 1; with a width of
    // 321, 0 maps to 1, 0.5 to 161, and 1 to 321, which is cut to 320.
    const auto px = 1.0f + (float) (getWidth() - 1) * clampCoordinate (x);
    return px < 1.0f ? 1.0f : juce::jmin (px, (float) (getWidth() - 1));
}

float CurveEditor::toPixelY (float y) const noexcept
{
    // y is flipped and not clamped to the area: 1 maps to pixel 1 and 0 maps to the height, and
    // values beyond -2...2 stop at two heights out.
    return 1.0f + (float) (getHeight() - 1) * (1.0f - clampCoordinate (y));
}

juce::Point<float> CurveEditor::toNormalised (juce::Point<float> p) const noexcept
{
    // Divides by the full size, not by size - 1: the pixel at width - 1 maps just below 1.
    const auto w = (float) juce::jmax (1, getWidth());
    const auto h = (float) juce::jmax (1, getHeight());
    // Results are limited to 0...1, so dragging outside the area holds the handle on the edge.
    return { juce::jlimit (0.0f, 1.0f, (p.x - 1.0f) / w),
             juce::jlimit (0.0f, 1.0f, 1.0f - (p.y - 1.0f) / h) };
}

juce::Colour CurveEditor::findColourOr (int colourId, juce::Colour fallback) const
{
    // Only a colour set on this component or in its look-and-feel counts; otherwise the given
    // fallback replaces the framework's default for the id.
    if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
        return findColour (colourId);

    return fallback;
}

juce::Rectangle<int> CurveEditor::getCursorBox (const Handle& handle) const
{
    // The text's full width, rounded up: a box cut to the width rounded down would
    // lose its last glyph (the framework drops glyphs that do not fit).
    const auto textWidth = (int) std::ceil (juce::Font (cursorFontHeight).getStringWidthFloat (cursorInfo));
    // For example, text 40.2 px wide gives 41 + 4 = 45 px; the height is the font height, 13.
    const int width = textWidth + 2 * cursorPadding;
    const int height = (int) cursorFontHeight;
    const auto centre = getHandleCentre (handle);
    const auto shape = getHandleBounds (handle);
    const auto distance = 2.0f * handle.size;

    // Inside the border: pushed in from the right, then from the left, which wins
    // when the text is wider than the graph.
    const auto inside = [] (int start, int size, int extent)
    {
        // For example, with an extent of 100, a size of 45 and a start of 70, the box starts at
        // 54.
        return juce::jmax (1, juce::jmin (start, extent - 1 - size));
    };

    const auto placed = [&] (float left, float top)
    {
        return juce::Rectangle<int> (inside ((int) left, width, getWidth()), inside ((int) top, height, getHeight()),
                                     width, height);
    };

    // Two handle sizes below the handle or above it, or clear of its shape where that
    // is farther; then beside it, left or right.
    const auto centredLeft = (float) ((int) centre.x - width / 2);
    const auto below = placed (centredLeft, juce::jmax (centre.y + distance, std::ceil (shape.getBottom())));
    const auto above = placed (centredLeft, juce::jmin (centre.y - distance, std::floor (shape.getY()) - (float) height));
    const auto besideTop = centre.y - (float) height * 0.5f;
    const auto left = placed (std::floor (shape.getX()) - (float) width, besideTop);
    const auto right = placed (std::ceil (shape.getRight()), besideTop);

    // Handles in the upper half try below first and those in the lower half try above first, so
    // the box leans toward the middle of the graph.
    const bool preferBelow = handle.position.y > 0.5f;
    const juce::Rectangle<int> candidates[] = { preferBelow ? below : above, preferBelow ? above : below, left, right };

    const auto covers = [] (juce::Rectangle<int> box, juce::Rectangle<float> area)
    {
        return box.toFloat().intersects (area);
    };

    const auto coversAnotherHandle = [&] (juce::Rectangle<int> box)
    {
        // The focused handle is skipped here because its own shape is tested separately.
        for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
            if (it.getKey() != focusedHandle && covers (box, getHandleBounds (it.getValue())))
                return true;

        return false;
    };

    // The first place that covers no handle; else the first that leaves this one free,
    // which the border always allows unless the graph is smaller than the text.
    for (const auto& box : candidates)
        if (! covers (box, shape) && ! coversAnotherHandle (box))
            return box;

    for (const auto& box : candidates)
        if (! covers (box, shape))
            return box;

    // When every candidate covers the handle itself, the first one is used anyway.
    return candidates[0];
}

juce::Rectangle<float> CurveEditor::getShapeExtent (const Handle& handle)
{
    // With room for a selected handle's outline.
    return (handle.getPath().getBounds() * handle.size).expanded (selectionOutlineWidth * 0.5f);
}

juce::Rectangle<float> CurveEditor::getHandleBounds (const Handle& handle) const
{
    const auto centre = getHandleCentre (handle);

    // A shapeless handle has zero-size bounds at its centre.
    if (handle.getPath().isEmpty())
        return { centre, centre };

    return getShapeExtent (handle) + centre;
}

juce::Point<float> CurveEditor::getHandleCentre (const Handle& handle) const
{
    const juce::Point<float> pixel (toPixelX (handle.position.x), toPixelY (handle.position.y));

    if (handle.getPath().isEmpty())
        return pixel;

    const auto extent = getShapeExtent (handle);

    // Keeps a coordinate so that [centre + low, centre + high] lies in [1, size - 1];
    // a shape larger than that is centred.
    auto keepInside = [] (float centre, float low, float high, int size)
    {
        // For example, a size of 200 and an extent of -6...6 keep the centre within 7 ... 193.
        const auto first = 1.0f - low;
        const auto last = (float) (size - 1) - high;
        return first <= last ? juce::jlimit (first, last, centre) : (first + last) * 0.5f;
    };

    return { keepInside (pixel.x, extent.getX(), extent.getRight(), getWidth()),
             keepInside (pixel.y, extent.getY(), extent.getBottom(), getHeight()) };
}

int CurveEditor::getHandleFromPoint (const juce::Point<int>& p) const
{
    int result = -1;
    int bestDistance = 0;

    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
    {
        const auto& handle = it.getValue();
        const auto centre = getHandleCentre (handle);
        const auto px = (int) centre.x;
        const auto py = (int) centre.y;
        // The hit area is a square reaching size pixels each way from the truncated centre,
        // whatever the shape.
        const auto s = (int) handle.size;

        if (px - s <= p.x && p.x < px + s && py - s <= p.y && p.y < py + s)
        {
            // Among overlapping hits the nearest centre wins; a tie keeps whichever the HashMap
            // iteration reached first, an order it does not fix.
            const auto d = (int) std::hypot ((float) (p.x - px), (float) (p.y - py));

            if (result < 0 || d < bestDistance)
            {
                result = it.getKey();
                bestDistance = d;
            }
        }
    }

    return result;
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // Hover tracking runs only while no drag is in progress, and only a change of hovered handle
    // repaints.
    if (mouseMode == 0)
    {
        const auto hit = getHandleFromPoint (e.getPosition());

        if (hit != hoveredHandle)
        {
            hoveredHandle = hit;
            repaint();
        }
    }

    if (handlePressed)
        repaint();
}

void CurveEditor::mouseEnter (const juce::MouseEvent&) {}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    // The last hovered handle stays highlighted until the mouse comes back.
    mouseMode = 0;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // A press on empty space gives -1, which clears the focus and is reported to listeners as
    // such.
    const auto id = getHandleFromPoint (e.getPosition());

    if (id != focusedHandle)
    {
        focusedHandle = id;
        handleFocusChanged (id);
        callListeners ([this, id] (Listener& l) { l.handleFocusChanged (this, id); });
    }

    // Listeners get the drag start and then the current position before the handle is written back
    // with selected cleared.
    if (focusedHandle >= 0)
    {
        mouseMode = 1;
        handlePressed = true;

        auto handle = getHandle (focusedHandle);
        handle.selected = false;

        callListeners ([this, id, &handle] (Listener& l) { l.handleDragStarted (this, id, handle); });
        callListeners ([this, id, &handle] (Listener& l) { l.handlePositionChanged (this, id, handle); });

        setHandle (id, handle);
        repaint();
    }
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (focusedHandle < 0 || mouseMode != 1)
        return;

    const auto id = focusedHandle;
    auto handle = getHandle (id);
    // The pointer position becomes the handle's, held inside the area by toNormalised; the virtual
    // handlePositionChanged sees it before the listeners do.
    handle.position = toNormalised (e.position);

    handlePositionChanged (id, handle);
    callListeners ([this, id, &handle] (Listener& l) { l.handlePositionChanged (this, id, handle); });

    setHandle (id, handle);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    handlePressed = false;

    // The focus is kept after release; only the next press decides it again.
    if (focusedHandle >= 0)
    {
        const auto id = focusedHandle;
        auto handle = getHandle (id);
        callListeners ([this, id, &handle] (Listener& l) { l.handleDragEnded (this, id, handle); });
        repaint();
    }

    if (mouseMode != 0)
    {
        mouseMode = 0;
        repaint();
    }
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only the second click of a sequence is handled; a third click or later is ignored.
    if (e.getNumberOfClicks() > 2)
        return;

    const auto hit = getHandleFromPoint (e.getPosition());

    if (focusedHandle >= 0)
    {
        // The press that precedes a double click has focused the handle under the pointer.
        const auto id = focusedHandle;
        auto handle = getHandle (id);
        handleDoubleClick (hit, handle);
        callListeners ([this, id, &handle] (Listener& l) { l.handleDoubleClick (this, id, handle); });
    }
    else
    {
        // A double click on empty space reports the normalised point instead.
        const auto p = toNormalised (e.position);
        backGroundDoubleClick (p);
        callListeners ([this, &p] (Listener& l) { l.backGroundDoubleClick (this, p); });
    }
}

void CurveEditor::focusGained (FocusChangeType) {}
void CurveEditor::focusLost (FocusChangeType) {}
void CurveEditor::resized() {}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    // The fallbacks apply only when neither the component nor its look-and-feel specifies the
    // colour.
    g.setColour (findColourOr (backgroundColourId, juce::Colour (0xff232429)));
    g.fillRect (0, 0, w, h);

    // The order sets the layering: grid, then handle guide lines, curves and handles, with the
    // outline and shadow last over everything.
    paintAxisGrid (g, xGrid, false);
    paintAxisGrid (g, yGrid, true);
    paintHandles (g, false, true);
    paintCurves (g);
    paintHandles (g, true, false);

    g.setColour (findColourOr (outlineColourId, juce::Colour (0xff4c4c4c)));
    g.drawRect (0, 0, w, h, 1);

    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
    {
        const auto shadow = theme->getShadowColour();

        if (! shadow.isTransparent())
        {
            // The shadow fades from the theme colour to transparent over 6 px, first along the top
            // edge and then along the left edge.
            g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 6.0f, false));
            g.fillRect (0, 0, w, 6);
            g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, juce::Colours::transparentBlack, 6.0f, 0.0f, false));
            g.fillRect (0, 0, 6, h);
        }
    }
}

void CurveEditor::paintAxisGrid (juce::Graphics& g, const juce::Array<float>& positions, bool horizontal)
{
    g.setColour (findColourOr (gridColourId, juce::Colour (0xff4c4c4c)));

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    for (auto p : positions)
    {
        if (horizontal)
        {
            const auto y = toPixelY (p);
            // Grid lines are half a pixel wide and span the whole area.
            g.drawLine (0.0f, y, w, y, 0.5f);
        }
        else
        {
            const auto x = toPixelX (p);
            g.drawLine (x, 0.0f, x, h, 0.5f);
        }
    }
}

void CurveEditor::paintHandles (juce::Graphics& g, bool drawHandles, bool drawGuides)
{
    const auto w = getWidth();
    const auto h = getHeight();

    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
    {
        const auto id = it.getKey();
        const auto handle = it.getValue();
        const auto px = toPixelX (handle.position.x);
        const auto py = toPixelY (handle.position.y);

        if (drawGuides)
        {
            g.setColour (handle.colour);

            if ((handle.flags & horizontalLineFlag) != 0)
                g.drawLine (0.0f, py, (float) w, py, 1.0f);

            if ((handle.flags & verticalLineFlag) != 0)
                g.drawLine (px, 0.0f, px, (float) h, 1.0f);
        }

        // The guide pass and the handle pass share this loop; paint calls it twice so that the
        // curves fall between them.
        if (! drawHandles)
            continue;

        const auto fill = id == hoveredHandle ? handle.colour.brighter (0.5f) : handle.colour;
        const auto centre = getHandleCentre (handle);
        // The unit path is scaled to the size in pixels, so a size of 12 gives a 12 px shape
        // centred on the clamped centre.
        const auto transform = juce::AffineTransform::scale (handle.size).translated (centre);
        const auto path = handle.getPath();

        if (handle.selected)
        {
            g.setColour (juce::Colours::white);
            g.strokePath (path, juce::PathStrokeType (selectionOutlineWidth), transform);
        }

        g.setColour (fill);
        g.fillPath (path, transform);

        if (handle.text.isNotEmpty())
        {
            g.setColour (findColourOr (handleTextColourId, juce::Colours::white));
            // The text uses the handle size as its font height and is centred in a square of that
            // size.
            g.setFont (handle.size);
            g.drawText (handle.text,
                        juce::Rectangle<float> (centre.x - handle.size / 2, centre.y - handle.size / 2, handle.size, handle.size),
                        juce::Justification::centred, false);
        }

        // The cursor box appears only for the focused handle while it is pressed and a drag mode
        // is set.
        if (mouseMode != 0 && id == focusedHandle && handlePressed)
        {
            const auto box = getCursorBox (handle);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.fillRect (box);
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (cursorFontHeight));
            g.drawText (cursorInfo, box.withTrimmedLeft (cursorPadding), juce::Justification::topLeft, false);
        }
    }
}

void CurveEditor::paintCurves (juce::Graphics& g)
{
    const juce::ScopedLock lock (curveLock);

    for (juce::HashMap<int, Curve>::Iterator it (curves); it.next();)
    {
        const auto curve = it.getValue();

        // A curve with a single point or none draws nothing.
        if (curve.points.size() < 2)
            continue;

        if (! curve.lineColour.isTransparent())
        {
            juce::Path line;
            line.startNewSubPath (toPixelX (curve.points.getFirst().x), toPixelY (curve.points.getFirst().y));

            for (int i = 1; i < curve.points.size(); ++i)
                line.lineTo (toPixelX (curve.points.getReference (i).x), toPixelY (curve.points.getReference (i).y));

            g.setColour (curve.lineColour);
            g.strokePath (line, juce::PathStrokeType (curve.thickness));
        }

        // The fill goes over the stroke.
        if (! curve.fillColour.isTransparent())
        {
            // The fill runs from the left edge at the baseline, through every point, to the right
            // edge at the baseline, so a curve that does not span 0...1 still fills out to both
            // edges.
            const auto baseline = toPixelY (curve.fillBaseline);
            juce::Path area;
            area.startNewSubPath (0.0f, baseline);

            for (const auto& p : curve.points)
                area.lineTo (toPixelX (p.x), toPixelY (p.y));

            area.lineTo ((float) getWidth(), baseline);
            area.closeSubPath();

            g.setColour (curve.fillColour);
            g.fillPath (area);
        }
    }
}
