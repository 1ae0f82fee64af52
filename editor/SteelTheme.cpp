/*
 * Gives the plug-in its steel look. The constructor sets the colours of the standard JUCE widgets
 * and of the curve editors, equaliser and axes, and loads an embedded steel texture and header
 * decoration when they are present. Bevelled, engraved and glass shapes are built from overlapping
 * gradient fills plus a dark outline, and the tick-box, button, slider and group overrides compose
 * them. Background and header painting fall back to plain drawing when the pictures are missing.
 */
#include "SteelTheme.h"

#include "BinaryData.h"

namespace
{
/** An embedded picture's bytes, or an empty block when it is missing. */
juce::MemoryBlock embeddedResource (const char* name)
{
    // getNamedResource writes the byte count into size; a block is built only when both a pointer
    // and a positive size come back, so callers test getSize() > 0 to detect a missing resource.
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

/** Smaller side of a shape, truncated to whole pixels; at least one pixel, so
    that no gradient collapses to a single point. */
float gradientSpan (float width, float height)
{
    // Example: a 120 x 7.6 shape gives floor (7.6) = 7; a 0.4-pixel-high one floors to 0 and is
    // raised to 1, so a gradient's start and end points always differ.
    return juce::jmax (1.0f, std::floor (juce::jmin (width, height)));
}
} // namespace

SteelTheme::SteelTheme()
{
    using namespace juce;

    // Chocolate is the accent for thumbs, rotary fills and popup highlights; sandy brown is for
    // text highlights, brightened by 1.3 for slider text boxes.
    const Colour chocolate (0xffd2691e);
    const Colour sandyBrown (0xfff4a460);

    setColour (Label::textColourId, Colours::black);
    setColour (Slider::thumbColourId, chocolate);
    setColour (Slider::rotarySliderFillColourId, chocolate);
    setColour (Slider::textBoxHighlightColourId, sandyBrown.withMultipliedBrightness (1.3f));
    // Slider value boxes get a semi-transparent white background and a faint dark outline over the
    // panel.
    setColour (Slider::textBoxBackgroundColourId, Colour (0x60ffffff));
    setColour (Slider::textBoxOutlineColourId, Colour (0x20000000));
    setColour (TextEditor::highlightColourId, sandyBrown);
    setColour (TextEditor::focusedOutlineColourId, Colour (0xffffab64));
    setColour (TextButton::buttonColourId, Colours::white);
    setColour (TextButton::buttonOnColourId, Colour (0xffffda73));
    setColour (ComboBox::buttonColourId, Colours::white);
    setColour (ToggleButton::textColourId, Colours::black);
    setColour (PopupMenu::highlightedBackgroundColourId, chocolate);

    // Colours for the plug-in's own components; the equaliser's sum curve is drawn as a black line
    // with a transparent fill.
    setColour (curveEditorBackgroundColourId, Colours::white);
    setColour (curveEditorOutlineColourId, Colour (0xff828282));
    setColour (curveEditorGridColourId, Colours::black.withMultipliedAlpha (0.15f));
    setColour (curveEditorHandleTextColourId, Colours::white);
    setColour (equalizerSumCurveColourId, Colours::black);
    setColour (equalizerSumCurveFillColourId, Colours::transparentBlack);
    setColour (axisLineColourId, Colours::black);
    setColour (axisTextColourId, Colours::black);

    // If the picture is missing, steelTexture stays invalid, and paintBackground checks for that.
    const auto steel = embeddedResource ("steel_jpg");
    if (steel.getSize() > 0)
        steelTexture = ImageCache::getFromMemory (steel.getData(), (int) steel.getSize());

    // headerWaves stays null when the picture is missing or cannot be parsed, and
    // paintHeaderBackground then skips the decoration.
    const auto waves = embeddedResource ("headerWaves_svg");
    if (waves.getSize() > 0)
        headerWaves = Drawable::createFromImageData (waves.getData(), waves.getSize());

    // paintHeaderBackground and getTitleWidth share this font, so the measured title width matches
    // the drawn one.
    titleFont = Font (24.0f, Font::bold);
}

SteelTheme::~SteelTheme() = default;

//==============================================================================
void SteelTheme::drawBevelRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                juce::Colour colour, float thickness)
{
    using namespace juce;

    // A shape with zero or negative size draws nothing.
    if (width <= 0.0f || height <= 0.0f)
        return;

    // The same rounded rectangle is filled twice at 30 % alpha: the first fill reaches full colour
    // along the bottom b pixels, the second along the right b pixels. The lit lower and right
    // edges plus an outline darkening from the top make the shape look raised. Example: 100 x 20
    // gives b = 20, so the bottom fade spans the whole height and the right fade the last 20
    // pixels.
    const auto b = gradientSpan (width, height);
    const auto faded = colour.withMultipliedAlpha (0.3f);

    g.setGradientFill (ColourGradient (faded, x, y + height - b, colour, x, y + height, false));
    g.fillRoundedRectangle (x, y, width, height, cornerSize);
    g.setGradientFill (ColourGradient (faded, x + width - b, y, colour, x + width, y, false));
    g.fillRoundedRectangle (x, y, width, height, cornerSize);

    g.setGradientFill (ColourGradient (Colour (0x40000000), x, y, Colour (0x80000000), x, y + b, false));
    g.drawRoundedRectangle (x, y, width, height, cornerSize, thickness);
}

