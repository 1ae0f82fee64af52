/*
 * Provides drawing helpers shared by the themes: a toggle-button layout that every subclass
 * inherits, and static routines that shade a linear slider's thumb, fill a rotary slider's
 * two-part ring and place the glass thumbs of the two- and three-value slider styles. The rotary
 * and multi-value helpers report through their bool result whether they drew anything, so a
 * subclass can use its own drawing when they return false. drawRotaryRing also hands back the
 * geometry it computed, so the subclass can draw more on top of the ring.
 */
#include "BaseTheme.h"

void BaseTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                  bool isButtonDown)
{
    // Font size follows the button height up to controlFontHeight: a 16 px button gets 12, while a
    // 30 px one is capped at 14 with the default setting.
    const auto fontSize = juce::jmin ((float) button.getHeight() * 0.75f, controlFontHeight);
    const auto tickSize = fontSize * 1.2f;

    // The box is vertically centred, 4 px from the left edge.
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    // Disabled text is drawn at half opacity; the tick box handles the disabled state itself
    // through the flag passed above.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // Text starts 7 px past the truncated box width; for example, a 14 px font gives a 16.8 px box
    // and text starting at x = 23.
    const auto textX = (int) tickSize + 7;
    g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10, 0.7f);
}

juce::Colour BaseTheme::getLinearThumbColour (juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();
    // Unlike shadeForState there is no alpha step; focus counts only while enabled, so a disabled
    // thumb always gets the 0.9 saturation and no press or hover shading.
    auto colour = slider.findColour (juce::Slider::thumbColourId)
                      .withMultipliedSaturation (slider.hasKeyboardFocus (false) && enabled ? 1.3f : 0.9f);

    if (slider.isMouseButtonDown() && enabled)
        colour = colour.contrasting (0.2f);
    else if (slider.isMouseOverOrDragging() && enabled)
        colour = colour.contrasting (0.1f);

    return colour;
}

bool BaseTheme::drawRotaryRing (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider,
                                float thickness, juce::Colour restColour, RotaryGeometry& geometry)
{
    using namespace juce;

    auto& r = geometry;
    // Integer halves of the bounds are used, so 51 x 40 gives a radius of 18; any side of 5 px or
    // less leaves a radius of 0 or below and nothing is drawn.
    r.radius = (float) jmin (width / 2, height / 2) - 2.0f;

    if (r.radius <= 0.0f)
        return false;

    r.cx = (float) x + (float) width * 0.5f;
    r.cy = (float) y + (float) height * 0.5f;
    r.ring = Rectangle<float> (r.cx - r.radius, r.cy - r.radius, r.radius * 2.0f, r.radius * 2.0f);
    // A sliderPos of 0 lands on the start angle, 1 on the end angle and 0.5 halfway between them.
    r.angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    r.enabled = slider.isEnabled();
    r.over = slider.isMouseOverOrDragging();

    // Disabled sliders get a half-transparent grey value arc whatever their fill colour.
    g.setColour (r.enabled ? slider.findColour (Slider::rotarySliderFillColourId).withAlpha (r.over ? 1.0f : 0.7f)
                           : Colour (0x80808080));
    Path value;
    value.addPieSegment (r.ring, rotaryStartAngle, r.angle, thickness);
    g.fillPath (value);

    // The rest arc runs from the value angle to the end, so the two arcs together cover the whole
    // sweep.
    g.setColour (restColour);
    Path rest;
    rest.addPieSegment (r.ring, r.angle, rotaryEndAngle, thickness);
    g.fillPath (rest);
    return true;
}

bool BaseTheme::drawMultiValueThumbs (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      float r, juce::Colour colour, float outlineThickness)
{
    using Style = juce::Slider::SliderStyle;

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // In vertical styles the sphere, drawn for three values only, sits on the current value; the
    // minimum pointer sits left of centre, not past x = 0, and the maximum pointer at the centre,
    // kept inside the right edge.
    if (style == Style::ThreeValueVertical || style == Style::TwoValueVertical)
    {
        if (style == Style::ThreeValueVertical)
            drawGlassSphere (g, fx + fw * 0.5f - r, sliderPos - r, r * 2.0f, colour, outlineThickness);

        const auto c = fx + fw * 0.5f;
        // q is r capped at 40 % of the width; here it offsets only the maximum pointer, and in the
        // horizontal case only the minimum pointer.
        const auto q = juce::jmin (r, fw * 0.4f);
        drawGlassPointer (g, juce::jmax (0.0f, c - r * 2.0f), minSliderPos - r, r * 2.0f, colour, outlineThickness, 1);
        drawGlassPointer (g, juce::jmin (c, fx + fw - r * 2.0f), maxSliderPos - q, r * 2.0f, colour, outlineThickness, 3);
        return true;
    }

    if (style == Style::ThreeValueHorizontal || style == Style::TwoValueHorizontal)
    {
        if (style == Style::ThreeValueHorizontal)
            drawGlassSphere (g, sliderPos - r, fy + fh * 0.5f - r, r * 2.0f, colour, outlineThickness);

        const auto c = fy + fh * 0.5f;
        const auto q = juce::jmin (r, fh * 0.4f);
        drawGlassPointer (g, minSliderPos - q, juce::jmax (0.0f, c - r * 2.0f), r * 2.0f, colour, outlineThickness, 2);
        drawGlassPointer (g, maxSliderPos - r, juce::jmin (c, fy + fh - r * 2.0f), r * 2.0f, colour, outlineThickness, 4);
        return true;
    }

    // Other styles are left untouched for the caller to draw.
    return false;
}
