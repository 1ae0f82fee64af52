// The header bar and the editor base: layout of the preset controls, A/B, preset
// stepping, the plug-in menu and its listeners, the theme choice, the preset
// menu built from the preset tree and the preset file export.

#include "EditorTestSupport.h"

#include "BinaryData.h"
#include "IconButton.h"
#include "support/ChildProcesses.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace editortest;

namespace
{
// Looks up a direct child by name that is also a Button; children are not searched recursively.
// When none matches, ADD_FAILURE records a non-fatal failure and a function-static TextButton is
// returned, so the calling test goes on and fails on its own checks. Every miss shares that one
// object, so clicks or state set on it carry over between misses.
juce::Button& findButton (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            if (auto* button = dynamic_cast<juce::Button*> (child))
                return *button;

    ADD_FAILURE() << "no button " << name;
    static juce::TextButton none;
    return none;
}

struct MenuEntry
{
    int id;
    juce::String text;
    bool isSectionHeader, isTicked, hasSubMenu;
};

// Flattens a popup menu into plain records so tests can compare ids, text and flags. With
// withSubMenus true, MenuItemIterator also walks into every submenu's items; with false, only the
// top level is listed and a submenu appears as one entry with hasSubMenu set.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu, bool withSubMenus = false)
{
    std::vector<MenuEntry> result;

    for (juce::PopupMenu::MenuItemIterator it (menu, withSubMenus); it.next();)
    {
        const auto& item = it.getItem();
        result.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isTicked, item.subMenu != nullptr });
    }

    return result;
}

// Appends (tag, commandId) to a shared log so the order of calls across several listeners can be
// checked. When removeFrom is given, the listener removes itself from that header during its first
// call. This checks that removal during dispatch is allowed and that later commands no longer
// reach it.
struct RecordingHeaderListener : PlugInEditorHeader::Listener
{
    RecordingHeaderListener (std::vector<std::pair<int, int>>& log_, int tag_, PlugInEditorHeader* removeFrom_ = nullptr)
        : log (log_), tag (tag_), removeFrom (removeFrom_) {}

    void menuCommand (int commandId) override
    {
        log.push_back ({ tag, commandId });

        if (removeFrom != nullptr)
            removeFrom->removeListener (this);
    }

    std::vector<std::pair<int, int>>& log;
    int tag;
    PlugInEditorHeader* removeFrom;
};

class HeaderTest : public EditorFixture
{
protected:
    /** Writes n preset files of the current settings into the factory folder and rescans. */
    void makePrograms (int n)
    {
        const auto factory = folder.getChildFile ("Factory");
        factory.createDirectory();

        for (int i = 0; i < n; ++i)
        {
            engine->setParameterValue (12, (float) i, true);
            ASSERT_TRUE (processor->exportToPresetFile (factory.getChildFile ("Preset " + juce::String (i) + ".xml")));
        }

        processor->setPresetFolders (factory, folder.getChildFile ("User"));
        // Fixes the processor's millisecond counter at one constant value for the rest of the
        // test.
        processor->setMillisecondCounter ([] { return (juce::uint32) 1u << 30; });
    }
};
} // namespace

TEST_F (HeaderTest, PresetControlsStartAfterTheThemesTitleAndEndWhereTheNextButtonBegins)
{
    auto& editor = openEditor();
    auto& header = *editor.header;
    // The indent is the theme's title width plus 16 plus 152. The next button starts where the
    // current-preset button ends, at 800 - 216 = 584. Undo sits 40 further at 624, and the 32-wide
    // menu button ends 8 short of the right edge at 760. The ignore-levels button sits 32 left of
    // the indent.
    const int t = (int) editor.getThemeObject()->getTitleWidth (processor->getShortName());

    EXPECT_EQ (header.getWidth(), 800);
    EXPECT_EQ (header.getPresetBoxIndent(), t + 16 + 152);
    EXPECT_EQ (findButton (header, "currentPresetButton").getRight(), 800 - 216);
    EXPECT_EQ (findButton (header, "nextPresetButton").getX(), 584);
    EXPECT_EQ (findButton (header, "undoButton").getX(), 624);
    EXPECT_EQ (findButton (header, "menuButton").getBounds(), juce::Rectangle<int> (760, 8, 32, 24));
    EXPECT_EQ (editor.ignoreLevelsButton->getBounds(), juce::Rectangle<int> (t + 16 + 152 - 32, 8, 24, 24));
}

