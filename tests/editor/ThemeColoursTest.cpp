// Both themes set every colour that the editor's widgets look up, with the
// values of the two palettes.

#include "GuiTestSupport.h"

#include "DarkTheme.h"
#include "SteelTheme.h"

#include <gtest/gtest.h>

namespace
{
// One row of the palette table: a colour id, a name for the trace output, and the expected ARGB
// value under each theme.
struct ColourCase
{
    int id;
    const char* name;
    juce::uint32 dark;
    juce::uint32 steel; // 0 with steelKept: the framework default stays
    // When true, the steel column is ignored and the steel theme must answer what a plain
    // LookAndFeel_V3 answers for the id.
    bool steelKept = false;
};

using juce::Label, juce::Slider, juce::TextButton, juce::TextEditor, juce::ComboBox, juce::ToggleButton,
    juce::GroupComponent, juce::PopupMenu, juce::Toolbar;

// Lists the themes' own graph ids first and then framework widget ids. Rows ending in true expect
// the steel theme to keep the framework value.
const ColourCase colourCases[] = {
    { BaseTheme::curveEditorBackgroundColourId, "curve editor background", 0xff232429, 0xffffffff },
    { BaseTheme::curveEditorOutlineColourId, "curve editor outline", 0xff4c4c4c, 0xff828282 },
    { BaseTheme::curveEditorGridColourId, "curve editor grid", 0xff4c4c4c, 0x26000000 },
    { BaseTheme::curveEditorHandleTextColourId, "curve editor handle text", 0xffffffff, 0xffffffff },
    { BaseTheme::equalizerSumCurveColourId, "equaliser sum curve", 0xffffffff, 0xff000000 },
    { BaseTheme::equalizerSumCurveFillColourId, "equaliser curve fill", 0x26eeac18, 0x00000000 },
    { BaseTheme::axisLineColourId, "axis line", 0xffc3c6cc, 0xff000000 },
    { BaseTheme::axisTextColourId, "axis text", 0xffc3c6cc, 0xff000000 },

    { Label::textColourId, "label text", 0xffffffff, 0xff000000 },
    { Slider::thumbColourId, "slider thumb", 0xffc3c6cc, 0xffd2691e },
    { Slider::rotarySliderFillColourId, "slider value", 0xffeeac18, 0xffd2691e },
    { Slider::textBoxHighlightColourId, "slider text box highlight", 0xffeeac18, 0xffffab64 },
    { Slider::textBoxBackgroundColourId, "slider text box background", 0xffc3c6cc, 0x60ffffff },
    { Slider::textBoxOutlineColourId, "slider text box outline", 0x33c3c6cc, 0x20000000 },
    { TextButton::buttonColourId, "button", 0xffc3c6cc, 0xffffffff },
    { TextButton::buttonOnColourId, "button on", 0xffeeac18, 0xffffda73 },
    { TextEditor::highlightColourId, "text editor highlight", 0xffeeac18, 0xfff4a460 },
    { TextEditor::focusedOutlineColourId, "text editor focus", 0xffeeac18, 0xffffab64 },
    { ComboBox::buttonColourId, "combo box button", 0xffeeac18, 0xffffffff },
    { ComboBox::backgroundColourId, "combo box background", 0xffc3c6cc, 0, true },
    { ToggleButton::textColourId, "toggle text", 0xffffffff, 0xff000000 },
    { GroupComponent::outlineColourId, "group outline", 0x10ffffff, 0, true },
    { GroupComponent::textColourId, "group text", 0xffffffff, 0, true },
    { PopupMenu::highlightedBackgroundColourId, "menu highlight", 0xffeeac18, 0xffd2691e },
    { Toolbar::backgroundColourId, "toolbar", 0xffc3c6cc, 0, true },
    { Toolbar::buttonMouseOverBackgroundColourId, "toolbar button over", 0x99eeac18, 0, true },
    { Toolbar::buttonMouseDownBackgroundColourId, "toolbar button down", 0xffeeac18, 0, true },
};
} // namespace

