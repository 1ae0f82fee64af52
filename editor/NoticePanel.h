#pragma once

// A message to the user inside the plug-in window (a request that could not be
// done, such as showing the manual without a web browser): a panel across the
// top of the window, below the header bar, with the text and an "OK" button
// that closes it. The text can be selected and copied (a path to open by hand).
// Its colours are the theme's alert colours.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NoticePanel : public juce::Component
{
public:
    NoticePanel();
    ~NoticePanel() override;

    /** Shows the message (lines separated by "\n") in front of the other controls,
        sized to it, replacing any message shown before. */
    void show (const juce::String& message);

    /** The message shown, empty when the panel is closed. */
    juce::String getMessage() const;

    /** Closes the panel. */
    void dismiss();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override;
    void lookAndFeelChanged() override;

    /** Where the panel's top sits in its parent: just below the header bar. */
    static constexpr int top = 44;

private:
    void layOut();

    std::unique_ptr<juce::TextEditor> messageText;
    std::unique_ptr<juce::TextButton> okButton;
    juce::DropShadower shadower { juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 10, { 0, 3 }) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticePanel)
};