TEST_F (HeaderTest, WithoutAThemeTheBarIsPlainWhiteAndTheTitleCounts120Pixels)
{
    PlugInEditorHeader header;
    // With no theme attached, the title counts 120 pixels, so the indent is 120 + 16 + 152 = 288.
    // The current-preset button starts 24 further, at 312, and is 272 wide, ending at 584 as in
    // the themed layout.
    header.attach (nullptr, processor.get());
    header.enablePresets (true, 16);
    header.setSize (800, 56);

    EXPECT_EQ (header.getPresetBoxIndent(), 288);
    EXPECT_EQ (findButton (header, "currentPresetButton").getBounds(), juce::Rectangle<int> (312, 8, 272, 24));

    // A plain white bar with the shadow below it.
    const auto image = paintToImage (header);
    EXPECT_EQ (pixelAt (image, 200, 20), juce::Colours::white);
    // y 41 still lies in the shadow under the bar and has some alpha, while y 50 is past the
    // shadow and fully transparent.
    EXPECT_GT (pixelAt (image, 200, 41).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, 200, 50).getAlpha(), 0);
}

TEST_F (HeaderTest, ABSwitchesOnlyFromTheOtherSideAndCopyCopiesTheLitSide)
{
    engine->setParameterValue (7, 10.0f, true);
    // Opening the editor copies A into B, so B holds 10 while the edit below leaves A at 60.
    // Clicking the lit side changes nothing. Switching to B loads 10, and switching back loads 60.
    // Copy then copies the lit side A into B, so B also gives 60 afterwards.
    auto& editor = openEditor();  // copies A into B
    auto& header = *editor.header;
    engine->setParameterValue (7, 60.0f, true);

    header.buttonClicked (&findButton (header, "aSettingsButton"));  // A lit: nothing
    EXPECT_EQ (value (7), 60.0f);

    header.buttonClicked (&findButton (header, "bSettingsButton"));
    EXPECT_EQ (value (7), 10.0f);
    EXPECT_TRUE (findButton (header, "bSettingsButton").getToggleState());
    EXPECT_FALSE (findButton (header, "aSettingsButton").getToggleState());

    header.buttonClicked (&findButton (header, "aSettingsButton"));
    EXPECT_EQ (value (7), 60.0f);
    EXPECT_TRUE (findButton (header, "aSettingsButton").getToggleState());

    header.buttonClicked (&findButton (header, "copyButton"));
    header.buttonClicked (&findButton (header, "bSettingsButton"));
    EXPECT_EQ (value (7), 60.0f);
}

TEST_F (HeaderTest, PresetSteppingWrapsAroundAndDoesNothingWithoutPrograms)
{
    {
        // With no programs, both arrows leave getNumPrograms at 0 and must not fail.
        auto& header = *openEditor().header;
        header.buttonClicked (&findButton (header, "nextPresetButton"));
        header.buttonClicked (&findButton (header, "previousPresetButton"));
        EXPECT_EQ (processor->getNumPrograms(), 0);
    }

    makePrograms (5);
    ASSERT_EQ (processor->getNumPrograms(), 5);
    processor->setCurrentProgram (0);
    auto& editor = openEditor();
    auto& header = *editor.header;

    // Stepping wraps at both ends. From program 0 of 5, previous gives 4 (value 4), and next from
    // 4 gives 0 again.
    header.buttonClicked (&findButton (header, "previousPresetButton"));
    EXPECT_EQ (processor->getCurrentProgram(), 4);
    EXPECT_EQ (value (12), 4.0f);
    header.buttonClicked (&findButton (header, "nextPresetButton"));
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    // The window shows the new preset name after its next refresh.
    header.buttonClicked (&findButton (header, "nextPresetButton"));
    // The preset button's text is only updated by the editor's timer, so the test calls it
    // directly instead of waiting.
    editor.timerCallback();
    EXPECT_EQ (findButton (header, "currentPresetButton").getButtonText(), "Preset 1");
}

TEST_F (HeaderTest, MenuResultsTheHeaderDoesNotHandleReachEveryListenerLastFirst)
{
    auto& header = *openEditor().header;
    std::vector<std::pair<int, int>> log;
    // Expected order: listeners are called last-added first. The duplicate second is called once
    // and the null entry is skipped. second removes itself during command 0, so command 77 reaches
    // only third and first. A call with a null header logs nothing. first and third are removed
    // before they go out of scope.
    RecordingHeaderListener first (log, 1), second (log, 2, &header), third (log, 3);
    header.addListener (&first);
    header.addListener (&second);
    header.addListener (&second);
    header.addListener (nullptr);
    header.addListener (&third);

    PlugInEditorHeader::plugInMenuCallback (0, &header);
    PlugInEditorHeader::plugInMenuCallback (77, &header);
    PlugInEditorHeader::plugInMenuCallback (5, nullptr);

    // The window itself listens too (registered first).
    EXPECT_EQ (log, (std::vector<std::pair<int, int>> { { 3, 0 }, { 2, 0 }, { 1, 0 }, { 3, 77 }, { 1, 77 } }));
    header.removeListener (&first);
    header.removeListener (&third);
}