void SteelTheme::drawEngravedRect (juce::Graphics& g, float x, float y, float width, float height,
                                   float cornerSize, juce::Colour colour, float thickness)
{
    using namespace juce;

    if (width <= 0.0f || height <= 0.0f)
        return;

    // This is the reverse of the bevel: the fills are at full colour on the top and left edges and
    // fade to 30 % alpha within b pixels, and the outline is darkest at the top, so the shape
    // reads as sunk in.
    const auto b = gradientSpan (width, height);
    const auto faded = colour.withMultipliedAlpha (0.3f);

    g.setGradientFill (ColourGradient (colour, x, y, faded, x, y + b, false));
    g.fillRoundedRectangle (x, y, width, height, cornerSize);
    g.setGradientFill (ColourGradient (colour, x, y, faded, x + b, y, false));
    g.fillRoundedRectangle (x, y, width, height, cornerSize);

    g.setGradientFill (ColourGradient (Colour (0x80000000), x, y, Colour (0x40000000), x, y + b, false));
    g.drawRoundedRectangle (x, y, width, height, cornerSize, thickness);
}

void SteelTheme::drawEngravedEllipse (juce::Graphics& g, float x, float y, float width, float height,
                                      juce::Colour colour, float thickness)
{
    using namespace juce;

    if (width <= 0.0f || height <= 0.0f)
        return;

    // Unlike the rectangles, the fade spans the full height instead of gradientSpan.
    g.setGradientFill (ColourGradient (colour, x, y, colour.withMultipliedAlpha (0.3f), x, y + height, false));
    g.fillEllipse (x, y, width, height);

    g.setGradientFill (ColourGradient (Colour (0x80000000), x, y, Colour (0x40000000), x, y + height, false));
    g.drawEllipse (x, y, width, height, thickness);
}

