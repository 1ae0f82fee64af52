/*
 * Builds the plug-in window's header bar: logo, undo and redo, A/B settings with a copy button, a
 * menu, and preset navigation. Every button reports to buttonClicked, which dispatches to the
 * processor or the editor. Until attach sets a processor, only the logo acts. Menu choices arrive
 * asynchronously in plugInMenuCallback, and ids it does not handle go to the header's listeners.
 * When the manual or the home page cannot be opened, the editor shows a notice saying what failed,
 * why, and what to open by hand.
 */
#include "PlugInEditorHeader.h"

#include "AboutDialog.h"
#include "BasePlugInProcessor.h"
#include "BasePluginEditor.h"
#include "BaseTheme.h"
#include "BinaryData.h"
#include "IconButton.h"

const char* const PlugInEditorHeader::homePage = "https://zarn.digital";

namespace
{
constexpr int barHeight = 40;
constexpr int shadowHeight = 6;
constexpr int controlY = 8;
constexpr int controlSize = 24;
constexpr int defaultTitleWidth = 120;

// Returned as a raw pointer because IconButton::setIcon takes ownership.
juce::Drawable* createIcon (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size).release();
}

// IconButton's constructor takes a tooltip, so it gets an empty one here. The translated tooltip
// is then set the same way as for text buttons, and the header registers as every button's click
// listener.
template <typename ButtonType>
std::unique_ptr<ButtonType> createButton (PlugInEditorHeader& header, const juce::String& name,
                                          const juce::String& tooltip, const juce::String& text, int edges)
{
    std::unique_ptr<ButtonType> button;

    if constexpr (std::is_same_v<ButtonType, IconButton>)
        button = std::make_unique<IconButton> (name, juce::String());
    else
        button = std::make_unique<ButtonType> (name);

    header.addAndMakeVisible (button.get());
    button->setTooltip (juce::translate (tooltip));
    button->setButtonText (juce::translate (text));
    button->setConnectedEdges (edges);
    button->addListener (&header);
    return button;
}
} // namespace

PlugInEditorHeader::PlugInEditorHeader()
{
    using B = juce::Button;

    logoButton = std::make_unique<juce::ImageButton> ("logoButton");
    addAndMakeVisible (logoButton.get());
    logoButton->setTooltip (juce::translate ("Zarn Digital"));
    logoButton->setButtonText ({});
    logoButton->addListener (this);

    const auto logo = juce::ImageCache::getFromMemory (BinaryData::zarnDigitalLogo_png, BinaryData::zarnDigitalLogo_pngSize);
    // Not resized to the image, rescaled with the button, proportions kept. Normal, over and down
    // states use opacities 1, 0.8 and 0.6.
    logoButton->setImages (false, true, true,
                           logo, 1.0f, juce::Colours::transparentBlack,
                           logo, 0.8f, juce::Colours::transparentBlack,
                           logo, 0.6f, juce::Colours::transparentBlack);

    undoButton = createButton<IconButton> (*this, "undoButton", "Undo last changes", "<-", B::ConnectedOnRight);
    redoButton = createButton<IconButton> (*this, "redoButton", "Redo changes", "->", B::ConnectedOnLeft);
    aSettingsButton = createButton<juce::TextButton> (*this, "aSettingsButton", "Load A settings", "A", B::ConnectedOnRight);
    bSettingsButton = createButton<juce::TextButton> (*this, "bSettingsButton", "Load B settings", "B", B::ConnectedOnLeft);
    copyButton = createButton<IconButton> (*this, "copyButton", "Copy settings", "->", B::ConnectedOnLeft | B::ConnectedOnRight);
    menuButton = createButton<IconButton> (*this, "menuButton", "Display menu", ":=", 0);
    nextPresetButton = createButton<IconButton> (*this, "nextPresetButton", "Load next preset", "->", B::ConnectedOnLeft);
    previousPresetButton = createButton<IconButton> (*this, "previousPresetButton", "Load previous preset", "<-", B::ConnectedOnRight);
    currentPresetButton = createButton<juce::TextButton> (*this, "currentPresetButton", "Show available presets", "Default",
                                                          B::ConnectedOnLeft | B::ConnectedOnRight);

    // setSize runs resized, which places every control. A starts toggled on, and the A/B branches
    // of buttonClicked rely on exactly one of A and B being on.
    presetBoxIndent = 0;
    setSize (800, 200);
    aSettingsButton->setToggleState (true, juce::dontSendNotification);

    previousPresetButton->setIcon (createIcon (BinaryData::arrowLeft_svg, BinaryData::arrowLeft_svgSize));
    nextPresetButton->setIcon (createIcon (BinaryData::arrowRight_svg, BinaryData::arrowRight_svgSize));
    undoButton->setIcon (createIcon (BinaryData::undo_svg, BinaryData::undo_svgSize));
    redoButton->setIcon (createIcon (BinaryData::redo_svg, BinaryData::redo_svgSize));
    copyButton->setIcon (createIcon (BinaryData::copyRight_svg, BinaryData::copyRight_svgSize));
    menuButton->setIcon (createIcon (BinaryData::menu_svg, BinaryData::menu_svgSize));

    // Clicks on the header's empty area pass through to what lies below, while its buttons still
    // receive theirs.
    setInterceptsMouseClicks (false, true);
}