TEST_F (HeaderTest, ChoosingATheThemeFromTheMenuInstallsItAndTicksIt)
{
    auto& editor = openEditor();
    auto& header = *editor.header;

    // Walks the plug-in menu together with its submenus and collects every ticked id. Exactly one
    // theme id is expected, because choosing a theme moves the tick.
    auto ticked = [&header]
    {
        std::vector<int> ids;

        for (const auto& entry : entries (header.getPlugInMenu(), true))
            if (entry.isTicked)
                ids.push_back (entry.id);

        return ids;
    };

    EXPECT_EQ (ticked(), std::vector<int> { PlugInEditorHeader::darkThemeMenuId });

    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::steelThemeMenuId, &header);
    EXPECT_EQ (editor.getTheme(), BasePluginEditor::steelTheme);
    EXPECT_EQ (ticked(), std::vector<int> { PlugInEditorHeader::steelThemeMenuId });
    // Paints the whole editor once with the steel theme installed, so that painting under it runs
    // without failing.
    paintToImage (editor);

    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::darkThemeMenuId, &header);
    EXPECT_EQ (editor.getTheme(), BasePluginEditor::darkTheme);
    EXPECT_EQ (ticked(), std::vector<int> { PlugInEditorHeader::darkThemeMenuId });

    // Only the top level is checked here: help comes first and about comes last, with the full
    // about text.
    const auto items = entries (header.getPlugInMenu());
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items.front().id, PlugInEditorHeader::helpMenuId);
    EXPECT_EQ (items.back().id, PlugInEditorHeader::aboutMenuId);
    EXPECT_EQ (items.back().text, "About Zarn Digital Solvarent Surround...");
}

TEST_F (HeaderTest, AnEmptyPresetTreeGivesOnlyItsFolderHeadersAndTheSaveAndLoadItems)
{
    auto& editor = openEditor();
    const auto items = entries (editor.getPresetMenu());

    // Five items: the two folder headers with nothing under them, the "Saving & loading" header,
    // then save and load.
    ASSERT_EQ (items.size(), 5u);
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[0].text, "Factory presets");
    EXPECT_EQ (items[1].text, "User presets");
    EXPECT_EQ (items[2].text, "Saving & loading");
    EXPECT_EQ (items[3].id, BasePluginEditor::savePresetMenuId);
    EXPECT_EQ (items[4].id, BasePluginEditor::loadPresetMenuId);
}

TEST_F (HeaderTest, PresetsOfASubFolderStandInASubmenuAndAnItemSelectsItsProgram)
{
    makePrograms (5);
    // Big hall.xml lies in a subfolder, so it appears inside a "Halls" submenu. The top-level walk
    // below therefore sees only the five factory ids, offset 0 to 4 from firstPresetMenuId. None
    // of them is ticked.
    const auto sub = folder.getChildFile ("Factory").getChildFile ("Halls");
    sub.createDirectory();
    ASSERT_TRUE (processor->exportToPresetFile (sub.getChildFile ("Big hall.xml")));
    processor->setPresetFolders (folder.getChildFile ("Factory"), folder.getChildFile ("User"));

    auto& editor = openEditor();
    const auto items = entries (editor.getPresetMenu());
    std::vector<int> ids;
    bool hallsSubmenu = false;

    for (const auto& item : items)
    {
        if (item.id >= BasePluginEditor::firstPresetMenuId)
            ids.push_back (item.id - BasePluginEditor::firstPresetMenuId);

        hallsSubmenu |= item.hasSubMenu && item.text == "Halls";
        EXPECT_FALSE (item.isTicked);
    }

    EXPECT_TRUE (hallsSubmenu);
    EXPECT_EQ (ids, (std::vector<int> { 0, 1, 2, 3, 4 }));

    // Offset 3 selects program 3, which was exported with value 3. A null editor and the id 0 of a
    // dismissed menu change nothing, so the program stays 3.
    BasePluginEditor::plugInMenuCallback (BasePluginEditor::firstPresetMenuId + 3, &editor);
    EXPECT_EQ (processor->getCurrentProgram(), 3);
    EXPECT_EQ (value (12), 3.0f);

    BasePluginEditor::plugInMenuCallback (BasePluginEditor::firstPresetMenuId + 1, nullptr);  // window gone
    BasePluginEditor::plugInMenuCallback (0, &editor);
    EXPECT_EQ (processor->getCurrentProgram(), 3);
}