void SteelTheme::drawGlassRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                                const juce::Colour& colour, float outlineThickness)
{
    using namespace juce;

    // An outline at least as thick as the smaller side would leave no body, so nothing is drawn;
    // with a positive thickness this also rejects zero or negative sizes.
    if (outlineThickness >= jmin (width, height))
        return;

    Path shape;
    shape.addRoundedRectangle (x, y, width, height, cornerSize);

    // Body: the colour over white, strongest at 40 % of the height.
    const auto pale = Colours::white.overlaidWith (colour.withMultipliedAlpha (0.3f));
    // The gradient is vertical, so its x coordinates do not matter. It is 30 % colour over white
    // at top and bottom and the full colour over white at the 0.4 stop.
    ColourGradient body (pale, 0.0f, y, pale, 0.0f, y + height, false);
    body.addColour (0.4, Colours::white.overlaidWith (colour));
    g.setGradientFill (body);
    g.fillPath (shape);

    // Highlight across the upper part.
    g.setGradientFill (ColourGradient (Colours::white, 0.0f, y + height * 0.06f,
                                       Colours::transparentWhite, 0.0f, y + height * 0.3f, false));
    // The highlight covers the middle 60 % of the width and the band from 5 % to 45 % of the
    // height, fading from white at 6 % to clear at 30 %.
    g.fillRoundedRectangle (x + width * 0.2f, y + height * 0.05f, width * 0.6f, height * 0.4f, cornerSize);

    // Shading towards the left edge.
    const auto edgeAlpha = jlimit (0.0f, 1.0f, colour.getFloatAlpha() * outlineThickness * 0.5f);
    // This is a horizontal gradient from the centre to the left edge; right of the centre it stays
    // clear. It is clear up to the 0.7 stop, has a thin dark line at 0.8 and ends at edgeAlpha.
    // Example: an opaque colour with thickness 0.3 gives edgeAlpha 0.15 and 0.03 at the line.
    ColourGradient shade (Colours::transparentBlack, x + width * 0.5f, y + height * 0.5f,
                          Colours::black.withAlpha (edgeAlpha), x, y + height * 0.5f, false);
    shade.addColour (0.7, Colours::transparentBlack);
    shade.addColour (0.8, Colours::black.withAlpha (jlimit (0.0f, 1.0f, outlineThickness * 0.1f)));
    g.setGradientFill (shade);
    g.fillPath (shape);

    // The outline's alpha is half the colour's alpha, so translucent glass gets a fainter edge.
    g.setColour (Colours::black.withAlpha (colour.getFloatAlpha() * 0.5f));
    g.drawRoundedRectangle (x, y, width, height, cornerSize, outlineThickness);
}

//==============================================================================
void SteelTheme::paintBackground (juce::Graphics& g, int width, int height)
{
    // The texture is tiled from the window's origin.
    if (steelTexture.isValid())
        g.setTiledImageFill (steelTexture, 0, 0, 1.0f);
    else
        g.setColour (juce::Colour (0xffb4b6b8)); // the texture's mean grey

    g.fillRect (0, 0, width, height);
}

void SteelTheme::paintHeaderBackground (juce::Graphics& g, int width, int height, const juce::String& title)
{
    using namespace juce;

    // The decoration is drawn only when width > 118, which keeps its width (width - 118) positive.
    // At 800 pixels it spans x 120 to 802.
    g.setColour (Colours::white);
    g.fillRect (0, 0, width, height);

    // The decoration runs 2 pixels past the right edge and under the title.
    if (headerWaves != nullptr && width > 118)
        headerWaves->drawWithin (g, Rectangle<float> (120.0f, 8.0f, (float) (width - 118), 32.0f),
                                 RectanglePlacement::stretchToFit, 0.8f);

    g.setColour (Colours::black);
    g.setFont (titleFont);
    // The title box starts at x 120 and is width - 200 wide (600 pixels in an 800-pixel header); a
    // longer title is cut with an ellipsis.
    g.drawText (title, Rectangle<int> (120, 4, width - 200, 30), Justification::left, true);
}

float SteelTheme::getTitleWidth (const juce::String& title) { return titleFont.getStringWidthFloat (title); }

float SteelTheme::getDefaultCurveThickness() { return 1.0f; }

// Active band curves are a line in the band's own colour with no fill, like the sum curve.
void SteelTheme::getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill)
{
    line = band;
    fill = juce::Colours::transparentBlack;
}

//==============================================================================
void SteelTheme::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                            const juce::Justification&, juce::GroupComponent& group)
{
    using namespace juce;

    // The passed justification is ignored; the title is always centred in its tab.
    const Font font (controlFontHeight, Font::bold);
    g.setFont (font);
    const auto h = font.getHeight();
    const auto w = font.getStringWidthFloat (text);

    // A tab for the title and the body below it.
    g.setColour (Colour (0x40ffffff));
    // The tab is the text width plus 24 by the font height plus 12. The body below it is drawn
    // only when the group is taller than the tab, so a short group shows only the tab.
    g.fillRoundedRectangle (0.0f, 0.0f, w + 24.0f, h + 12.0f, 3.0f);
    if ((float) height > h + 12.0f)
        g.fillRoundedRectangle (0.0f, h + 12.0f, (float) width, (float) height - (h + 12.0f), 3.0f);

    g.setColour (group.findColour (GroupComponent::textColourId));
    g.drawText (text, 0, 0, (int) (w + 24.0f), (int) (h + 12.0f), Justification::centred, false);
}

