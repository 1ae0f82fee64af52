/*
 * A look-and-feel for a dark interface. The constructor registers colours for stock JUCE controls
 * and for the theme's own ids, then builds the header tag path and the title font once, so that
 * the painting methods only read them. paintBackground and paintHeaderBackground are helpers with
 * no component, while the draw overrides shade controls by their enabled, hover, pressed and focus
 * state. The slider overrides share getSliderThumbRadius, so the track width, the value bar and
 * the knob all scale together. Custom thumbs other than the two-triangle knob are handed to
 * drawMultiValueThumbs.
 */
#include "DarkTheme.h"

DarkTheme::DarkTheme()
{
    using namespace juce;

    setColour (Label::textColourId, Colours::white);
    setColour (Slider::thumbColourId, foregroundColour);
    setColour (Slider::rotarySliderFillColourId, accentColour);
    setColour (Slider::textBoxHighlightColourId, accentColour);
    setColour (Slider::textBoxBackgroundColourId, foregroundColour);
    setColour (Slider::textBoxOutlineColourId, foregroundColour.withMultipliedAlpha (0.2f));
    setColour (TextButton::buttonColourId, foregroundColour);
    setColour (TextButton::buttonOnColourId, accentColour);
    setColour (TextEditor::highlightColourId, accentColour);
    setColour (TextEditor::focusedOutlineColourId, accentColour);
    setColour (ComboBox::buttonColourId, accentColour);
    setColour (ComboBox::backgroundColourId, foregroundColour);
    setColour (ToggleButton::textColourId, Colours::white);
    setColour (GroupComponent::outlineColourId, Colour (0x10ffffff));
    setColour (GroupComponent::textColourId, Colours::white);
    setColour (PopupMenu::highlightedBackgroundColourId, accentColour);
    setColour (Toolbar::backgroundColourId, foregroundColour);
    setColour (Toolbar::buttonMouseOverBackgroundColourId, accentColour.withAlpha (0.6f));
    setColour (Toolbar::buttonMouseDownBackgroundColourId, accentColour);

    // Colours for the graph widget and the equalizer curves. Components that set none of their own
    // find these through the look-and-feel.
    setColour (curveEditorBackgroundColourId, Colour (0xff232429));
    setColour (curveEditorOutlineColourId, Colours::white.withBrightness (0.3f));
    setColour (curveEditorGridColourId, Colours::white.withBrightness (0.3f));
    setColour (curveEditorHandleTextColourId, Colours::white);
    setColour (equalizerSumCurveColourId, Colours::white);
    setColour (equalizerSumCurveFillColourId, accentColour.withAlpha (0.15f));
    setColour (axisLineColourId, foregroundColour);
    setColour (axisTextColourId, foregroundColour);

    // A 112 x 40 tag whose right end comes to a point at (112, 20). paintHeaderBackground starts
    // its band at x = 96, under the tip, and starts the title at x = 120, 8 pixels past it. The
    // path does not scale with the header height.
    headerTagPath.startNewSubPath (0.0f, 40.0f);
    headerTagPath.lineTo (96.0f, 40.0f);
    headerTagPath.lineTo (112.0f, 20.0f);
    headerTagPath.lineTo (96.0f, 0.0f);
    headerTagPath.lineTo (0.0f, 0.0f);
    headerTagPath.closeSubPath();

    // Shared by paintHeaderBackground and getTitleWidth, so a measured title width matches the
    // drawn one.
    titleFont = Font (24.0f, Font::bold);
}

DarkTheme::~DarkTheme() = default;

//==============================================================================
void DarkTheme::paintBackground (juce::Graphics& g, int width, int height)
{
    const auto h = (float) height;
    // Both gradient points lie on x = 0, so the gradient is vertical. The colour is constant above
    // mid-height and darkens from 0.75 to 0.5 brightness down to the bottom. At height 200 the
    // change runs over y = 100 to 200.
    g.setGradientFill (juce::ColourGradient (backgroundColour.withMultipliedBrightness (0.75f), 0.0f, h * 0.5f,
                                             backgroundColour.withMultipliedBrightness (0.5f), 0.0f, h, false));
    g.fillRect (0, 0, width, height);
}