TEST_F (HeaderTest, AUserPresetThatCannotBeReadIsShownGreyedWithItsReasonAndSelectsNothing)
{
    makePrograms (2);
    const auto user = folder.getChildFile ("User");
    user.createDirectory();
    ASSERT_TRUE (processor->exportToPresetFile (user.getChildFile ("Mine.xml")));
    ASSERT_TRUE (user.getChildFile ("Broken.xml").replaceWithText ("this is not a preset"));
    processor->setPresetFolders (folder.getChildFile ("Factory"), user);

    auto& editor = openEditor();
    std::vector<juce::String> readable, greyed;

    // Readable presets keep menu ids from firstPresetMenuId up, factory first and then user, in
    // the order "Preset 0", "Preset 1", "Mine". A file that does not parse gets
    // unreadablePresetMenuId, is disabled, and shows its name with the reason.
    for (juce::PopupMenu::MenuItemIterator it (editor.getPresetMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID >= BasePluginEditor::firstPresetMenuId)
            readable.push_back (item.text);
        else if (item.itemID == BasePluginEditor::unreadablePresetMenuId)
        {
            greyed.push_back (item.text);
            EXPECT_FALSE (item.isEnabled);
        }
    }

    EXPECT_EQ (readable, (std::vector<juce::String> { "Preset 0", "Preset 1", "Mine" }));
    ASSERT_EQ (greyed.size(), 1u);
    EXPECT_EQ (greyed[0], "Broken (cannot be loaded: not XML text)");

    // Choosing the unreadable id leaves the current program at 0.
    BasePluginEditor::plugInMenuCallback (BasePluginEditor::unreadablePresetMenuId, &editor);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

TEST_F (HeaderTest, SavingAPresetNamesItAfterTheFileAndListsItInTheMenu)
{
    auto& editor = openEditor();
    const auto file = folder.getChildFile ("User").getChildFile ("My room.xml");

    // The preset name is the file name without its extension, and it appears both on the preset
    // button and in the preset menu.
    editor.savePresetFile (file.getFullPathName());

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor->getCurrentPresetName(), "My room");
    EXPECT_EQ (findButton (*editor.header, "currentPresetButton").getButtonText(), "My room");

    bool listed = false;

    for (const auto& item : entries (editor.getPresetMenu()))
        listed |= item.text == "My room";

    EXPECT_TRUE (listed);

    // A failed export changes neither the name nor the menu.
    const auto blocker = folder.getChildFile ("blocker");
    // blocker is a plain file, so a path beneath it can never be created and the export fails. The
    // name must then stay "My room".
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    editor.savePresetFile (blocker.getChildFile ("Other.xml").getFullPathName());
    EXPECT_EQ (processor->getCurrentPresetName(), "My room");
    EXPECT_FALSE (blocker.getChildFile ("Other.xml").exists());
}

TEST_F (HeaderTest, AStoredSteelThemeIsInstalledAndEverySwitchIsStored)
{
    // A stored ThemeId of 1 selects the steel theme. The theme object is installed as the
    // look-and-feel of the editor and of the equalizer editor. Switching to dark stores 0.
    processor->propertiesFile->setValue ("ThemeId", 1);
    auto& editor = openEditor();
    EXPECT_EQ (editor.getTheme(), BasePluginEditor::steelTheme);
    EXPECT_NE (dynamic_cast<BaseTheme*> (&editor.getLookAndFeel()), nullptr);
    EXPECT_EQ (&editor.getLookAndFeel(), editor.getThemeObject());
    EXPECT_EQ (&editor.equalizerEditor->getLookAndFeel(), editor.getThemeObject());

    editor.setTheme (BasePluginEditor::darkTheme);
    EXPECT_EQ (processor->propertiesFile->getIntValue ("ThemeId", -1), 0);
}

TEST_F (HeaderTest, AnUnboundSliderIsAPlainSliderAndAnIdWithoutAPublicParameterKeepsItsRange)
{
    // An unattached slider writes nothing to the engine and reports public parameter index -1.
    ParameterSlider slider ("slider");
    slider.setRange (0.0, 10.0, 0.5);
    slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_TRUE (engine->takeWrites().empty());
    EXPECT_EQ (slider.getPublicParameterIndex(), -1);

    // Id 99 has no public parameter, so the index stays -1 and the slider keeps its own range and
    // value. Id 7 binds the slider, which then shows parameter 7's value. The final takeWrites
    // shows that neither attach call wrote to the engine.
    slider.attachParameter (processor.get(), engine, 99, true);
    EXPECT_EQ (slider.getPublicParameterIndex(), -1);
    EXPECT_EQ (slider.getMaximum(), 10.0);
    EXPECT_EQ (slider.getValue(), 3.0);

    slider.attachParameter (processor.get(), engine, 7, false);
    EXPECT_EQ (slider.getPublicParameterIndex(), 7);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), value (7));
    EXPECT_TRUE (engine->takeWrites().empty());
}

namespace
{
/** A press of a header button as the user makes it: the button's own click, which
    reaches the header through its listener list on the message loop. */
void press (juce::Button& button)
{
    // triggerClick delivers the click through a posted message, so the message loop has to run
    // before the header has reacted.
    button.triggerClick();
    pumpMessages (50);
}
} // namespace