void SteelTheme::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                              bool ticked, bool /*isEnabled*/, bool isMouseOverButton, bool isButtonDown)
{
    using namespace juce;

    // The box side is 80 % of w, left-aligned at x and centred vertically in h. Toggles in a radio
    // group (id > 0) get a round box; all others get a square one.
    const auto size = w * 0.8f;
    const auto top = y + (h - size) * 0.5f;
    const auto* toggle = dynamic_cast<ToggleButton*> (&component);
    const auto round = toggle != nullptr && toggle->getRadioGroupId() > 0;

    const auto enabled = component.isEnabled();
    // The isEnabled argument is not used; the component's own state decides. Thickness is 0.4 when
    // disabled, 1.2 when pressed or hovered and 0.7 otherwise, the same rule drawButtonBackground
    // uses.
    const auto thickness = ! enabled ? 0.4f : (isButtonDown || isMouseOverButton ? 1.2f : 0.7f);
    const auto tickColour = shadeForState (findColour (Slider::thumbColourId), component.hasKeyboardFocus (true),
                                           isButtonDown, isMouseOverButton, enabled);
    // The tick is inset by 20 % on each side. Example: w = 20 gives size 16, inset 3.2 and a
    // 9.6-pixel tick.
    const auto inset = size * 0.2f;
    const auto inner = size - 2.0f * inset;

    if (round)
    {
        drawEngravedEllipse (g, x, top, size, size, Colours::black.withMultipliedAlpha (0.1f), thickness);
        if (ticked)
            drawGlassSphere (g, x + inset, y + (h - inner) * 0.5f, inner, tickColour, 0.3f);
    }
    else
    {
        drawEngravedRect (g, x, top, size, size, 2.0f, Colours::black.withMultipliedAlpha (0.08f), thickness);
        if (ticked)
            drawGlassRect (g, x + inset, y + (h - inner) * 0.5f, inner, inner, 1.0f, tickColour, 0.3f);
    }
}

void SteelTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                       bool isMouseOverButton, bool isButtonDown)
{
    const auto thickness = ! button.isEnabled() ? 0.4f : (isButtonDown || isMouseOverButton ? 1.2f : 0.7f);
    const auto inset = thickness * 0.5f;

    // A side joined to a neighbouring button keeps only 0.1 pixel, so grouped buttons meet. Free
    // sides are inset by half the outline so the stroke stays inside the bounds.
    const auto left = button.isConnectedOnLeft() ? 0.1f : inset;
    const auto right = button.isConnectedOnRight() ? 0.1f : inset;
    const auto top = button.isConnectedOnTop() ? 0.1f : inset;
    const auto bottom = button.isConnectedOnBottom() ? 0.1f : inset;

    const auto face = shadeForState (colour, button.hasKeyboardFocus (true), isButtonDown, isMouseOverButton,
                                     button.isEnabled());
    const auto w = (float) button.getWidth() - left - right;
    const auto h = (float) button.getHeight() - top - bottom;

    // A pressed button is drawn engraved; otherwise it is bevelled.
    if (isButtonDown)
        drawEngravedRect (g, left, top, w, h, 3.0f, face, thickness);
    else
        drawBevelRect (g, left, top, w, h, 3.0f, face, thickness);
}

