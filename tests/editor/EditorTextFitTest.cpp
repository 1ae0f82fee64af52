// Every text of the window and of the about box fits the box it is drawn in, in
// both themes and in English and every language the product ships a translation
// for, and the fonts are the typeface the plug-in embeds, so that what fits here
// fits on every machine.

#include "EditorTestSupport.h"

#include "AboutDialog.h"
#include "EmbeddedTypeface.h"

using namespace editortest;
using Editor = SolvarentSurroundAudioProcessorEditor;

namespace
{
/** Why a label's text does not fit as the label draws it (empty when it fits):
    more lines than its height holds, a line squeezed or cut for its width, or
    glyphs (a descender, an accent) reaching outside the label, where the
    framework clips them. */
juce::String misfit (juce::Label& label)
{
    auto& lf = label.getLookAndFeel();
    const auto font = lf.getLabelFont (label);
    const auto area = lf.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const int maxLines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    const auto lines = juce::StringArray::fromLines (label.getText());

    if (lines.size() > maxLines)
        return juce::String (lines.size()) + " lines in room for " + juce::String (maxLines);

    for (const auto& line : lines)
        if (font.getStringWidthFloat (line) > (float) area.getWidth())
            return "\"" + line + "\" is " + juce::String (font.getStringWidthFloat (line), 1) + " px wide in "
                   + juce::String (area.getWidth());

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(), maxLines,
                          label.getMinimumHorizontalScale());
    juce::Path ink;
    glyphs.createPath (ink);

    if (! label.getLocalBounds().toFloat().contains (ink.getBounds()))
        return "glyphs at " + ink.getBounds().toString() + " outside " + label.getLocalBounds().toString();

    return {};
}

void collectLabels (juce::Component& parent, juce::Array<juce::Label*>& labels)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.add (label);

        collectLabels (*child, labels);
    }
}

juce::String describe (juce::Label& label)
{
    auto* parent = label.getParentComponent();
    return (parent != nullptr ? parent->getName() + "/" : juce::String()) + label.getName() + " \"" + label.getText() + "\"";
}

void expectEveryLabelFits (juce::Component& window)
{
    juce::Array<juce::Label*> labels;
    collectLabels (window, labels);
    EXPECT_GT (labels.size(), 0);

    for (auto* label : labels)
        EXPECT_EQ (misfit (*label), juce::String()) << describe (*label);
}

using TextFitTest = EditorFixture;
} // namespace

TEST_F (TextFitTest, EveryShippedTranslationIsCheckedAndTranslatesTheWindow)
{
    const auto translations = shippedTranslations();
    EXPECT_TRUE (translations.contains ("German")) << translations.joinIntoString (", ");

    for (const auto& language : translations)
    {
        SCOPED_TRACE (language);
        const ScopedLanguage scoped (language);
        auto& editor = openEditor();
        EXPECT_NE (editor.preDelayLabel->getText(), "Pre-delay\n(ms)") << "the window is in the language";
        closeEditor();
    }
}

TEST_F (TextFitTest, WhileAThemeExistsEveryDefaultFontIsTheEmbeddedTypefacePlainOrBold)
{
    auto& editor = openEditor();
    juce::SharedResourcePointer<EmbeddedTypeface> embedded;

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &*embedded);
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr(), embedded->getPlainTypeface());
    EXPECT_EQ (juce::Font (13.0f, juce::Font::bold).getTypefacePtr(), embedded->getBoldTypeface());
    EXPECT_EQ (embedded->getPlainTypeface()->getName(), "DejaVu Sans");
    EXPECT_EQ (editor.reverbTimeLabel->getFont().getTypefacePtr(), embedded->getPlainTypeface());
    EXPECT_EQ (editor.equalizerLabel->getFont().getTypefacePtr(), embedded->getBoldTypeface());

    // Glyphs are really there (a face that failed to load would draw nothing).
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (13.0f), "Zarn Digital", 0.0f, 0.0f);
    juce::Path ink;
    glyphs.createPath (ink);
    EXPECT_GT (ink.getBounds().getWidth(), 60.0f);
}