PlugInEditorHeader::~PlugInEditorHeader()
{
    // The menu's look-and-feel pointer is cleared so it does not refer to the theme once the
    // header is gone.
    plugInMenu.setLookAndFeel (nullptr);
}

void PlugInEditorHeader::attach (BasePluginEditor* newEditor, BasePlugInProcessor* newProcessor)
{
    editor = newEditor;
    processor = newProcessor;
    // The processor is used without a null check, so attach needs one.
    processor->copyToAlternate();
    currentPresetButton->setButtonText (processor->getCurrentPresetName());
    updatePlugInMenu();
    updateLayout();
}

void PlugInEditorHeader::enablePresets (bool enabled, int indent)
{
    presetsEnabled = enabled;
    presetBoxIndent = indent;
    previousPresetButton->setVisible (enabled);
    nextPresetButton->setVisible (enabled);
    currentPresetButton->setVisible (enabled);
}

int PlugInEditorHeader::getPresetBoxIndent() const
{
    // The placed x of the previous-preset button, so it reflects the last layout rather than the
    // stored indent.
    return previousPresetButton->getX();
}

void PlugInEditorHeader::updatePresetName()
{
    if (processor != nullptr)
        currentPresetButton->setButtonText (processor->getCurrentPresetName());
}

void PlugInEditorHeader::updatePlugInMenu()
{
    plugInMenu.clear();
    plugInMenu.setLookAndFeel (&getLookAndFeel());

    plugInMenu.addItem (helpMenuId, juce::translate ("Help..."));
    plugInMenu.addSeparator();

    // -1 without an editor matches neither theme, so no theme is ticked.
    const auto currentTheme = editor != nullptr ? (int) editor->getTheme() : -1;
    juce::PopupMenu themes;
    themes.addItem (darkThemeMenuId, juce::translate ("Simplistic dark"), true, currentTheme == BasePluginEditor::darkTheme);
    themes.addItem (steelThemeMenuId, juce::translate ("Brushed steel"), true, currentTheme == BasePluginEditor::steelTheme);
    plugInMenu.addSubMenu (juce::translate ("Themes"), themes, true);

    const auto name = processor != nullptr ? processor->getName() : juce::String();
    plugInMenu.addItem (aboutMenuId, juce::translate ("About") + " " + name + "...");
}

void PlugInEditorHeader::updateLayout()
{
    float title = (float) defaultTitleWidth;

    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()); theme != nullptr && processor != nullptr)
        title = theme->getTitleWidth (processor->getShortName());

    const int t = (int) title;
    const int w = getWidth();
    // With a 120-pixel title, indent 0 and an 800-pixel header, the previous button sits at 272.
    // The preset box then starts at 296 and is 800 - 392 - 120 = 288 wide, ending at 584, where
    // resized puts the next button.
    previousPresetButton->setBounds (t + presetBoxIndent + 152, controlY, controlSize, controlSize);
    currentPresetButton->setBounds (t + presetBoxIndent + 176, controlY, w - 392 - t - presetBoxIndent, controlSize);
}

