/*
 * Loads the two bundled font files into typefaces and makes this object the default look-and-feel
 * for as long as it exists. The default sans-serif font is answered from those faces.
 */
#include "EmbeddedTypeface.h"

#include "BinaryData.h"

EmbeddedTypeface::EmbeddedTypeface()
    : plain (juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf, (size_t) BinaryData::DejaVuSans_ttfSize)),
      bold (juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSansBold_ttf,
                                                     (size_t) BinaryData::DejaVuSansBold_ttfSize))
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    juce::Typeface::clearTypefaceCache();  // faces resolved before now were the system's
}

EmbeddedTypeface::~EmbeddedTypeface()
{
    // The default is reset only while it is still this object, so any look-and-feel installed
    // later stays in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr EmbeddedTypeface::getTypefaceForFont (const juce::Font& font)
{
    // If either face failed to load, every font goes through the framework's normal lookup.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName() && plain != nullptr && bold != nullptr)
        return font.isBold() ? bold : plain;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}