TEST_F (TextFitTest, TheFrameworksDefaultLookAndFeelComesBackWhenTheLastThemeGoes)
{
    openEditor();
    {
        AboutDialog about;  // a second holder: the about box may outlive the window
        closeEditor();
        EXPECT_NE (dynamic_cast<EmbeddedTypeface*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }

    EXPECT_EQ (dynamic_cast<EmbeddedTypeface*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE (juce::Font (13.0f).getTypefacePtr(), nullptr);
}

TEST_F (TextFitTest, EveryLabelOfTheWindowFitsItsBoxInBothThemesAndEveryLanguage)
{
    for (const auto& language : everyLanguage())
    for (int themeId : { BasePluginEditor::darkTheme, BasePluginEditor::steelTheme })
    {
        SCOPED_TRACE ((language.isEmpty() ? juce::String ("English") : language) + ", theme " + juce::String (themeId));
        const ScopedLanguage scoped (language);
        processor->propertiesFile->setValue ("ThemeId", themeId);
        auto& editor = openEditor();
        expectEveryLabelFits (editor);

        // The value boxes at both ends of their ranges and at their defaults.
        for (auto* slider : parameterSliders (editor))
            for (double value : { slider->getMinimum(), slider->getMaximum(), slider->getDoubleClickReturnValue() })
            {
                slider->setValue (value, juce::dontSendNotification);
                auto* box = valueBoxOf (*slider);
                ASSERT_NE (box, nullptr);
                EXPECT_EQ (misfit (*box), juce::String()) << describe (*box);
            }

        // Every early-reflection model's name in the list.
        auto& list = *editor.earlyReflectionsModeList;

        for (int i = 0; i < list.getNumItems(); ++i)
        {
            list.setSelectedItemIndex (i, juce::dontSendNotification);
            expectEveryLabelFits (list);
        }

        closeEditor();
    }
}

TEST_F (TextFitTest, EveryTextOfTheAboutBoxFitsItsBoxAndALongNameIsSetSmallerNotSqueezed)
{
    for (const auto& language : shippedTranslations())
    {
        SCOPED_TRACE (language);
        const ScopedLanguage scoped (language);
        AboutDialog translated;
        expectEveryLabelFits (translated);
    }

    AboutDialog about;
    expectEveryLabelFits (about);

    for (const juce::String& name : { processor->getShortName(), juce::String ("Reverb"),
                                     juce::String ("Solvarent Surround Extended Edition") })
    {
        SCOPED_TRACE (name);
        about.setPlugInName (name);
        expectEveryLabelFits (about);
    }

    about.setPlugInName ("Reverb");
    juce::Label* nameLabel = nullptr;

    for (auto* child : about.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "Reverb")
            nameLabel = label;

    ASSERT_NE (nameLabel, nullptr);
    EXPECT_EQ (nameLabel->getFont().getHeight(), 48.0f) << "a short name keeps its full height";
}

TEST_F (TextFitTest, TheHeaderTitleEndsBeforeTheControlsAfterIt)
{
    for (int themeId : { BasePluginEditor::darkTheme, BasePluginEditor::steelTheme })
    {
        SCOPED_TRACE (themeId);
        processor->propertiesFile->setValue ("ThemeId", themeId);
        auto& editor = openEditor();
        const float title = editor.getThemeObject()->getTitleWidth (processor->getShortName());

        // The title starts at x 120; the level lock is the first control after it.
        EXPECT_LE (120.0f + title, (float) editor.ignoreLevelsButton->getX());
        EXPECT_LE (title, (float) editor.getWidth() - 200.0f) << "room left for it in the bar: drawn without an ellipsis";
        closeEditor();
    }
}

TEST_F (TextFitTest, EveryFactoryPresetNameFitsTheCurrentPresetButton)
{
    processor->setPresetFolders (juce::File (ZARN_FACTORY_PRESETS), folder.getChildFile ("User"));
    ASSERT_GT (processor->getNumPrograms(), 40);
    auto& editor = openEditor();
    juce::TextButton* button = nullptr;

    for (auto* child : editor.header->getChildren())
        if (child->getName() == "currentPresetButton")
            button = dynamic_cast<juce::TextButton*> (child);

    ASSERT_NE (button, nullptr);
    // The button keeps an indent of at most 0.6 x the font height on either side.
    const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
    const float room = (float) button->getWidth() - 2.0f * (float) juce::roundToInt (font.getHeight() * 0.6f);

    for (int i = 0; i < processor->getNumPrograms(); ++i)
        EXPECT_LE (font.getStringWidthFloat (processor->getProgramName (i)), room) << processor->getProgramName (i);
}
