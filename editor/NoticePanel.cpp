/*
 * Shows a message panel inside its parent component. show sets the text, has layOut size the panel
 * to the wrapped text, and brings it to the front; the OK button calls dismiss, which only hides
 * it. layOut sets the bounds from the parent's width and the text's height, and resized then
 * splits those bounds into a text area and a button row. The panel starts hidden and cannot size
 * itself until it has a parent.
 */
#include "NoticePanel.h"

namespace
{
constexpr int maximumWidth = 520;
constexpr int sideMargin = 16;   // between the panel and the window's edges
constexpr int padding = 12;      // between the panel's edge and its contents
constexpr int buttonWidth = 72;
constexpr int buttonHeight = 24;
constexpr float fontHeight = 14.0f;
constexpr float cornerSize = 4.0f;
} // namespace

NoticePanel::NoticePanel()
    : juce::Component ("noticePanel")
{
    messageText = std::make_unique<juce::TextEditor> ("messageText");
    messageText->setMultiLine (true, true);
    messageText->setReadOnly (true);
    messageText->setCaretVisible (false);
    messageText->setScrollbarsShown (false);
    messageText->setPopupMenuEnabled (true);  // "Copy" for the path
    messageText->setBorder ({});
    messageText->setIndents (0, 0);
    addAndMakeVisible (messageText.get());

    okButton = std::make_unique<juce::TextButton> ("okButton");
    okButton->setButtonText (juce::translate ("OK"));
    okButton->onClick = [this] { dismiss(); };
    addAndMakeVisible (okButton.get());

    // lookAndFeelChanged is called by hand so the text editor has the theme's colours and font
    // before the first show.
    setVisible (false);
    lookAndFeelChanged();
    shadower.setOwner (this);
}

NoticePanel::~NoticePanel() = default;

void NoticePanel::show (const juce::String& message)
{
    messageText->setText (message, false);
    layOut();
    setVisible (true);
    toFront (false);
}

juce::String NoticePanel::getMessage() const
{
    return isVisible() ? messageText->getText() : juce::String();
}

void NoticePanel::dismiss()
{
    setVisible (false);
}

void NoticePanel::lookAndFeelChanged()
{
    // The text sits on the panel's own background, in the theme's alert colours.
    const auto text = findColour (juce::AlertWindow::textColourId);
    messageText->setColour (juce::TextEditor::textColourId, text);
    messageText->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    messageText->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    messageText->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    messageText->setFont (juce::Font (fontHeight));
    // setColour and setFont only style text added later, so the text already shown is restyled as
    // well.
    messageText->applyColourToAllText (text);
    messageText->applyFontToAllText (juce::Font (fontHeight));
    repaint();
}

void NoticePanel::layOut()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // In a 400-pixel parent the panel is min (520, 400 - 32) = 368 wide and its text 368 - 24 =
    // 344. jmax keeps the text width at least 1 in a very narrow parent.
    const int width = juce::jmin (maximumWidth, parent->getWidth() - 2 * sideMargin);
    const int textWidth = juce::jmax (1, width - 2 * padding);

    // The text's height at this width: the editor wraps it as it will show it.
    messageText->setSize (textWidth, 10000);
    const int textHeight = messageText->getTextHeight();
    // Matches the cuts resized makes: top padding, text, half a padding, button row, bottom
    // padding. With 40 pixels of text the height is 12 + 40 + 6 + 24 + 12 = 94.
    const int height = padding + textHeight + padding / 2 + buttonHeight + padding;

    // Centred horizontally at the fixed top offset. A size change here runs resized, which places
    // the children.
    setBounds ((parent->getWidth() - width) / 2, top, width, height);
}

void NoticePanel::resized()
{
    auto area = getLocalBounds().reduced (padding);
    auto buttonRow = area.removeFromBottom (buttonHeight);
    okButton->setBounds (buttonRow.removeFromRight (buttonWidth));
    area.removeFromBottom (padding / 2);
    messageText->setBounds (area);
}

void NoticePanel::parentSizeChanged()
{
    // Re-running layOut makes the width and the wrapped height follow changes to the window's
    // size.
    layOut();
}

void NoticePanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (area.reduced (0.5f), cornerSize, 1.0f);
}
