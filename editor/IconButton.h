#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A push button that shows a vector icon in place of its text.

    It is a juce::TextButton (colours, tooltip, toggle and click behaviour are
    the text button's); only its painting differs: the installed theme draws the
    face, then the icon is drawn inset by 27 % of the height, centred with its
    proportions kept, its black parts tinted to the button's text colour for its
    toggle state (juce::TextButton::textColourOnId / textColourOffId).

    Message thread only.
*/
class IconButton : public juce::TextButton
{
public:
    IconButton (const juce::String& buttonName, const juce::String& toolTip);
    ~IconButton() override;

    /** Takes ownership of newIcon (may be null) and shows it; the previous icon
        is deleted unless it is the same object. Repaints. */
    void setIcon (juce::Drawable* newIcon);
    void setIcon (std::unique_ptr<juce::Drawable> newIcon) { setIcon (newIcon.release()); }

    /** The icon as given (untinted), or null. */
    juce::Drawable* getIcon() const noexcept { return icon.get(); }

    /** Inset of the icon from each edge: 27 % of the button's height, rounded. */
    int getIconInset() const noexcept { return juce::roundToInt (0.27f * (float) getHeight()); }

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    std::unique_ptr<juce::Drawable> icon;

    // The icon with its black parts replaced by tintColour, rebuilt when the
    // wanted colour changes, so that the icon follows the toggle state.
    std::unique_ptr<juce::Drawable> tintedIcon;
    juce::Colour tintColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
