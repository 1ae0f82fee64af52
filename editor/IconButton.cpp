/*
 * Paints the text button's themed face and then its icon in place of the text, with the icon
 * tinted to the colour for the current toggle state. setIcon drops the cached tinted copy, and
 * paintButton rebuilds it when it is next needed.
 */
#include "IconButton.h"

IconButton::IconButton (const juce::String& buttonName, const juce::String& toolTip)
    : juce::TextButton (buttonName, toolTip)
{
}

IconButton::~IconButton() = default;

void IconButton::setIcon (juce::Drawable* newIcon)
{
    if (newIcon != icon.get())
    {
        icon.reset (newIcon);
        tintedIcon.reset();
    }

    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const auto on = getToggleState();

    getLookAndFeel().drawButtonBackground (g, *this, findColour (on ? buttonOnColourId : buttonColourId),
                                           isMouseOverButton, isButtonDown);

    if (icon == nullptr)
        return;

    const auto wanted = findColour (on ? textColourOnId : textColourOffId);

    // The tinted copy is rebuilt only when it is missing or the wanted colour differs, for example
    // when a toggle switches from textColourOffId to textColourOnId. Ordinary repaints reuse the
    // cached copy.
    if (tintedIcon == nullptr || wanted != tintColour)
    {
        tintedIcon = icon->createCopy();
        tintedIcon->replaceColour (juce::Colours::black, wanted);
        tintColour = wanted;
    }

    const auto m = (float) getIconInset();
    const juce::Rectangle<float> area (m, m, (float) getWidth() - 2.0f * m, (float) getHeight() - 2.0f * m);

    if (! area.isEmpty())
        tintedIcon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}
