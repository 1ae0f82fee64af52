/*
 * Builds the editor base around a processor. The constructor installs the theme stored in the
 * processor's properties file, using dark when nothing is stored or there is no file, and then
 * fills the preset menu from the processor's preset tree. Menu results pass through
 * plugInMenuCallback to selectProgram, loadPresetFile or savePresetFile. Program changes and
 * imports go through changeAsOneUndoStep, which compares the settings records from before and
 * after to decide whether to push an undo state. File dialogs run asynchronously and reach the
 * editor only through a SafePointer. setTheme keeps the replaced theme alive in retiredTheme until
 * the next switch.
 */
#include "BasePluginEditor.h"

#include "DarkTheme.h"
#include "ParameterSlider.h"
#include "SteelTheme.h"

namespace
{
// Key in the processor's properties file under which setTheme stores the theme number and the
// constructor reads it back.
constexpr const char* themeIdKey = "ThemeId";
// Milliseconds the mouse must rest on a control before its tooltip appears.
constexpr int tooltipDelayMs = 700;
} // namespace

BasePluginEditor::BasePluginEditor (BasePlugInProcessor* processor_)
    : juce::AudioProcessorEditor (processor_), processor (processor_)
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    noticePanel = std::make_unique<NoticePanel>();
    addChildComponent (noticePanel.get());

    // Dark is the fallback both when there is no properties file and, through getIntValue's
    // default, when the key was never stored.
    int storedTheme = darkTheme;

    if (processor->propertiesFile != nullptr)
        storedTheme = processor->propertiesFile->getIntValue (themeIdKey, darkTheme);

    // Runs this class's setTheme even in a subclass: the subclass is not built yet.
    BasePluginEditor::setTheme ((ThemeId) storedTheme);
    // Built once here; exportPresetFile rebuilds it after a save so that the new file shows up.
    updatePresetMenu();
}

BasePluginEditor::~BasePluginEditor()
{
    // The look-and-feel references are dropped first, while theme and retiredTheme still exist;
    // destroying them afterwards leaves no component pointing at a freed theme.
    setLookAndFeel (nullptr);
    presetMenu.setLookAndFeel (nullptr);
    presetMenu.clear();
    fileChooser.reset();
    noticePanel.reset();
    tooltipWindow.reset();
    theme.reset();
    retiredTheme.reset();
}

// Empty in the base; exportPresetFile calls it after a save has renamed the current preset.
void BasePluginEditor::updateParameterControls()
{
}

void BasePluginEditor::setTheme (ThemeId id)
{
    std::unique_ptr<BaseTheme> newTheme;

    // Only steelTheme selects SteelTheme; any other value, including an out-of-range number read
    // from the file, gets DarkTheme, while themeId keeps the value as given.
    if (id == steelTheme)
        newTheme = std::make_unique<SteelTheme>();
    else
        newTheme = std::make_unique<DarkTheme>();

    // The older retired theme is freed first, and the current one becomes retired only after the
    // editor and the menu have switched, so neither is ever left on a freed theme.
    retiredTheme.reset();
    setLookAndFeel (newTheme.get());
    presetMenu.setLookAndFeel (newTheme.get());
    retiredTheme = std::move (theme);
    theme = std::move (newTheme);

    themeId = id;

    // Each switch is written and saved at once, so the next editor built by the constructor above
    // opens with it.
    if (processor->propertiesFile != nullptr)
    {
        processor->propertiesFile->setValue (themeIdKey, themeId);
        processor->propertiesFile->saveIfNeeded();
    }

    repaint();
}

void BasePluginEditor::updatePresetMenu()
{
    // The processor rescans before the tree is read; each top-level child becomes a section header
    // with its translated Name, and its contents are added through loadPresetEntries.
    processor->updatePresetTree();
    presetMenu.clear();

    const auto& tree = processor->presetTree;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        presetMenu.addSectionHeader (juce::translate (child.getProperty ("Name").toString()));
        loadPresetEntries (presetMenu, child);
    }

    // The save and load entries always close the menu, after every preset section.
    presetMenu.addSectionHeader (juce::translate ("Saving & loading"));
    presetMenu.addItem (savePresetMenuId, juce::translate ("Save user preset file..."));
    presetMenu.addItem (loadPresetMenuId, juce::translate ("Load user preset file..."));
}

void BasePluginEditor::loadPresetEntries (juce::PopupMenu& menu, const juce::ValueTree& node)
{
    for (int i = 0; i < node.getNumChildren(); ++i)
    {
        const auto child = node.getChild (i);

        // Folders recurse into submenus to any depth; children of any other type are skipped.
        if (child.hasType ("PresetFolder"))
        {
            juce::PopupMenu subMenu;
            loadPresetEntries (subMenu, child);
            menu.addSubMenu (child.getProperty ("Name").toString(), subMenu, true);
        }
        else if (child.hasType ("Preset"))
        {
            // Menu id is firstPresetMenuId plus the preset's Index; for example, Index 5 gives
            // 0x2105, which plugInMenuCallback turns back into program 5.
            menu.addItem (firstPresetMenuId + (int) child.getProperty ("Index"),
                          child.getProperty ("Name").toString(), true, false);
        }
        else if (child.hasType ("UnreadablePreset"))
        {
            // A file in the preset folder that does not read as a preset: shown,
            // greyed, with the reason, so that the user learns why it is not offered.
            juce::PopupMenu::Item item (child.getProperty ("Name").toString() + " ("
                                        + juce::translate ("cannot be loaded") + ": "
                                        + juce::translate (child.getProperty ("Reason").toString()) + ")");
            // Every unreadable file shares this one id, and because the item is disabled it cannot
            // be chosen.
            item.setID (unreadablePresetMenuId).setEnabled (false);
            menu.addItem (std::move (item));
        }
    }
}

