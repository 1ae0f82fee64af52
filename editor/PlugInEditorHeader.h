#pragma once

// The bar across the top of the editor window: the maker's logo, the plug-in's
// title (drawn by the theme), preset stepping and the current preset, undo and
// redo, the A/B comparison with its copy button, and the plug-in menu (help,
// theme choice, about box). Product-independent: it reaches the processor
// through BasePlugInProcessor and its window through BasePluginEditor.
//
// Message thread only.

#include "DocumentOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BasePlugInProcessor;
class BasePluginEditor;
class IconButton;

class PlugInEditorHeader : public juce::Component,
                           public juce::Button::Listener
{
public:
    /** Hears the plug-in menu's results that the header does not handle itself
        (0 when the menu was dismissed). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void menuCommand (int commandId) { juce::ignoreUnused (commandId); }
    };

    enum MenuIds
    {
        aboutMenuId = 8193,
        helpMenuId = 8194,
        darkThemeMenuId = 8224,
        steelThemeMenuId = 8225
    };

    PlugInEditorHeader();
    ~PlugInEditorHeader() override;

    /** Binds the header to its window and processor; call before the window shows.
        Copies the current settings into the alternate (B) slot. */
    void attach (BasePluginEditor* editor, BasePlugInProcessor* processor);

    /** Shows or hides the preset controls; indent moves them right of the title.
        Takes effect at the next layout. */
    void enablePresets (bool enabled, int indent);

    /** The x position of the preset controls (the previous-preset button). */
    int getPresetBoxIndent() const;

    void updatePresetName();
    void updatePlugInMenu();
    void updateLayout();
    void showAboutDialog();

    /** Opens the manual in the desktop's web browser; when it is missing or no
        browser can show it, the window says so, with the manual's path. */
    void showHelp();

    /** Opens the maker's home page in the desktop's web browser; when no browser
        can show it, the window says so, with the address. */
    void showHomePage();

    static void plugInMenuCallback (int result, PlugInEditorHeader* header);

    /** Passes a menu result on to every listener, the last registered first. */
    virtual void customMenuCommand (int commandId);

    /** Null and duplicates are ignored; a listener may remove itself during its call. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Keeps the plug-in menu on the header's current look-and-feel, so that a theme
        can be replaced while the menu exists. */
    void lookAndFeelChanged() override;

    /** The plug-in menu as last built (for tests). */
    const juce::PopupMenu& getPlugInMenu() const noexcept { return plugInMenu; }

    /** The maker's home page, opened by the logo. */
    static const char* const homePage;

private:
    void setCopyIcon (bool pointsRight);

    /** Tells the user in the window that `what` could not be shown, why, and where
        it is (a path or an address, after its label). */
    void reportNotShown (const juce::String& what, const juce::String& why, const juce::String& whereLabel,
                         const juce::String& where);

    /** The reason an opener gives, in words for the user; empty when it opened. */
    static juce::String describe (DocumentOpener::Outcome outcome);

    juce::Array<Listener*> listeners;
    BasePluginEditor* editor = nullptr;
    BasePlugInProcessor* processor = nullptr;
    bool presetsEnabled = false;
    int presetBoxIndent = 0;
    juce::PopupMenu plugInMenu;

    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<IconButton> undoButton;
    std::unique_ptr<IconButton> redoButton;
    std::unique_ptr<juce::TextButton> aSettingsButton;
    std::unique_ptr<juce::TextButton> bSettingsButton;
    std::unique_ptr<IconButton> copyButton;
    std::unique_ptr<IconButton> menuButton;
    std::unique_ptr<IconButton> nextPresetButton;
    std::unique_ptr<IconButton> previousPresetButton;
    std::unique_ptr<juce::TextButton> currentPresetButton;

    std::unique_ptr<DocumentOpener> helpOpener;
    std::unique_ptr<DocumentOpener> homePageOpener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugInEditorHeader)
};
