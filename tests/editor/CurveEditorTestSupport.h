#pragma once

// Test helpers for the graph widgets: a theme with recognisable colours and
// mouse events delivered straight to a component (no window, no DISPLAY).

#include "BaseTheme.h"
#include "CurveEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace graphtest
{
/** A theme that sets every own colour id to a distinct, opaque colour. */
class TestTheme : public BaseTheme
{
public:
    static constexpr juce::uint32 background = 0xff101820;
    static constexpr juce::uint32 outline = 0xff808080;
    static constexpr juce::uint32 grid = 0xff303840;
    static constexpr juce::uint32 handleText = 0xffffffff;
    static constexpr juce::uint32 sumCurve = 0xfff0f0f0;
    static constexpr juce::uint32 sumCurveFill = 0x40ffa000;
    static constexpr juce::uint32 axisLine = 0xffc0c0c0;
    static constexpr juce::uint32 axisText = 0xffc0c0c1;

    TestTheme()
    {
        setColour (curveEditorBackgroundColourId, juce::Colour (background));
        setColour (curveEditorOutlineColourId, juce::Colour (outline));
        setColour (curveEditorGridColourId, juce::Colour (grid));
        setColour (curveEditorHandleTextColourId, juce::Colour (handleText));
        setColour (equalizerSumCurveColourId, juce::Colour (sumCurve));
        setColour (equalizerSumCurveFillColourId, juce::Colour (sumCurveFill));
        setColour (axisLineColourId, juce::Colour (axisLine));
        setColour (axisTextColourId, juce::Colour (axisText));
    }

    void paintBackground (juce::Graphics&, int, int) override {}
    void paintHeaderBackground (juce::Graphics&, int, int, const juce::String&) override {}
    juce::Colour getShadowColour() override { return shadow; }
    float getTitleWidth (const juce::String&) override { return 120.0f; }
    float getDefaultCurveThickness() override { return 2.0f; }

    void getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill) override
    {
        line = band.withMultipliedAlpha (0.5f);
        fill = band.withMultipliedAlpha (0.25f);
    }

    juce::Colour shadow { 0x00000000 };
};

/** Delivers mouse events to one component at pixel positions, as the
    framework would for a press, drags, a release and a double click. */
class Mouse
{
public:
    explicit Mouse (juce::Component& c) : component (c) {}

    void press (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        downPosition = { x, y };
        component.mouseDown (event (x, y, mods, 1, false));
    }

    void drag (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        component.mouseDrag (event (x, y, mods, 1, true));
    }

    void release (float x, float y, juce::ModifierKeys mods = {})
    {
        component.mouseUp (event (x, y, mods, 1, false));
    }

    void move (float x, float y)
    {
        component.mouseMove (event (x, y, {}, 0, false));
    }

    /** Press, release, press, double click, release: what a double click delivers. */
    void doubleClick (float x, float y)
    {
        press (x, y);
        release (x, y);
        downPosition = { x, y };
        component.mouseDown (event (x, y, juce::ModifierKeys::leftButtonModifier, 2, false));
        component.mouseDoubleClick (event (x, y, juce::ModifierKeys::leftButtonModifier, 2, false));
        release (x, y);
    }

    void wheel (float dx, float dy, juce::ModifierKeys mods = {}, float x = 10.0f, float y = 10.0f)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = dx;
        details.deltaY = dy;
        component.mouseWheelMove (event (x, y, mods, 0, false), details);
    }

private:
    juce::MouseEvent event (float x, float y, juce::ModifierKeys mods, int clicks, bool dragged) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downPosition, now, clicks, dragged);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
};

inline juce::Array<juce::Point<float>> points (std::initializer_list<juce::Point<float>> list)
{
    juce::Array<juce::Point<float>> result;

    for (const auto& p : list)
        result.add (p);

    return result;
}

/** The pixel of a normalised point, as the curve editor draws it. */
inline juce::Point<float> pixelOf (const CurveEditor& editor, juce::Point<float> p)
{
    return { editor.toPixelX (p.x), editor.toPixelY (p.y) };
}

/** True when every coordinate of every point is a finite number. */
inline bool allFinite (const juce::Array<juce::Point<float>>& points)
{
    for (const auto& p : points)
        if (! std::isfinite (p.x) || ! std::isfinite (p.y))
            return false;

    return true;
}
} // namespace graphtest