void PlugInEditorHeader::showAboutDialog()
{
    if (processor == nullptr)
        return;

    auto dialog = std::make_unique<AboutDialog>();
    dialog->setPlugInName (processor->getShortName());

    juce::DialogWindow::LaunchOptions options;
    // The launch options take ownership of the dialog content.
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = getParentComponent();
    options.dialogTitle = juce::translate ("About") + " " + processor->getName();
    options.dialogBackgroundColour = juce::Colours::white;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;

    if (auto* window = options.launchAsync())
        window->setAlwaysOnTop (true);
}

void PlugInEditorHeader::showHelp()
{
    if (processor == nullptr)
        return;

    const auto what = juce::translate ("The manual cannot be shown.");
    const auto path = processor->getHelpFile().getFullPathName();

    // The returned opener is kept in a member while its outcome is pending. Any outcome other than
    // opened is reported with the help file's path.
    helpOpener = processor->showHelp ([this, what, path] (DocumentOpener::Outcome outcome)
    {
        if (outcome != DocumentOpener::Outcome::opened)
            reportNotShown (what, describe (outcome), juce::translate ("Open this in a web browser:"), path);
    });

    // A null opener is reported as the help file missing from the installation, with the path that
    // was looked for.
    if (helpOpener == nullptr)
        reportNotShown (what, juce::translate ("The file is missing from this installation."),
                        juce::translate ("Looked for at:"), path);
}

void PlugInEditorHeader::showHomePage()
{
    const auto what = juce::translate ("The maker's home page cannot be shown.");
    const juce::String address (homePage);

    // Kept in a member so the opener lives until its callback reports an outcome.
    homePageOpener = std::make_unique<DocumentOpener> (address, [this, what, address] (DocumentOpener::Outcome outcome)
    {
        if (outcome != DocumentOpener::Outcome::opened)
            reportNotShown (what, describe (outcome), juce::translate ("Open this in a web browser:"), address);
    });
}

juce::String PlugInEditorHeader::describe (DocumentOpener::Outcome outcome)
{
    switch (outcome)
    {
        case DocumentOpener::Outcome::noOpener:
            return juce::translate ("xdg-open, which starts the web browser, is not installed (package xdg-utils).");

        case DocumentOpener::Outcome::failed:
            return juce::translate ("No web browser could be started.");

        case DocumentOpener::Outcome::opened:
            break;
    }

    // opened gets an empty reason; both callers ask for a reason only for the other outcomes.
    return {};
}

void PlugInEditorHeader::reportNotShown (const juce::String& what, const juce::String& why,
                                         const juce::String& whereLabel, const juce::String& where)
{
    // What failed and why go on the first line, then the label and the path or address on lines of
    // their own. Nothing is shown without an editor.
    if (editor != nullptr)
        editor->showNotice (what + " " + why + "\n" + whereLabel + "\n" + where);
}

// forComponent passes a null header when the header was deleted before the menu closed.
void PlugInEditorHeader::plugInMenuCallback (int result, PlugInEditorHeader* header)
{
    if (header == nullptr)
        return;

    switch (result)
    {
        case aboutMenuId:
            header->showAboutDialog();
            break;

        case helpMenuId:
            header->showHelp();
            break;

        case darkThemeMenuId:
        case steelThemeMenuId:
            if (header->editor != nullptr)
                header->editor->setTheme (result == darkThemeMenuId ? BasePluginEditor::darkTheme
                                                                    : BasePluginEditor::steelTheme);
            // Rebuilt so the tick moves to the chosen theme.
            header->updatePlugInMenu();
            break;

        default:
            header->customMenuCommand (result);
            break;
    }
}

void PlugInEditorHeader::customMenuCommand (int commandId)
{
    // Runs from the last listener to the first and clamps i to the current size on each pass. A
    // listener that removes listeners during its call therefore cannot push the index past the
    // end.
    for (int i = listeners.size(); --i >= 0;)
    {
        i = juce::jmin (i, listeners.size() - 1);

        if (i < 0)
            break;

        listeners.getUnchecked (i)->menuCommand (commandId);
    }
}

void PlugInEditorHeader::addListener (Listener* listener)
{
    // Null is ignored and a listener already registered is not added twice.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void PlugInEditorHeader::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void PlugInEditorHeader::paint (juce::Graphics& g)
{
    const int w = getWidth();

    // A translucent black shadow fades to transparent over 6 pixels just below the bar, from y 40
    // to 46.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x32000000), (float) (w / 2), (float) barHeight,
                                             juce::Colours::transparentBlack, (float) (w / 2),
                                             (float) (barHeight + shadowHeight), false));
    g.fillRect (0, barHeight, w, shadowHeight);

    auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel());

    if (theme != nullptr && processor != nullptr)
    {
        // A BaseTheme paints the bar with the plug-in's short name; any other look-and-feel gets
        // plain white.
        theme->paintHeaderBackground (g, w, barHeight, processor->getShortName());
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.fillRect (0, 0, w, barHeight);
    }
}

