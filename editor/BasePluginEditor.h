#pragma once

// The product-independent editor window base.
//
// It owns the installed visual theme (kept under "ThemeId" in the processor's
// settings file), a tooltip window and a panel for messages to the user
// (NoticePanel), builds the preset menu from the processor's preset tree and
// shows it, imports and exports user preset files through file dialogs, and
// answers the AAX host which parameter a control belongs to. Product editors derive from it and re-read their controls in
// updateParameterControls.
//
// Message thread only.

#include "BasePlugInProcessor.h"
#include "BaseTheme.h"
#include "NoticePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BasePluginEditor : public juce::AudioProcessorEditor
{
public:
    enum ThemeId
    {
        darkTheme = 0,   // "Simplistic dark"
        steelTheme = 1   // "Brushed steel"
    };

    enum PresetMenuIds
    {
        savePresetMenuId = 0x2010,
        loadPresetMenuId = 0x2011,
        unreadablePresetMenuId = 0x2012,  // a greyed entry for a file that is not a preset
        firstPresetMenuId = 0x2100  // + the preset's program number
    };

    explicit BasePluginEditor (BasePlugInProcessor* processor);
    ~BasePluginEditor() override;

    /** Re-reads every engine parameter into the controls; nothing here. */
    virtual void updateParameterControls();

    /** Installs the steel theme for 1 and the dark theme for any other value, and
        stores the value as given under "ThemeId". */
    virtual void setTheme (ThemeId id);
    ThemeId getTheme() const noexcept { return (ThemeId) themeId; }

    /** The installed theme (never null). */
    BaseTheme* getThemeObject() const noexcept { return theme.get(); }

    /** Rescans the preset folders and rebuilds the preset menu. */
    void updatePresetMenu();

    /** Opens the preset menu asynchronously, attached to target. */
    void showPresetMenu (juce::Component* target);

    /** The preset menu's result handler; a null editor (closed meanwhile) is ignored. */
    static void plugInMenuCallback (int result, BasePluginEditor* editor);

    /** Selects a program as the user's choice in the window (the header's arrows, the
        preset menu): one undo step, when it changed the settings. */
    void selectProgram (int index);

    /** Imports or exports one preset file; an empty path asks the user with a file
        dialog. An import is one undo step, when it changed the settings; a file that
        cannot be imported changes nothing, and the window says why (showNotice). */
    void loadPresetFile (const juce::String& path);
    void savePresetFile (const juce::String& path);

    /** Adds the folders (as submenus) and presets below node to menu. */
    void loadPresetEntries (juce::PopupMenu& menu, const juce::ValueTree& node);

    /** Tells the user something in the window (a request that could not be done):
        a panel below the header bar, until the user closes it. */
    void showNotice (const juce::String& message);

    /** The panel of showNotice (never null). */
    NoticePanel& getNoticePanel() const noexcept { return *noticePanel; }

    /** The public parameter index of a ParameterSlider, -1 for any other component. */
    int getControlParameterIndex (juce::Component& component) override;

    /** The menu as built by the last updatePresetMenu (for tests). */
    const juce::PopupMenu& getPresetMenu() const noexcept { return presetMenu; }

protected:
    /** The current settings as one settings record. */
    juce::MemoryBlock getCurrentSettings() const;

    /** Runs a change of many settings that the user asked for in the window (a program,
        a preset file) as one undo step: the settings from before it become the newest
        undo step when it changed them. */
    void changeAsOneUndoStep (const std::function<void()>& change);

    BasePlugInProcessor* processor;
    std::unique_ptr<BaseTheme> theme;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::PopupMenu presetMenu;
    int themeId = darkTheme;

private:
    void exportPresetFile (const juce::File& file);

    // The theme replaced by the last setTheme: menus built before the switch may still
    // refer to it, so it lives until the next switch or the end of the editor.
    std::unique_ptr<BaseTheme> retiredTheme;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<NoticePanel> noticePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasePluginEditor)
};
