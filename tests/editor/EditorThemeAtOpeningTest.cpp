// The window in its theme as the user meets it: a theme looks the same whether it
// was stored by an earlier session or just chosen from the menu, the value boxes
// under the faders and knobs take the theme's colours from the start, and a stored
// theme id the window does not know is drawn wholly in the dark theme it installs.

#include "EditorTestSupport.h"

#include "DarkTheme.h"

using namespace editortest;
using Editor = SolvarentSurroundAudioProcessorEditor;

namespace
{
class ThemeAtOpeningTest : public EditorFixture
{
protected:
    /** Opens the window with a theme id stored by an earlier session. */
    Editor& openWithStoredTheme (int themeId)
    {
        processor->propertiesFile->setValue ("ThemeId", themeId);
        return openEditor();
    }

    /** Opens the window in the other theme and chooses this one from the plug-in menu. */
    Editor& openAndChooseTheme (int themeId)
    {
        auto& editor = openWithStoredTheme (themeId == BasePluginEditor::darkTheme ? BasePluginEditor::steelTheme
                                                                                    : BasePluginEditor::darkTheme);
        PlugInEditorHeader::plugInMenuCallback (themeId == BasePluginEditor::darkTheme
                                                    ? PlugInEditorHeader::darkThemeMenuId
                                                    : PlugInEditorHeader::steelThemeMenuId,
                                                editor.header.get());
        EXPECT_EQ ((int) editor.getTheme(), themeId);
        return editor;
    }
};
} // namespace

TEST_F (ThemeAtOpeningTest, TheValueBoxesUnderFadersAndKnobsTakeTheThemesColoursWhenTheWindowOpens)
{
    for (int themeId : { BasePluginEditor::darkTheme, BasePluginEditor::steelTheme })
    {
        SCOPED_TRACE (themeId);
        auto& editor = openWithStoredTheme (themeId);
        auto& theme = *editor.getThemeObject();

        for (auto* slider : parameterSliders (editor))
        {
            SCOPED_TRACE (slider->getName());
            auto* box = valueBoxOf (*slider);
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), theme.findColour (juce::Slider::textBoxBackgroundColourId));
            EXPECT_EQ (box->findColour (juce::Label::textColourId), theme.findColour (juce::Slider::textBoxTextColourId));
            EXPECT_EQ (box->findColour (juce::Label::outlineColourId), theme.findColour (juce::Slider::textBoxOutlineColourId));
        }

        // The dark theme's light-grey box behind the dry level's value, not the window background.
        if (themeId == BasePluginEditor::darkTheme)
        {
            const auto image = paintToImage (editor);
            const auto box = valueBoxOf (*editor.dryLevelSlider)->getBoundsInParent() + editor.dryLevelSlider->getPosition();
            EXPECT_EQ (pixelAt (image, box.getX() + 3, box.getCentreY()), juce::Colour (0xffc3c6cc));
        }

        closeEditor();
    }
}

TEST_F (ThemeAtOpeningTest, AThemeLooksTheSameWhetherItWasStoredOrJustChosen)
{
    for (int themeId : { BasePluginEditor::darkTheme, BasePluginEditor::steelTheme })
    {
        SCOPED_TRACE (themeId);
        const auto stored = paintToImage (openWithStoredTheme (themeId));
        closeEditor();
        const auto chosen = paintToImage (openAndChooseTheme (themeId));
        closeEditor();

        juce::String first;
        EXPECT_EQ (countDifferingPixels (stored, chosen, &first), 0) << "first at " << first;
    }
}

TEST_F (ThemeAtOpeningTest, AStoredUnknownThemeIdIsDrawnWhollyInTheDarkThemeItInstalls)
{
    const auto dark = paintToImage (openWithStoredTheme (BasePluginEditor::darkTheme));
    closeEditor();

    auto& editor = openWithStoredTheme (7);
    EXPECT_NE (dynamic_cast<DarkTheme*> (editor.getThemeObject()), nullptr);

    Curve decay ({}, {}, {}, 1.0f);
    ASSERT_TRUE (editor.reverbTimeEditor->getCurve (0, decay)) << "the decay curve is drawn";
    EXPECT_EQ (decay.lineColour, juce::Colours::white);
    EXPECT_EQ (decay.fillColour, juce::Colour (0xffeeac18).withAlpha (0.2f));
    EXPECT_EQ (editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveFillColourId), juce::Colour (0x26eeac18));

    juce::String first;
    EXPECT_EQ (countDifferingPixels (dark, paintToImage (editor), &first), 0) << "first at " << first;

    // The refresh and a room-size change keep drawing it.
    editor.roomSizeSlider->setValue (80.0, juce::sendNotificationSync);
    editor.updateParameterControls();
    ASSERT_TRUE (editor.reverbTimeEditor->getCurve (0, decay));
    EXPECT_EQ (decay.lineColour, juce::Colours::white);
}