TEST (ThemeColours, everyOwnColourIdIsSetByBothThemes)
{
    DarkTheme dark;
    SteelTheme steel;

    // Iterates over the themes' declared list of own ids. isColourSpecified must hold for each id
    // in both themes, so a theme that leaves an id to a fallback fails here.
    for (auto id : BaseTheme::ownColourIds)
    {
        // The id is traced in hexadecimal so a failing case can be matched to its declaration.
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_TRUE (dark.isColourSpecified (id));
        EXPECT_TRUE (steel.isColourSpecified (id));
    }
}

TEST (ThemeColours, theDarkAndSteelPalettesHoldTheirColours)
{
    DarkTheme dark;
    SteelTheme steel;
    // A plain framework look-and-feel supplies the reference value for the rows the steel theme
    // keeps, so those values are not hard-coded.
    juce::LookAndFeel_V3 framework;

    for (const auto& c : colourCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (dark.findColour (c.id).getARGB(), c.dark);

        // For a kept row, such as the combo box background, the steel theme must match the
        // framework's answer, and the 0 in the table is not used.
        const auto expectedSteel = c.steelKept ? framework.findColour (c.id).getARGB() : c.steel;
        EXPECT_EQ (steel.findColour (c.id).getARGB(), expectedSteel);
    }
}

// Lookup goes from the component's own colour to its look-and-feel. Plain has nothing set, so it
// gets the dark theme's axis text colour, while coloured's own red wins.
TEST (ThemeColours, aColourSetOnAWidgetOverridesTheThemeAndTheThemeOverridesTheFrameworkDefault)
{
    DarkTheme dark;
    juce::Component plain, coloured;
    plain.setLookAndFeel (&dark);
    coloured.setLookAndFeel (&dark);
    coloured.setColour (BaseTheme::axisTextColourId, juce::Colours::red);

    EXPECT_EQ (plain.findColour (BaseTheme::axisTextColourId), juce::Colour (0xffc3c6cc));
    EXPECT_EQ (coloured.findColour (BaseTheme::axisTextColourId), juce::Colours::red);

    // Both components are detached explicitly, so neither still refers to the theme while the
    // locals are destroyed.
    plain.setLookAndFeel (nullptr);
    coloured.setLookAndFeel (nullptr);
}

TEST (ThemeColours, theAddedOperationsAnswerEachThemesValues)
{
    DarkTheme dark;
    SteelTheme steel;
    const juce::Colour band (0xff3080ff);
    juce::Colour line, fill;

    EXPECT_EQ (dark.getShadowColour().getARGB(), 0x32000000u);
    EXPECT_EQ (steel.getShadowColour().getARGB(), 0x00000000u) << "no inner shadow in the steel theme";

    EXPECT_FLOAT_EQ (dark.getDefaultCurveThickness(), 1.5f);
    EXPECT_FLOAT_EQ (steel.getDefaultCurveThickness(), 1.0f);

    // Results come back through the two references. The dark theme returns the band colour at half
    // its alpha for the line and a fifth for the fill. The steel theme returns the colour
    // unchanged with a fully transparent fill.
    dark.getActiveBandCurveColours (band, line, fill);
    EXPECT_EQ (line, band.withMultipliedAlpha (0.5f));
    EXPECT_EQ (fill, band.withMultipliedAlpha (0.2f));

    steel.getActiveBandCurveColours (band, line, fill);
    EXPECT_EQ (line, band);
    EXPECT_EQ (fill.getAlpha(), 0);
}

TEST (ThemeColours, theTitleWidthIsTheFullWidthOfTheTitleInTheBoldTitleFont)
{
    DarkTheme dark;
    SteelTheme steel;
    // The reference is a 24-pixel bold font, and each theme's title width must equal its float
    // string width exactly.
    const juce::Font titleFont (24.0f, juce::Font::bold);

    // Covers an empty, an ordinary and an overlong title, so the width must not be clamped at
    // either end.
    for (const auto* title : { "", "Solvarent Surround", "A very long plug-in title that no header could ever hold" })
    {
        SCOPED_TRACE (title);
        EXPECT_FLOAT_EQ (dark.getTitleWidth (title), titleFont.getStringWidthFloat (title));
        EXPECT_FLOAT_EQ (steel.getTitleWidth (title), titleFont.getStringWidthFloat (title));
    }

    // The longer title extends the shorter one, so the width must grow with the text.
    EXPECT_GT (dark.getTitleWidth ("Solvarent Surround"), dark.getTitleWidth ("Solvarent"));
}
