#pragma once

#include "BaseTheme.h"

#include <memory>

/**
    "Brushed steel": a tiled brushed-metal window, a white header with pale
    green waves, and bevelled, engraved and glass controls in chocolate brown
    and warm yellow.

    Message thread only.
*/
class SteelTheme : public BaseTheme
{
public:
    SteelTheme();
    ~SteelTheme() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;

    void paintBackground (juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground (juce::Graphics& g, int width, int height, const juce::String& title) override;
    float getTitleWidth (const juce::String& title) override;
    float getDefaultCurveThickness() override;
    void getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill) override;

    /** A raised rounded rectangle: colour fading in towards the bottom and right edges, dark outline. */
    static void drawBevelRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                               juce::Colour colour, float thickness);

    /** A sunken rounded rectangle: the mirror of the bevel. */
    static void drawEngravedRect (juce::Graphics& g, float x, float y, float width, float height,
                                  float cornerSize, juce::Colour colour, float thickness);

    /** A sunken ellipse. */
    static void drawEngravedEllipse (juce::Graphics& g, float x, float y, float width, float height,
                                     juce::Colour colour, float thickness);

    /** A glassy rounded rectangle with a highlight and a shaded left edge; draws
        nothing when the outline is at least as thick as the smaller side. */
    static void drawGlassRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                               const juce::Colour& colour, float outlineThickness);

    /** The window background tile (empty when the embedded picture does not decode). */
    const juce::Image& getSteelTexture() const { return steelTexture; }

    /** True when the header decoration parsed. */
    bool hasHeaderDecoration() const { return headerWaves != nullptr; }

private:
    juce::Font titleFont;
    juce::Image steelTexture;
    std::unique_ptr<juce::Drawable> headerWaves;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SteelTheme)
};
