// The pictures compiled into the plug-in load as what the editor expects.

#include "GuiTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
struct Picture
{
    const char* name;
    int width;
    int height;
};

// Every vector picture the editor parses, with the size its document declares.
const Picture vectorPictures[] = {
    { "undo_svg", 24, 24 },       { "redo_svg", 24, 24 },      { "copyLeft_svg", 24, 24 },
    { "copyRight_svg", 24, 24 },  { "menu_svg", 24, 24 },      { "arrowLeft_svg", 24, 24 },
    { "arrowRight_svg", 24, 24 }, { "lock_svg", 24, 24 },
};

juce::MemoryBlock namedResource (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}
} // namespace

TEST (ThemeResources, everyVectorPictureParsesIntoAVisibleDrawingOfItsDeclaredSize)
{
    for (const auto& picture : vectorPictures)
    {
        SCOPED_TRACE (picture.name);
        const auto bytes = namedResource (picture.name);
        ASSERT_GT (bytes.getSize(), 0u);

        const auto drawable = juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());
        ASSERT_NE (drawable, nullptr);

        const auto bounds = drawable->getDrawableBounds();
        EXPECT_GT (juce::jmax (bounds.getWidth(), bounds.getHeight()), picture.height * 0.5f);
        EXPECT_LE (bounds.getRight(), (float) picture.width + 0.5f);
        EXPECT_LE (bounds.getBottom(), (float) picture.height + 0.5f);
    }
}

TEST (ThemeResources, iconsAreDrawnInPureBlackSoThatIconButtonsCanTintThem)
{
    for (const auto& picture : vectorPictures)
    {
        SCOPED_TRACE (picture.name);
        const auto bytes = namedResource (picture.name);
        auto drawable = juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());
        ASSERT_NE (drawable, nullptr);

        // Tinting replaces black; after it, no black pixel may remain.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colours::red));

        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }

        int red = 0, other = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() < 200)
                    continue;
                (c.getRed() > 200 && c.getGreen() < 40 && c.getBlue() < 40 ? red : other)++;
            }

        EXPECT_GT (red, 48 * 48 / 10) << "the icon covers too little of its box";
        EXPECT_EQ (other, 0);
    }
}

TEST (ThemeResources, aFrameworkAssertionIsSeenByTheTestsEvenInAReleaseBuild)
{
    // The editor tests rely on this to catch colour ids that a theme forgot.
    editortest::ScopedJuceAssertionsExpected expected;
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.findColour (0x7eadbeef);
    EXPECT_EQ (expected.count(), 1);
}