TEST_F (HeaderTest, TheUndoAndRedoButtonsStepBackAndForthThroughTheSnapshotsAndTheWindowFollows)
{
    auto& editor = openEditor();
    auto& header = *editor.header;
    const float before = value (7);

    // Undo with nothing recorded leaves the value unchanged.
    press (findButton (header, "undoButton"));  // nothing to undo yet
    EXPECT_EQ (value (7), before);

    {
        // A user edit of the room size: a snapshot first, then the new value.
        juce::Slider::ScopedDragNotification drag (*editor.roomSizeSlider);
        // The drag notification brackets the set as a user gesture; the snapshot is taken at its
        // start and the gesture ends with the closing brace. Undo restores the earlier value, and
        // after a timer refresh the slider shows it too. A second redo past the last step changes
        // nothing.
        editor.roomSizeSlider->setValue (80.0, juce::sendNotificationSync);
    }
    ASSERT_EQ (value (7), 80.0f);

    press (findButton (header, "undoButton"));
    EXPECT_EQ (value (7), before);
    editor.timerCallback();
    EXPECT_FLOAT_EQ ((float) editor.roomSizeSlider->getValue(), before) << "the window shows the undone value";

    press (findButton (header, "redoButton"));
    EXPECT_EQ (value (7), 80.0f);
    editor.timerCallback();
    EXPECT_FLOAT_EQ ((float) editor.roomSizeSlider->getValue(), 80.0f);

    press (findButton (header, "redoButton"));  // nothing more to redo
    EXPECT_EQ (value (7), 80.0f);
}

TEST_F (HeaderTest, TheCopyIconPointsFromTheLitSideToTheOther)
{
    auto& editor = openEditor();
    auto& header = *editor.header;
    auto& copy = findButton (header, "copyButton");

    // The copy button as it would look with either arrow.
    auto looksLike = [&copy] (const char* svg, int size)
    {
        // Builds a reference button with the copy button's look-and-feel, connected edges, bounds
        // and one arrow icon, then compares the two paintings pixel by pixel. The look-and-feel is
        // reset before the local reference is destroyed.
        IconButton reference ("reference", {});
        reference.setLookAndFeel (&copy.getLookAndFeel());
        reference.setConnectedEdges (copy.getConnectedEdgeFlags());
        reference.setBounds (copy.getBounds());
        reference.setIcon (juce::Drawable::createFromImageData (svg, (size_t) size));
        const auto expected = paintToImage (reference);
        reference.setLookAndFeel (nullptr);
        return countDifferingPixels (paintToImage (copy), expected) == 0;
    };

    auto pointsRight = [&] { return looksLike (BinaryData::copyRight_svg, BinaryData::copyRight_svgSize); };
    auto pointsLeft = [&] { return looksLike (BinaryData::copyLeft_svg, BinaryData::copyLeft_svgSize); };

    // The arrow follows the lit side: A lit points right (copy A to B), B lit points left.
    EXPECT_TRUE (pointsRight()) << "A is lit: copy A to B";
    EXPECT_FALSE (pointsLeft());

    press (findButton (header, "bSettingsButton"));
    EXPECT_TRUE (pointsLeft()) << "B is lit: copy B to A";
    EXPECT_FALSE (pointsRight());

    press (findButton (header, "aSettingsButton"));
    EXPECT_TRUE (pointsRight());
}

TEST_F (HeaderTest, AProgramChosenInTheWindowIsOneUndoStepAndUndoReturnsToTheEditMadeBeforeIt)
{
    makePrograms (3);  // "Preset i" has the model i
    const auto presetFile = folder.getChildFile ("Factory").getChildFile ("Preset 2.xml");

    struct Way
    {
        const char* name;
        std::function<void (SolvarentSurroundAudioProcessorEditor&)> choose;
        int program;  // chosen from program 0
    };

    // Expected programs from program 0 with three presets: next gives 1, previous wraps to 2, menu
    // offset 1 gives 1, and the file "Preset 2.xml" gives 2.
    const Way ways[] = {
        { "next arrow", [] (auto& editor) { press (findButton (*editor.header, "nextPresetButton")); }, 1 },
        { "previous arrow", [] (auto& editor) { press (findButton (*editor.header, "previousPresetButton")); }, 2 },
        { "preset menu", [] (auto& editor)
          { BasePluginEditor::plugInMenuCallback (BasePluginEditor::firstPresetMenuId + 1, &editor); }, 1 },
        { "preset file", [&presetFile] (auto& editor) { editor.loadPresetFile (presetFile.getFullPathName()); }, 2 },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        // Each pass starts from program 0 with a new editor and an empty undo list, so snapshots()
        // counts only this pass's steps.
        processor->setCurrentProgram (0);
        auto& editor = openEditor();
        auto& header = *editor.header;
        processor->undoStates.clear();
        const float originalTime = value (2);

        // An edit typed into the reverb time's box: one undo step.
        auto* box = valueBoxOf (*editor.reverbTimeSlider);
        ASSERT_NE (box, nullptr);
        // Typing into the reverb time's value box is one undo step. Loading the program then
        // restores the exported time, because the presets were written before this edit.
        box->setText ("3", juce::sendNotificationSync);
        ASSERT_EQ (value (2), 3.0f);
        ASSERT_EQ (snapshots(), 1);

        way.choose (editor);
        EXPECT_EQ (value (12), (float) way.program);
        EXPECT_EQ (value (2), originalTime);
        EXPECT_EQ (snapshots(), 2) << "the program change is an undo step of its own";

        // Undo returns to program 0 with the edit on top, then to program 0 as it was.
        press (findButton (header, "undoButton"));
        EXPECT_EQ (value (12), 0.0f);
        EXPECT_EQ (value (2), 3.0f);
        EXPECT_EQ (processor->getCurrentPresetName(), "Preset 0");

        press (findButton (header, "undoButton"));
        EXPECT_EQ (value (2), originalTime);

        // Redo brings back both steps in order.
        press (findButton (header, "redoButton"));
        EXPECT_EQ (value (2), 3.0f);
        press (findButton (header, "redoButton"));
        EXPECT_EQ (value (12), (float) way.program);

        // The editor is closed so the next pass opens a fresh one.
        closeEditor();
    }
}

