// The graph widgets take their colours from both themes: their colour ids are
// the themes' own, and they paint under either theme, in its colours, without
// a framework assertion.

#include "GuiTestSupport.h"

#include "Axis.h"
#include "CurveEditor.h"
#include "DarkTheme.h"
#include "EqualizerCurveEditor.h"
#include "SteelTheme.h"

#include <gtest/gtest.h>

// Each widget id must equal the theme's id, so a colour a theme sets under its own id is the one
// the widget finds when it looks up its id.
TEST (ThemeGraphWidgets, theWidgetsColourIdsAreTheThemesOwnIds)
{
    const std::pair<int, int> ids[] = {
        { CurveEditor::backgroundColourId, BaseTheme::curveEditorBackgroundColourId },
        { CurveEditor::outlineColourId, BaseTheme::curveEditorOutlineColourId },
        { CurveEditor::gridColourId, BaseTheme::curveEditorGridColourId },
        { CurveEditor::handleTextColourId, BaseTheme::curveEditorHandleTextColourId },
        { EqualizerCurveEditor::sumCurveColourId, BaseTheme::equalizerSumCurveColourId },
        { EqualizerCurveEditor::sumCurveFillColourId, BaseTheme::equalizerSumCurveFillColourId },
        { Axis::lineColourId, BaseTheme::axisLineColourId },
        { Axis::textColourId, BaseTheme::axisTextColourId },
    };

    // The structured binding takes each pair's first element as the widget id and the second as
    // the theme id.
    for (const auto& [widget, theme] : ids)
        EXPECT_EQ (widget, theme);
}

namespace
{
// Attaches the theme, sizes the widget and paints it, then detaches the theme before returning.
// This leaves the widget with no pointer to the theme after the call.
template <typename Widget>
juce::Image paintUnder (BaseTheme& theme, Widget& widget, int width, int height)
{
    widget.setLookAndFeel (&theme);
    widget.setBounds (0, 0, width, height);
    auto image = editortest::paintToImage (widget);
    widget.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (ThemeGraphWidgets, everyGraphWidgetPaintsUnderBothThemesWithTheThemesColours)
{
    DarkTheme dark;
    SteelTheme steel;

    // The casts give the initializer list a single element type, so one loop covers both themes.
    for (BaseTheme* theme : { (BaseTheme*) &dark, (BaseTheme*) &steel })
    {
        SCOPED_TRACE (theme == &dark ? "dark" : "steel");

        CurveEditor curves;
        curves.setGridPositions ({ 0.25f, 0.5f, 0.75f }, { 0.2f, 0.4f, 0.6f, 0.8f });
        juce::Array<juce::Point<float>> points;
        points.add ({ 0.0f, 0.2f });
        points.add ({ 0.5f, 0.8f });
        points.add ({ 1.0f, 0.4f });
        curves.setCurve (1, Curve (points, juce::Colours::orange, juce::Colours::orange.withAlpha (0.2f), 1.5f));
        curves.setHandle (1, CurveEditor::Handle ({ 0.5f, 0.8f }, 12.0f, 0, 2, juce::Colours::orange, 0, "1"));
        const auto image = paintUnder (*theme, curves, 300, 160);
        // The comparison is exact, so any stroke, shadow or blend reaching pixel (280, 20) of the
        // 300 x 160 image fails it.
        EXPECT_EQ (image.getPixelAt (280, 20), theme->findColour (BaseTheme::curveEditorBackgroundColourId))
            << "a spot above the curve, off the grid, shows the theme's background";

        EqualizerCurveEditor equaliser;
        equaliser.setSampleRate (48000.0f);
        equaliser.setMinFrequency (20.0f);
        equaliser.setGainRange (-18.0f, 18.0f);
        for (int band = 0; band < 3; ++band)
        {
            EqualizerCurveEditor::BandDefinition definition;
            definition.type = band == 0 ? EqualizerCurveEditor::lowShelfFilter
                                        : band == 1 ? EqualizerCurveEditor::peakFilter
                                                    : EqualizerCurveEditor::highShelfFilter;
            // Bands 0, 1 and 2 sit at 100, 1000 and 10000 Hz, with gains of 4, -6 and 4 dB.
            definition.frequency = 100.0f * (float) std::pow (10.0, band);
            definition.gain = band == 1 ? -6.0f : 4.0f;
            // Hues of 0, 1/3 and 2/3 give each band a distinct colour.
            definition.colour = juce::Colour::fromHSV ((float) band / 3.0f, 0.8f, 0.9f, 1.0f);
            equaliser.setBand (band, definition);
        }
        // The equaliser and the axes are painted only so that any framework assertion fails the
        // test. Their images are not inspected.
        paintUnder (*theme, equaliser, 400, 200);

        // Covers both orientations: a horizontal axis of 400 x 30 and a vertical one of 40 x 200.
        for (const auto horizontal : { true, false })
        {
            Axis axis;
            axis.setRange (20, 24000);
            axis.setMode (Axis::logarithmicAxis, horizontal, false);
            axis.setLabel ("Hz");
            paintUnder (*theme, axis, horizontal ? 400 : 40, horizontal ? 30 : 200);
        }
    }
}