void DarkTheme::paintHeaderBackground (juce::Graphics& g, int width, int height, const juce::String& title)
{
    using namespace juce;
    const auto h = (float) height;

    g.setGradientFill (ColourGradient (backgroundColour, 288.0f, 0.0f,
                                       backgroundColour.withMultipliedBrightness (0.6f), 288.0f, h, false));
    // Stops one row short of the bottom; the separator line drawn last fills that row.
    g.fillRect (96, 0, width - 96, height - 1);

    g.setGradientFill (ColourGradient (Colours::white, 64.0f, 0.0f,
                                       Colours::white.withBrightness (0.8f), 64.0f, h, false));
    g.fillPath (headerTagPath);

    g.setColour (Colours::white);
    g.setFont (titleFont);
    // The text box is two pixels shorter than the header, so the text stays clear of the separator
    // row.
    g.drawText (title, Rectangle<int> (120, 0, width - 120, height - 2), Justification::centredLeft, true);

    g.setColour (backgroundColour.withMultipliedBrightness (0.9f));
    g.fillRect (0, height - 1, width, 1);
}

juce::Colour DarkTheme::getShadowColour() { return juce::Colour (0x32000000); }

float DarkTheme::getTitleWidth (const juce::String& title) { return titleFont.getStringWidthFloat (title); }

float DarkTheme::getDefaultCurveThickness() { return 1.5f; }

void DarkTheme::getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill)
{
    // Multiplies the band's existing alpha, so an opaque band gives a line at alpha 0.5 and a fill
    // at 0.2.
    line = band.withMultipliedAlpha (0.5f);
    fill = band.withMultipliedAlpha (0.2f);
}

//==============================================================================
void DarkTheme::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                           const juce::Justification&, juce::GroupComponent& group)
{
    using namespace juce;

    // The title font ignores the group's own font and the justification argument: the text is
    // always centred in the tab.
    const Font font (controlFontHeight, Font::bold);
    g.setFont (font);
    const auto h = font.getHeight();
    const auto w = font.getStringWidthFloat (text);

    g.setColour (group.findColour (GroupComponent::outlineColourId));

    // The title tab (rounded on top) and the body below it, as one shape.
    Path outline;
    // The tab is the text width plus 24 and the font height plus 12, with only the top corners
    // rounded. The body starts 6 pixels above the tab's bottom, so the two overlap and fill as one
    // shape. The body ends 6 pixels above the component's bottom. For example, h = 14 and w = 50
    // give a 74 x 26 tab and a body from y = 20 to height - 6.
    outline.addRoundedRectangle (0.0f, 0.0f, w + 24.0f, h + 12.0f, 5.0f, 5.0f, true, true, false, false);
    outline.addRectangle (0.0f, h + 6.0f, (float) width, (float) height - (h + 12.0f));
    g.fillPath (outline);

    g.setColour (group.findColour (GroupComponent::textColourId));
    g.drawText (text, 0, 0, (int) (w + 24.0f), (int) (h + 12.0f), Justification::centred, false);
}

void DarkTheme::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                             bool ticked, bool /*isEnabled*/, bool isMouseOverButton, bool isButtonDown)
{
    using namespace juce;

    // The box is 90% of the given width, vertically centred in h, and square.
    const auto size = w * 0.9f;
    const auto top = y + (h - size) * 0.5f;
    const auto* toggle = dynamic_cast<ToggleButton*> (&component);
    // Toggles in a radio group get a round box and a round tick; everything else is square.
    const auto round = toggle != nullptr && toggle->getRadioGroupId() > 0;

    const auto enabled = component.isEnabled();
    // Reads the component's own enabled state; the isEnabled argument is ignored.
    const auto thickness = ! enabled ? 0.4f : (isButtonDown || isMouseOverButton ? 1.2f : 0.7f);
    const auto tickColour = shadeForState (findColour (Slider::rotarySliderFillColourId),
                                           component.hasKeyboardFocus (true), isButtonDown, isMouseOverButton, enabled);

    const Rectangle<float> box (x, top, size, size);
    g.setColour (Colours::black.withMultipliedAlpha (0.2f));
    round ? g.fillEllipse (box) : g.fillRect (box);
    g.setColour (Colours::white.withMultipliedAlpha (0.2f));
    round ? g.drawEllipse (box, thickness) : g.drawRect (box, thickness);

    if (ticked)
    {
        // The tick is inset 20% on each side, leaving 60% of the box. Its centre matches the box
        // centre on both axes. For example, w = h = 20 gives an 18-pixel box and a 10.8-pixel
        // tick.
        const auto inset = size * 0.2f;
        const auto inner = size - 2.0f * inset;
        const Rectangle<float> tick (x + inset, y + (h - inner) * 0.5f, inner, inner);
        g.setColour (tickColour);
        round ? g.fillEllipse (tick) : g.fillRect (tick);
    }
}

void DarkTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                      bool isMouseOverButton, bool isButtonDown)
{
    // A pressed or hovered button shrinks the most. This inset applies only to edges that are not
    // connected to a neighbour.
    const auto inset = ! button.isEnabled() ? 0.2f : (isButtonDown || isMouseOverButton ? 0.6f : 0.35f);

    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    // Connected edges keep a thin 0.1 inset and square corners, so grouped buttons meet flush. A
    // corner stays rounded only if neither of its two edges is connected.
    const auto insetLeft = left ? 0.1f : inset, insetRight = right ? 0.1f : inset;
    const auto insetTop = top ? 0.1f : inset, insetBottom = bottom ? 0.1f : inset;

    g.setColour (shadeForState (colour, button.hasKeyboardFocus (true), isButtonDown, isMouseOverButton,
                                button.isEnabled()));

    juce::Path face;
    face.addRoundedRectangle (insetLeft, insetTop, (float) button.getWidth() - insetLeft - insetRight,
                              (float) button.getHeight() - insetTop - insetBottom, 5.0f, 5.0f,
                              ! (top || left), ! (top || right), ! (bottom || left), ! (bottom || right));
    g.fillPath (face);
}

int DarkTheme::getSliderThumbRadius (juce::Slider& slider)
{
    // Capped at 14 and never more than half the smaller side plus 2. For example, a 200 x 20
    // slider gives min(12, 100, 10) + 2 = 12.
    return juce::jmin (12, slider.getWidth() / 2, slider.getHeight() / 2) + 2;
}

void DarkTheme::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, const juce::Slider::SliderStyle, juce::Slider& slider)
{
    using namespace juce;

    // The track is r wide and centred across the slider. The value bar sits 3 pixels inside it and
    // is clamped at zero thickness when r < 6.
    const auto r = (float) getSliderThumbRadius (slider);
    const auto valueColour = slider.findColour (Slider::rotarySliderFillColourId)
                                 .withAlpha (slider.isMouseOverOrDragging() && slider.isEnabled() ? 1.0f : 0.7f);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    if (slider.isHorizontal())
    {
        // The track extends 3 pixels past each end of the slider range. The value bar runs from
        // the left edge to sliderPos.
        const auto ty = fy + fh * 0.5f - r * 0.5f;
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.25f), 0.0f, ty,
                                           Colours::black.withAlpha (0.15f), 0.0f, ty + r * 0.5f, false));
        g.fillRect (fx - 3.0f, ty, fw + 6.0f, r);

        g.setColour (valueColour);
        g.fillRect (fx, ty + 3.0f, jmax (0.0f, sliderPos - fx), jmax (0.0f, r - 6.0f));
    }
    else
    {
        const auto tx = fx + fw * 0.5f - r * 0.5f;
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.25f), tx, 0.0f,
                                           Colours::black.withAlpha (0.15f), tx + r * 0.5f, 0.0f, false));
        g.fillRect (tx, fy - 3.0f, r, fh + 6.0f);

        // The value bar grows from the bottom.
        g.setColour (valueColour);
        g.fillRect (tx + 3.0f, sliderPos, jmax (0.0f, r - 6.0f), jmax (0.0f, fy + fh - sliderPos));
    }
}