void SteelTheme::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float,
                                             float, float, const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The groove is as wide as the thumb radius and runs r/2 past each end, so the thumb stays
    // over the groove at either extreme. Example: a vertical slider at x 0, 30 wide, with r = 8
    // gives a groove from x 11 to 19.
    const auto r = (float) getSliderThumbRadius (slider);
    const auto groove = juce::Colours::black.withMultipliedAlpha (0.1f);
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    if (slider.isHorizontal())
        drawEngravedRect (g, fx - r * 0.5f, fy + fh * 0.5f - r * 0.5f, fw + r, r, 2.0f, groove, 0.5f);
    else
        drawEngravedRect (g, fx + fw * 0.5f - r * 0.5f, fy - r * 0.5f, r, fh + r, 2.0f, groove, 0.5f);
}

void SteelTheme::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float minSliderPos, float maxSliderPos,
                                        const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    using namespace juce;

    // The thumb square's side is twice (radius - 2).
    const auto r = (float) (getSliderThumbRadius (slider) - 2);
    const auto colour = getLinearThumbColour (slider);
    const auto outline = getLinearThumbOutline (slider);

    // Single-value styles draw one glass square centred on sliderPos, on the track's midline.
    // Other styles go to drawMultiValueThumbs, but only when r is positive.
    if (style == Slider::LinearVertical || style == Slider::LinearHorizontal)
    {
        const auto cx = style == Slider::LinearVertical ? (float) x + (float) width * 0.5f : sliderPos;
        const auto cy = style == Slider::LinearVertical ? sliderPos : (float) y + (float) height * 0.5f;
        drawGlassRect (g, cx - r, cy - r, r * 2.0f, r * 2.0f, 3.0f, colour, outline);
        return;
    }

    if (r > 0.0f)
        drawMultiValueThumbs (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, r, colour, outline);
}

void SteelTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using namespace juce;

    RotaryGeometry geometry;

    // drawRotaryRing fills geometry; when it returns false, no knob or mark is drawn.
    if (! drawRotaryRing (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider,
                          0.7f, Colour (0x19000000), geometry))
        return;

    const auto [radius, cx, cy, angle, ring, enabled, over] = geometry;
    ignoreUnused (ring);
    const auto focus = slider.hasKeyboardFocus (true);

    // The knob: a shaded grey disc with a light-to-dark rim.
    auto knob = Colour (0xff808080).withMultipliedSaturation (focus ? 1.3f : 0.9f);
    // Keyboard focus raises the knob's saturation (1.3 instead of 0.9). Hovering over an enabled
    // knob shifts its shade slightly.
    if (over && enabled)
        knob = knob.contrasting (0.1f);

    // The knob's diameter is 70 % of the ring's. Example: radius 30 gives a 42-pixel disc whose
    // top-left corner is at cx - 21, cy - 21.
    const auto d = radius * 2.0f * 0.7f;
    const auto kx = cx - d * 0.5f, ky = cy - d * 0.5f;

    g.setGradientFill (ColourGradient (knob.withMultipliedAlpha (0.3f), kx, ky, knob, kx + d, ky + d * 0.3f, false));
    g.fillEllipse (kx, ky, d, d);
    g.setGradientFill (ColourGradient (Colours::white.withMultipliedAlpha (0.5f), kx, ky,
                                       Colours::black.withMultipliedAlpha (0.5f), kx + d, ky + d, false));
    g.drawEllipse (kx, ky, d, d, 3.0f);

    // The position mark: a glass dot on a circle of 45 % of the ring radius.
    auto dot = Colours::grey;
    // A disabled knob's mark stays plain grey, ignoring focus and hover.
    if (enabled)
    {
        dot = findColour (Slider::thumbColourId).withMultipliedSaturation (focus ? 1.3f : 0.9f);
        if (over)
            dot = dot.contrasting (0.1f);
    }

    // The angle runs clockwise from the top, so x uses sin and y subtracts cos. The -3 turns the
    // dot's centre into the top-left corner of the 6-pixel sphere. Example: radius 40 at angle 0
    // puts the dot's centre 18 pixels above the knob's centre.
    const auto markRadius = (double) radius * 0.45;
    const auto px = (double) cx + markRadius * std::sin ((double) angle) - 3.0;
    const auto py = (double) cy - markRadius * std::cos ((double) angle) - 3.0;
    drawGlassSphere (g, (float) px, (float) py, 6.0f, dot, 0.3f);
}
