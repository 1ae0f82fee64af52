/*
 * Declares a dark look-and-feel that derives from BaseTheme. It overrides the framework's hooks
 * for drawing buttons, tick boxes, sliders, group outlines, the menu bar and the toolbar. It also
 * overrides BaseTheme's hooks for the window and header backgrounds, shadows, title measurement
 * and equalizer curve styling. Three colours and a title font and path are kept as members for use
 * across these calls.
 */
#pragma once

#include "BaseTheme.h"

/**
    "Simplistic dark": flat controls in light grey on a dark slate window,
    amber for values, highlights and buttons that are on.

    Message thread only.
*/
class DarkTheme : public BaseTheme
{
public:
    DarkTheme();
    ~DarkTheme() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /* The slider uses this radius to lay out its thumb, so it also decides how far the track is
       inset at each end. */
    int getSliderThumbRadius (juce::Slider&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;

    void paintBackground (juce::Graphics& g, int width, int height) override;
    void paintHeaderBackground (juce::Graphics& g, int width, int height, const juce::String& title) override;
    juce::Colour getShadowColour() override;
    float getTitleWidth (const juce::String& title) override;
    /* EqualizerCurveEditor uses this as the line thickness of its summed response curves. */
    float getDefaultCurveThickness() override;
    /* The caller passes the band colour in line and a transparent fill. The theme may overwrite
       either value before the active band's curve is drawn. */
    void getActiveBandCurveColours (juce::Colour band, juce::Colour& line, juce::Colour& fill) override;

private:
    juce::Colour foregroundColour { 0xffc3c6cc };
    juce::Colour accentColour { 0xffeeac18 };
    juce::Colour backgroundColour { 0xff454954 };
    juce::Font titleFont;
    juce::Path headerTagPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkTheme)
};
