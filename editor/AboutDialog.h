#pragma once

#include "SteelTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    Content of the about box: a fixed 400 x 240 white panel with the wave logo,
    the maker's name, the plug-in's name, the version, the copyright notice and
    an OK button that hides the window holding the panel. It always uses a
    brushed-steel theme of its own, whatever the editor shows.

    Message thread only.
*/
class AboutDialog : public juce::Component,
                    public juce::Button::Listener
{
public:
    AboutDialog();
    ~AboutDialog() override;

    /** Shows the plug-in's name (no change notification), 48 pixels high or as
        high as the panel's width allows. */
    void setPlugInName (const juce::String& name);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    /** Sets the plug-in's name as large as its label holds it, up to its full height. */
    void fitNameToItsLabel();

    static constexpr float nameFontHeight = 48.0f;
    static constexpr int nameLabelWidth = 371;

    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<SteelTheme> theme;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::Label> companyLabel;
    std::unique_ptr<juce::Label> nameLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