void BasePluginEditor::showPresetMenu (juce::Component* target)
{
    // Returns at once; the choice arrives later in plugInMenuCallback, and forComponent hands it a
    // null editor if this editor was deleted before then.
    presetMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                              juce::ModalCallbackFunction::forComponent (plugInMenuCallback, this));
}

void BasePluginEditor::plugInMenuCallback (int result, BasePluginEditor* editor)
{
    if (editor == nullptr)
        return;

    // A dismissed menu gives 0 and matches no branch; the greyed entry's id 0x2012 lies below
    // firstPresetMenuId, so it cannot select a program either.
    if (result == savePresetMenuId)
        editor->savePresetFile ({});
    else if (result == loadPresetMenuId)
        editor->loadPresetFile ({});
    else if (result >= firstPresetMenuId)
        editor->selectProgram (result - firstPresetMenuId);
}

juce::MemoryBlock BasePluginEditor::getCurrentSettings() const
{
    juce::MemoryOutputStream settings;
    processor->getParameterSettings (settings);
    return settings.getMemoryBlock();
}

void BasePluginEditor::changeAsOneUndoStep (const std::function<void()>& change)
{
    // Whole settings records are compared byte for byte, so choosing the program that is already
    // active adds no undo step.
    const auto before = getCurrentSettings();
    change();

    if (getCurrentSettings() != before)
        processor->addUndoState (before);
}

void BasePluginEditor::selectProgram (int index)
{
    changeAsOneUndoStep ([this, index] { processor->setCurrentProgram (index); });
}

void BasePluginEditor::loadPresetFile (const juce::String& path)
{
    if (path.isNotEmpty())
    {
        const juce::File file (path);
        auto status = PresetFile::Status::ok;
        // status is captured by reference so that the import's result leaves the lambda; an import
        // that changes nothing adds no undo step through the comparison.
        changeAsOneUndoStep ([this, &file, &status] { status = processor->tryImportFromPresetFile (file); });

        if (status != PresetFile::Status::ok)
            showNotice (juce::translate ("The preset file cannot be loaded:") + " "
                        + juce::translate (PresetFile::describe (status)) + ".\n" + file.getFullPathName());

        return;
    }

    // An empty path opens a dialog whose callback calls this method again with the chosen path,
    // taking the branch above.
    fileChooser = std::make_unique<juce::FileChooser> (
        juce::translate ("Please select the preset file you want to import..."), processor->userPresetFolder, "*.xml");

    // The chooser outlives this call in the fileChooser member; the SafePointer lets the callback
    // notice an editor destroyed in the meantime.
    juce::Component::SafePointer<BasePluginEditor> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  // A cancelled dialog yields an empty File, which is ignored like
                                  // a destroyed editor.
                                  if (safeThis == nullptr || file == juce::File())
                                      return;

                                  safeThis->loadPresetFile (file.getFullPathName());
                              });
}

void BasePluginEditor::savePresetFile (const juce::String& path)
{
    if (path.isNotEmpty())
    {
        exportPresetFile (juce::File (path));
        return;
    }

    fileChooser = std::make_unique<juce::FileChooser> (
        juce::translate ("Please choose a file name for the preset file you want to export..."),
        processor->userPresetFolder, "*.xml");

    juce::Component::SafePointer<BasePluginEditor> safeThis (this);
    // warnAboutOverwriting makes the dialog ask before an existing file is chosen for replacement.
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (safeThis == nullptr || file == juce::File())
                                      return;

                                  safeThis->exportPresetFile (file);
                              });
}

void BasePluginEditor::exportPresetFile (const juce::File& file)
{
    // A failed export changes nothing else. On success the current preset takes the file's name
    // without its extension, so Bright.xml becomes Bright, and the menu is rebuilt to list the new
    // file.
    if (! processor->exportToPresetFile (file))
        return;

    processor->setCurrentPresetName (file.getFileNameWithoutExtension());
    updateParameterControls();
    updatePresetMenu();
}

void BasePluginEditor::showNotice (const juce::String& message)
{
    noticePanel->show (message);
}

int BasePluginEditor::getControlParameterIndex (juce::Component& component)
{
    // Only ParameterSlider controls map to a parameter; -1 tells the host that the component has
    // none.
    if (auto* slider = dynamic_cast<ParameterSlider*> (&component))
        return slider->getPublicParameterIndex();

    return -1;
}
