#pragma once

#include "EmbeddedTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The editor's look-and-feel interface.

    A theme is a juce::LookAndFeel_V3 that also draws the program's own parts of
    the window (background, header bar) and tells the graph widgets how to draw
    themselves (inner shadow, curve thickness, colours of the selected band's
    curve). The graph widgets also read the program's own colour ids below
    through the ordinary component colour lookup (Component::findColour), so a
    colour set on a widget overrides the theme's, and the theme's overrides the
    framework's default. Every theme sets all of them.

    A widget reaches the added operations by casting its current look-and-feel
    to BaseTheme; when the cast fails it falls back to its own plain drawing.

    Every text is set in the typeface compiled into the plug-in: while a theme
    exists, the default sans-serif font is the EmbeddedTypeface's.

    Message thread only: themes are created, used and destroyed there.
*/
class BaseTheme : public juce::LookAndFeel_V3
{
public:
    /** The program's own colour ids. The graph widgets name them in their own
        ColourIds enums (CurveEditor::backgroundColourId = curveEditorBackgroundColourId...). */
    enum OwnColourIds : int
    {
        curveEditorBackgroundColourId = 0x2000200,  ///< curve editor: fill of its area
        curveEditorOutlineColourId    = 0x2000300,  ///< curve editor: 1-pixel border
        curveEditorGridColourId       = 0x2000400,  ///< curve editor: grid lines
        curveEditorHandleTextColourId = 0x2000500,  ///< curve editor: text drawn on handles
        equalizerSumCurveColourId     = 0x2001000,  ///< equaliser editor: line of the mid (sum) curve
        equalizerSumCurveFillColourId = 0x2001001,  ///< equaliser editor: fill of the channel curves
        axisLineColourId              = 0x2001100,  ///< axis tick lines
        axisTextColourId              = 0x2001200   ///< axis labels and title
    };

    /** Every own colour id, for code that must walk them all. */
    static constexpr int ownColourIds[] = {
        curveEditorBackgroundColourId, curveEditorOutlineColourId, curveEditorGridColourId,
        curveEditorHandleTextColourId, equalizerSumCurveColourId,  equalizerSumCurveFillColourId,
        axisLineColourId,              axisTextColourId
    };

    ~BaseTheme() override = default;

    /** Paints an editor window's whole background. */
    virtual void paintBackground (juce::Graphics& g, int width, int height) = 0;

    /** Paints the header bar and the plug-in's title in it. */
    virtual void paintHeaderBackground (juce::Graphics& g, int width, int height, const juce::String& title) = 0;

    /** Colour of the inner shadow along a curve editor's top and left edges;
        fully transparent means no shadow. */
    virtual juce::Colour getShadowColour() { return juce::Colour (0x00000000); }

    /** Width in pixels that the title takes in the header. */
    virtual float getTitleWidth (const juce::String& title) = 0;

    /** Stroke width in pixels of the equaliser's response curves. */
    virtual float getDefaultCurveThickness() = 0;

    /** Stroke and fill colour of the selected equaliser band's own response
        curve, derived from the band's colour. */
    virtual void getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill) = 0;

    /** A toggle button as every theme draws it: the theme's tick box at the
        left (1.2 x the font size), the text after it, fitted in up to ten lines. */
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                           bool isButtonDown) override;

protected:
    /** The themes' state shading of a base colour: saturation x 1.3 with
        keyboard focus (x 0.9 without), contrasting (0.2) while down or else
        contrasting (0.1) while under the mouse, alpha halved when disabled. */
    static juce::Colour shadeForState (juce::Colour base, bool hasFocus, bool isDown, bool isMouseOver, bool isEnabled)
    {
        auto c = base.withMultipliedSaturation (hasFocus ? 1.3f : 0.9f);

        if (isDown)
            c = c.contrasting (0.2f);
        else if (isMouseOver)
            c = c.contrasting (0.1f);

        return c.withMultipliedAlpha (isEnabled ? 1.0f : 0.5f);
    }

    /** Height in pixels of the controls' text (toggle labels, group titles). */
    float controlFontHeight = 14.0f;

    /** Colour of a linear slider's knob: its thumb colour shaded by its own
        focus, a mouse press and the mouse over it (no alpha step). */
    static juce::Colour getLinearThumbColour (juce::Slider& slider);

    /** Outline thickness of a linear slider's glass knob: 0.8, or 0.3 when disabled. */
    static float getLinearThumbOutline (juce::Slider& slider) { return slider.isEnabled() ? 0.8f : 0.3f; }

    /** The thumbs of the two- and three-value styles: glass sphere (three values)
        and glass pointers at the minimum and maximum, of radius r. Returns false
        for the other styles, which it leaves alone. */
    static bool drawMultiValueThumbs (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      float r, juce::Colour colour, float outlineThickness);

    /** Where a rotary slider's parts go: the ring inside its bounds (2 px in),
        its centre and the angle of the current value. */
    struct RotaryGeometry
    {
        float radius, cx, cy, angle;
        juce::Rectangle<float> ring;
        bool enabled, over;
    };

    /** Fills a rotary slider's ring: the value arc in its fill colour (brighter
        under the mouse, grey when disabled), the rest in restColour, both of
        the given relative thickness. Returns false, drawing nothing, when the
        bounds leave no room for a ring. */
    static bool drawRotaryRing (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider,
                                float thickness, juce::Colour restColour, RotaryGeometry& geometry);

private:
    juce::SharedResourcePointer<EmbeddedTypeface> typeface;
};