TEST_F (HeaderTest, ChoosingTheProgramThatIsAlreadyInPlaceLeavesNoUndoStep)
{
    makePrograms (2);
    processor->setCurrentProgram (1);
    auto& editor = openEditor();
    processor->undoStates.clear();

    // Program 1 is already current, so choosing it again from the menu adds no snapshot.
    BasePluginEditor::plugInMenuCallback (BasePluginEditor::firstPresetMenuId + 1, &editor);
    EXPECT_EQ (snapshots(), 0);

    // With no programs the arrows change nothing and leave no step either.
    processor->setPresetFolders (folder.getChildFile ("None"), folder.getChildFile ("None"));
    auto& header = *openEditor().header;
    press (findButton (header, "nextPresetButton"));
    EXPECT_EQ (snapshots(), 0);
}

namespace
{
/** The message the window shows the user (its notice panel's text), empty when none shows. */
juce::String noticeShown (juce::Component& window)
{
    // Only a visible child named "noticePanel" counts. Its text is that of the first TextEditor
    // among its children; a hidden panel gives an empty string.
    for (auto* child : window.getChildren())
        if (child->getName() == "noticePanel" && child->isVisible())
            for (auto* part : child->getChildren())
                if (auto* text = dynamic_cast<juce::TextEditor*> (part))
                    return text->getText();

    return {};
}

/** The help file for the display language as the processor looks for it. */
juce::String helpFilePath (BasePlugInProcessor& processor)
{
    // Uses the same language lookup as the processor, so the expected path matches whatever the
    // display language is.
    return processor.getHelpFilePath (PlugInLocations::getLanguage (PlugInLocations::getDisplayLanguage()));
}
} // namespace

TEST_F (HeaderTest, HelpWithoutItsManualSaysSoInTheWindowWithWhereItWasLookedFor)
{
    auto& editor = openEditor();
    ASSERT_FALSE (juce::File (helpFilePath (*processor)).exists());
    EXPECT_EQ (noticeShown (editor), juce::String());

    // Help without a manual file puts a notice in the window; the notice holds the full path that
    // was looked for.
    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::helpMenuId, editor.header.get());
    pumpMessages (20);

    const auto notice = noticeShown (editor);
    EXPECT_TRUE (notice.startsWith ("The manual cannot be shown.")) << notice;
    EXPECT_TRUE (notice.contains (helpFilePath (*processor))) << notice;
}

class HelpTest : public HeaderTest
{
protected:
    void SetUp() override
    {
        HeaderTest::SetUp();
        // Creates a manual where the help lookup for English expects it under the resources
        // folder, so help has a real file to hand to the opener.
        manual = folder.getChildFile ("Resources/SolvarentSurround_en/solvarentsurround.html");
        manual.getParentDirectory().createDirectory();
        ASSERT_TRUE (manual.replaceWithText ("<html><body>Manual</body></html>"));
        processor->setHelpResourcesFolder (folder.getChildFile ("Resources"));
    }

    /** The notice as the window writes it, in the current language. */
    static juce::String expectedNotice (const char* what, const char* why, const juce::String& where)
    {
        // Both sentences, then the translated browser hint, then the target on its own line; this
        // matches the window only when each part is translated the same way.
        return juce::translate (what) + " " + juce::translate (why) + "\n" + juce::translate ("Open this in a web browser:")
               + "\n" + where;
    }

    juce::File manual;
    const juce::File bin { folder.getChildFile ("bin") };
};