void DarkTheme::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos,
                                       const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    using namespace juce;

    // Six pixels less than the track width. A slider whose smaller half-side is 4 or less gets no
    // knob. For example, a radius of 12 gives r = 6.
    const auto r = (float) (getSliderThumbRadius (slider) - 6);

    if (r <= 0.0f)
        return; // too small a slider for a knob

    const auto colour = getLinearThumbColour (slider);
    const auto outline = getLinearThumbOutline (slider);

    if (style == Slider::LinearHorizontal || style == Slider::LinearVertical)
    {
        // Two triangles either side of the track, both pointing at it.
        Path knob;
        // Each triangle's first vertex points along its start angle. The triangles are centred at
        // plus and minus 1.2r with a radius of 0.8r, so their tips sit at plus and minus 0.4r,
        // 0.8r apart.
        knob.addPolygon ({ -1.2f * r, 0.0f }, 3, 0.8f * r, MathConstants<float>::halfPi);
        knob.addPolygon ({ 1.2f * r, 0.0f }, 3, 0.8f * r, -MathConstants<float>::halfPi);

        // A vertical slider puts the triangles left and right of the track at y = sliderPos. A
        // horizontal slider turns them a quarter turn, so they sit above and below, then moves
        // them to x = sliderPos.
        const auto transform = style == Slider::LinearVertical
                                   ? AffineTransform::translation ((float) x + (float) width * 0.5f, sliderPos)
                                   : AffineTransform::rotation (MathConstants<float>::halfPi)
                                         .translated (sliderPos, (float) y + (float) height * 0.5f);
        g.setColour (colour);
        g.fillPath (knob, transform);
        return;
    }

    // Other styles use the outline colour and the reduced radius r in the shared multi-value thumb
    // drawing.
    drawMultiValueThumbs (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, r, colour, outline);
}

void DarkTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using namespace juce;

    RotaryGeometry geometry;

    // When the ring helper returns false, nothing more is drawn. Otherwise geometry carries the
    // centre, radius, angle and states used below.
    if (! drawRotaryRing (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider,
                          0.8f, Colours::black.withAlpha ((uint8) 0x20), geometry))
        return;

    const auto [radius, cx, cy, angle, ring, enabled, over] = geometry;
    ignoreUnused (ring);

    // Focus raises the knob's saturation; hovering over an enabled slider shifts the colour
    // further by contrasting.
    auto knob = slider.findColour (Slider::thumbColourId).withMultipliedSaturation (slider.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    if (over && enabled)
        knob = knob.contrasting (0.1f);

    // The knob's diameter is 1.44 times the radius: 0.8 of the diameter, then 0.9 of that.
    const auto d = radius * 2.0f * 0.8f * 0.9f;
    g.setColour (knob);
    g.fillEllipse (cx - d * 0.5f, cy - d * 0.5f, d, d);

    if (enabled)
    {
        Path pointer;
        // A small triangle placed half a radius above the centre, rotated by the value angle
        // around the centre. At angle 0 it points straight up. Disabled sliders show no pointer.
        pointer.addPolygon ({ 0.0f, -radius * 0.5f }, 3, radius * 0.17f, 0.0f);
        g.setColour (Colour (0x60000000));
        g.fillPath (pointer, AffineTransform::rotation (angle).translated (cx, cy));
    }
}

void DarkTheme::paintToolbarBackground (juce::Graphics& g, int width, int height, juce::Toolbar& toolbar)
{
    const auto base = toolbar.findColour (juce::Toolbar::backgroundColourId);
    // The gradient runs across the toolbar's thickness. A vertical toolbar shades left to right, a
    // horizontal one top to bottom, from 1.1 to 0.9 brightness.
    const auto endX = toolbar.isVertical() ? (float) width - 1.0f : 0.0f;
    const auto endY = toolbar.isVertical() ? 0.0f : (float) height - 1.0f;

    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.1f), 0.0f, 0.0f,
                                             base.withMultipliedBrightness (0.9f), endX, endY, false));
    g.fillAll();
}

void DarkTheme::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    // A fixed light base colour, independent of the theme's colours.
    const juce::Colour base (0xfff8f8f8);

    g.setColour (base.contrasting (0.15f));
    // One-pixel top and bottom lines that never exceed the height. A height of 1 gives only the
    // top line, and a height of 0 draws nothing. The gradient then fills whatever lies between the
    // lines.
    const auto topLine = juce::jmin (1, height);
    const auto bottomLine = juce::jmin (1, height - topLine);
    g.fillRect (0, 0, width, topLine);
    g.fillRect (0, height - bottomLine, width, bottomLine);

    g.setGradientFill (juce::ColourGradient (base, 0.0f, 0.0f, base.darker (0.08f), 0.0f, (float) height, false));
    g.fillRect (0, topLine, width, height - topLine - bottomLine);
}