void PlugInEditorHeader::resized()
{
    const int w = getWidth();

    // The right-hand controls are measured from the width. In an 800-pixel header, undo starts at
    // 624 and the menu button spans 760 to 792.
    logoButton->setBounds (8, -1, 83, 42);
    nextPresetButton->setBounds (w - 216, controlY, controlSize, controlSize);
    undoButton->setBounds (w - 176, controlY, controlSize, controlSize);
    redoButton->setBounds (w - 152, controlY, controlSize, controlSize);
    aSettingsButton->setBounds (w - 120, controlY, controlSize, controlSize);
    copyButton->setBounds (w - 96, controlY, controlSize, controlSize);
    bSettingsButton->setBounds (w - 72, controlY, controlSize, controlSize);
    menuButton->setBounds (w - 40, controlY, 32, controlSize);
    previousPresetButton->setBounds (304, controlY, controlSize, controlSize);
    currentPresetButton->setBounds (328, controlY, w - 544, controlSize);

    // Replaces the preset positions just set with ones that allow for the title width and the
    // indent.
    updateLayout();
}

void PlugInEditorHeader::lookAndFeelChanged()
{
    plugInMenu.setLookAndFeel (&getLookAndFeel());
    updateLayout();
}

void PlugInEditorHeader::setCopyIcon (bool pointsRight)
{
    if (pointsRight)
        copyButton->setIcon (createIcon (BinaryData::copyRight_svg, BinaryData::copyRight_svgSize));
    else
        copyButton->setIcon (createIcon (BinaryData::copyLeft_svg, BinaryData::copyLeft_svgSize));
}

void PlugInEditorHeader::buttonClicked (juce::Button* button)
{
    if (button == logoButton.get())
    {
        showHomePage();
        return;
    }

    if (processor == nullptr)
        return;

    if (button == undoButton.get())
    {
        processor->undo();
    }
    else if (button == redoButton.get())
    {
        processor->redo();
    }
    else if (button == aSettingsButton.get())
    {
        // Acts only when B is the active slot, so switchToAlternateSettings runs only on a real
        // change. Pressing A again does nothing. The copy arrow flips with the active slot.
        if (bSettingsButton->getToggleState())
        {
            processor->switchToAlternateSettings();
            aSettingsButton->setToggleState (true, juce::dontSendNotification);
            bSettingsButton->setToggleState (false, juce::dontSendNotification);
            setCopyIcon (true);
        }
    }
    else if (button == bSettingsButton.get())
    {
        if (aSettingsButton->getToggleState())
        {
            processor->switchToAlternateSettings();
            aSettingsButton->setToggleState (false, juce::dontSendNotification);
            bSettingsButton->setToggleState (true, juce::dontSendNotification);
            setCopyIcon (false);
        }
    }
    else if (button == copyButton.get())
    {
        processor->copyToAlternate();
    }
    else if (button == menuButton.get())
    {
        plugInMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuButton.get()),
                                  juce::ModalCallbackFunction::forComponent (plugInMenuCallback, this));
    }
    else if (button == nextPresetButton.get() || button == previousPresetButton.get())
    {
        const int n = processor->getNumPrograms();

        if (n < 1)
            return;

        // Adding n - 1 steps back one without a negative remainder. With 5 programs, previous from
        // 0 gives (0 + 4) % 5 = 4, and next from 4 gives 0.
        const int step = button == nextPresetButton.get() ? 1 : n - 1;
        const int program = (processor->getCurrentProgram() + step) % n;

        // The change goes through the editor when there is one; otherwise the processor is set
        // directly.
        if (editor != nullptr)
            editor->selectProgram (program);
        else
            processor->setCurrentProgram (program);
    }
    else if (button == currentPresetButton.get())
    {
        // The preset menu is shown only through an editor; without one the click does nothing.
        if (editor != nullptr)
            editor->showPresetMenu (currentPresetButton.get());
    }
}