TEST_F (HelpTest, WithNoWebBrowserHelpAndTheLogoSayWhyInTheWindowInTheUsersLanguageAndLeaveNoChildProcess)
{
    struct Case
    {
        const char* name;
        const char* opener;  // the stand-in xdg-open's script; nullptr: none on the PATH
        const char* why;
    };

    const Case cases[] = {
        { "no xdg-open", nullptr, "xdg-open, which starts the web browser, is not installed (package xdg-utils)." },
        { "xdg-open finds no browser", "echo 'xdg-open: no method available' >&2; exit 3", "No web browser could be started." },
        { "the browser fails", "exit 4", "No web browser could be started." },
    };

    for (const auto& language : everyLanguage())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ((language.isEmpty() ? juce::String ("English") : language) + ", " + c.name);
            const ScopedLanguage scoped (language);
            // bin is emptied and rebuilt for each case, so a script left from an earlier case
            // cannot be found. The ScopedPath lasts for the rest of the case.
            bin.deleteRecursively();
            bin.createDirectory();

            if (c.opener != nullptr)
            {
                ASSERT_TRUE (zarn::test::writeScript (bin.getChildFile ("xdg-open"), c.opener));
            }

            const zarn::test::ScopedPath path (bin);
            auto& editor = openEditor();

            PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::helpMenuId, editor.header.get());
            // The notice comes from a watcher that runs the opener, so it is awaited. Afterwards
            // no child process may be left, whether xdg-open is missing, reports no method with
            // exit 3, or exits with 4.
            ASSERT_TRUE (pumpUntil ([&] { return noticeShown (editor).isNotEmpty(); })) << "nothing shown within 5 s";
            const auto notice = noticeShown (editor);
            EXPECT_EQ (notice, expectedNotice ("The manual cannot be shown.", c.why, manual.getFullPathName()));

            if (language.isNotEmpty())
            {
                // In any language other than English, the English sentence must not appear, which
                // shows the text was really translated.
                EXPECT_FALSE (notice.contains ("The manual cannot be shown.")) << "translated: " << notice;
            }

            EXPECT_EQ (zarn::test::childrenOfThisProcess(), std::vector<std::string>()) << "a child left behind";

            // OK closes it; the logo's home page says the same of itself.
            findButton (editor.getNoticePanel(), "okButton").triggerClick();
            pumpMessages (20);
            EXPECT_EQ (noticeShown (editor), juce::String());

            findButton (*editor.header, "logoButton").triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return noticeShown (editor).isNotEmpty(); }));
            EXPECT_EQ (noticeShown (editor), expectedNotice ("The maker's home page cannot be shown.", c.why,
                                                             PlugInEditorHeader::homePage));
            EXPECT_EQ (zarn::test::childrenOfThisProcess(), std::vector<std::string>());
            closeEditor();
        }
    }
}

TEST_F (HelpTest, WithAWebBrowserHelpHandsItTheManualAndTheWindowSaysNothing)
{
    const auto arguments = folder.getChildFile ("arguments");
    // The opener appends each of its arguments followed by '|' to one file, so the calls from help
    // and from the logo both leave their targets there.
    ASSERT_TRUE (zarn::test::writeScript (bin.getChildFile ("xdg-open"),
                                          "printf '%s|' \"$@\" >> '" + arguments.getFullPathName() + "'"));
    const zarn::test::ScopedPath path (bin);
    auto& editor = openEditor();

    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::helpMenuId, editor.header.get());
    findButton (*editor.header, "logoButton").triggerClick();
    // The wait ends once the file holds more than the manual's path and its separator, so at least
    // part of the second call's write is there. The extra pumping lets the rest arrive.
    ASSERT_TRUE (pumpUntil ([&] { return arguments.loadFileAsString().length() > manual.getFullPathName().length() + 2; }));
    pumpMessages (300);

    // Each opener got its target as its one argument (the two run side by side).
    auto received = juce::StringArray::fromTokens (arguments.loadFileAsString(), "|", {});
    // The trailing separator leaves an empty token, which is removed. Sorting makes the check
    // independent of which of the two concurrent openers wrote first.
    received.removeEmptyStrings();
    received.sort (false);
    EXPECT_EQ (received, juce::StringArray (manual.getFullPathName(), PlugInEditorHeader::homePage));
    EXPECT_EQ (noticeShown (editor), juce::String());
    EXPECT_TRUE (pumpUntil ([] { return zarn::test::childrenOfThisProcess().empty(); }));
}

// The window closed while the desktop's opener still works on the manual: the
// watcher is ended and reaped with it, nothing is told to the closed window, and
// the opener itself carries on.
TEST_F (HelpTest, ClosingTheWindowWhileTheManualOpensLeavesNoChildAndNoCallback)
{
    const auto started = folder.getChildFile ("started");
    ASSERT_TRUE (zarn::test::writeScript (bin.getChildFile ("xdg-open"),
                                          "touch '" + started.getFullPathName() + "'\nexec sleep 2"));
    const zarn::test::ScopedPath path (bin);
    auto& editor = openEditor();

    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::helpMenuId, editor.header.get());
    ASSERT_TRUE (pumpUntil ([&] { return started.exists(); }));
    EXPECT_FALSE (zarn::test::childrenOfThisProcess().empty()) << "the watcher runs";

    closeEditor();
    // Right after closeEditor there must be no child of this process. The pumping afterwards gives
    // any posted result a chance to arrive after the window is gone.
    EXPECT_EQ (zarn::test::childrenOfThisProcess(), std::vector<std::string>());
    pumpMessages (200);
}

