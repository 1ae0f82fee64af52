#include "AboutDialog.h"

#include "BinaryData.h"

#include <cmath>

#ifndef JucePlugin_VersionString
 #define JucePlugin_VersionString "1.6.2"
#endif

namespace
{
std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text, const juce::Font& font,
                                        juce::Justification justification)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setEditable (false, false, false);
    label->setFont (font);
    label->setJustificationType (justification);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}
} // namespace

AboutDialog::AboutDialog()
{
    using namespace juce;

    okButton = std::make_unique<TextButton> ("okButton");
    okButton->setButtonText (translate ("OK"));
    okButton->addListener (this);
    okButton->setColour (TextButton::buttonColourId, Colour (0xffffda73));
    okButton->setColour (TextButton::buttonOnColourId, Colour (0xffffda73));

    versionLabel = makeLabel ("versionLabel", translate ("#VERSION"), Font (15.0f), Justification::centredLeft);
    copyrightLabel = makeLabel ("copyrightLabel",
                                String::fromUTF8 ("Copyright \xc2\xa9 2026 Zarn Digital.\nAll rights reserved."),
                                Font (14.0f), Justification::topLeft);
    // The names in the typeface the themes embed, not in a face named after one
    // platform's fonts: looked up elsewhere, that face fell back to one that drew
    // the title without bold and cut off its descenders.
    companyLabel = makeLabel ("zarnLabel", translate ("Zarn Digital"), Font (26.0f, Font::bold), Justification::bottomLeft);
    nameLabel = makeLabel ("zarnLabel", translate ("#NAME"), Font (nameFontHeight, Font::plain), Justification::centredLeft);

    for (auto* child : std::initializer_list<Component*> { okButton.get(), versionLabel.get(), copyrightLabel.get(),
                                                           companyLabel.get(), nameLabel.get() })
        addAndMakeVisible (child);

    setSize (400, 240);

    theme = std::make_unique<SteelTheme>();
    setLookAndFeel (theme.get());

    int size = 0;
    if (const auto* svg = BinaryData::getNamedResource ("logoWaves_svg", size); svg != nullptr && size > 0)
        logo = Drawable::createFromImageData (svg, (size_t) size);

    versionLabel->setText (translate ("Version") + " " + JucePlugin_VersionString, dontSendNotification);
    fitNameToItsLabel();
}

AboutDialog::~AboutDialog()
{
    // The theme must outlive every component that uses it.
    setLookAndFeel (nullptr);

    okButton.reset();
    versionLabel.reset();
    copyrightLabel.reset();
    companyLabel.reset();
    nameLabel.reset();
    logo.reset();
    theme.reset();
}

void AboutDialog::setPlugInName (const juce::String& name)
{
    nameLabel->setText (name, juce::dontSendNotification);
    fitNameToItsLabel();
}

void AboutDialog::fitNameToItsLabel()
{
    // The name at its full height when it fits the label's width, else at the
    // whole-pixel height at which it does, rather than squeezed sideways.
    juce::Font font (nameFontHeight, juce::Font::plain);
    const auto room = (float) nameLabel->getBorderSize().subtractedFrom (juce::Rectangle<int> (0, 0, nameLabelWidth, 1)).getWidth();
    const auto width = font.getStringWidthFloat (nameLabel->getText());

    if (width > room)
        font.setHeight (juce::jmax (8.0f, std::floor (nameFontHeight * room / width)));

    nameLabel->setFont (font);
}

void AboutDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    if (logo != nullptr)
        logo->drawWithin (g, { 48.0f, 20.0f, 352.0f, 100.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

void AboutDialog::resized()
{
    // Fixed places, whatever the panel's size.
    okButton->setBounds (288, 200, 94, 24);
    versionLabel->setBounds (16, 112, 368, 24);
    copyrightLabel->setBounds (16, 192, 256, 40);
    companyLabel->setBounds (16, 32, 368, 32);
    nameLabel->setBounds (13, 64, nameLabelWidth, 48);
}

void AboutDialog::buttonClicked (juce::Button* button)
{
    if (button == okButton.get())
        if (auto* window = getParentComponent())
            window->setVisible (false);
}