namespace
{
/** The settings as the host stores them. */
juce::MemoryBlock settingsOf (BasePlugInProcessor& processor)
{
    // Serialises the parameters in the host's storage format, so before and after can be compared
    // byte for byte.
    juce::MemoryOutputStream out;
    processor.getParameterSettings (out);
    return out.getMemoryBlock();
}

/** While it lives, this thread reads and writes files as a user without
    privileges: for root, whom file permissions do not stop. */
class ScopedUnprivilegedFiles
{
public:
    // setfsuid returns the previous file-system uid, which the destructor restores. It is only
    // changed when the real uid is 0; otherwise previous is -1 and nothing is restored. This makes
    // the mode-0 file fail to read even when the tests run as root.
    ScopedUnprivilegedFiles() : previous (::getuid() == 0 ? ::setfsuid (65534) : -1) {}
    ~ScopedUnprivilegedFiles()
    {
        if (previous >= 0)
            ::setfsuid ((uid_t) previous);
    }

private:
    const int previous;
};
} // namespace

TEST_F (HeaderTest, AUserPresetFileThatCannotBeLoadedSaysWhyInTheWindowAndChangesNothing)
{
    const auto user = folder.getChildFile ("User");
    user.createDirectory();
    const auto write = [&user] (const char* name, const juce::String& text)
    {
        const auto file = user.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    };

    // The locked file has valid preset content, so only the missing permission can make it fail.
    const auto locked = write ("Locked.xml", "<Preset><ParameterSettings/></Preset>");
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    user.getChildFile ("Folder.xml").createDirectory();

    struct Case
    {
        juce::File file;
        const char* why;
    };

    // Each case reaches a different reason: a missing path, no read permission, a directory, text
    // that is not XML, XML with no ParameterSettings element, and a document type declaration.
    const Case cases[] = {
        { user.getChildFile ("Gone.xml"), "does not exist" },
        { locked, "cannot be read" },
        { user.getChildFile ("Folder.xml"), "not a file" },
        { write ("Text.xml", "just some words"), "not XML text" },
        { write ("Other.xml", "<Preset><Settings/></Preset>"), "holds no parameter settings" },
        { write ("Entities.xml", "<!DOCTYPE Preset [<!ENTITY e \"x\">]><Preset><ParameterSettings/></Preset>"),
          "declares a document type" },
    };

    for (const auto& language : everyLanguage())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE ((language.isEmpty() ? juce::String ("English") : language) + ", " + c.file.getFileName());
            const ScopedLanguage scoped (language);
            auto& editor = openEditor();
            // Sets a known edited state with an empty undo list. A failed load must keep the
            // settings byte for byte, keep the name "Edited" and add no snapshot.
            engine->setParameterValue (2, 7.5f, true);
            processor->setCurrentPresetName ("Edited");
            processor->undoStates.clear();
            const auto before = settingsOf (*processor);

            {
                // Only the load runs with the unprivileged file uid; the editor is opened and the
                // files are set up under the normal one.
                const ScopedUnprivilegedFiles unprivileged;
                editor.loadPresetFile (c.file.getFullPathName());
            }

            const auto notice = noticeShown (editor);
            // The notice is the translated prefix, the translated reason and a full stop, then the
            // path on its own line.
            EXPECT_EQ (notice, juce::translate ("The preset file cannot be loaded:") + " " + juce::translate (c.why) + ".\n"
                                   + c.file.getFullPathName());

            if (language.isNotEmpty())
            {
                EXPECT_FALSE (notice.contains ("cannot be loaded") || notice.contains (c.why)) << "translated: " << notice;
            }

            EXPECT_TRUE (settingsOf (*processor) == before) << "the settings changed";
            EXPECT_EQ (processor->getCurrentPresetName(), "Edited");
            EXPECT_EQ (snapshots(), 0) << "no undo step";
            closeEditor();
        }
    }

    // A preset that loads shows no notice.
    auto& editor = openEditor();
    // Good.xml is exported with value 3 and the engine is then moved to 5, so a successful load is
    // shown by value 3 coming back, with no notice.
    engine->setParameterValue (12, 3.0f, true);
    ASSERT_TRUE (processor->exportToPresetFile (user.getChildFile ("Good.xml")));
    engine->setParameterValue (12, 5.0f, true);
    editor.loadPresetFile (user.getChildFile ("Good.xml").getFullPathName());
    EXPECT_EQ (value (12), 3.0f);
    EXPECT_EQ (noticeShown (editor), juce::String());
}
