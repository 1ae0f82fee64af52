// The pictures compiled into the plug-in load as what the editor expects.

#include "GuiTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
// A resource name with the width and height its document declares. The checks below allow half a
// pixel beyond that size.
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
    { "arrowRight_svg", 24, 24 }, { "lock_svg", 24, 24 },     { "headerWaves_svg", 400, 60 },
    { "logoWaves_svg", 400, 80 },
};

// The eight 24 x 24 icons from vectorPictures, without the two wave pictures.
const char* const icons[] = { "undo_svg",      "redo_svg",       "copyLeft_svg", "copyRight_svg",
                              "menu_svg",      "arrowLeft_svg",  "arrowRight_svg", "lock_svg" };

// Copies the resource into a MemoryBlock the caller owns. An unknown name gives an empty block, so
// a caller's size or validity check fails instead of reading through a null pointer.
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
        // The larger side must exceed half the declared height; for example, more than 12 for a 24
        // x 24 icon and more than 30 for the 400 x 60 header waves.
        EXPECT_GT (juce::jmax (bounds.getWidth(), bounds.getHeight()), picture.height * 0.5f);
        EXPECT_LE (bounds.getRight(), (float) picture.width + 0.5f);
        EXPECT_LE (bounds.getBottom(), (float) picture.height + 0.5f);
    }
}

TEST (ThemeResources, iconsAreDrawnInPureBlackSoThatIconButtonsCanTintThem)
{
    for (const auto* name : icons)
    {
        SCOPED_TRACE (name);
        const auto bytes = namedResource (name);
        auto drawable = juce::Drawable::createFromImageData (bytes.getData(), bytes.getSize());
        ASSERT_NE (drawable, nullptr);

        // Tinting replaces black; after it, no black pixel may remain.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colours::red));

        // The icon is drawn centred in a 48 x 48 cleared image. Pixels with alpha under 200, such
        // as antialiased edges, are skipped. Each remaining pixel is either red (red over 200,
        // green and blue under 40) or other. More than 230 red pixels (a tenth of 2304) and no
        // other pixels are required.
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
    // The scoped object counts framework assertions. Exactly one must come from looking up a
    // colour id this fresh look and feel is not expected to have.
    juce::LookAndFeel_V4 lookAndFeel;
    lookAndFeel.findColour (0x7eadbeef);
    EXPECT_EQ (expected.count(), 1);
}

TEST (ThemeResources, theSteelTileIsA350PixelSquareThatRepeatsWithoutVisibleSeams)
{
    const auto bytes = namedResource ("steel_jpg");
    const auto tile = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (tile.isValid());
    ASSERT_EQ (tile.getWidth(), 350);
    ASSERT_EQ (tile.getHeight(), 350);

    // Mean absolute step between neighbouring columns (rows): across the tile's
    // wrap-around edge it must be no larger than inside the tile.
    const auto step = [&tile] (bool columns, int a, int b)
    {
        // Averages the absolute brightness difference between column a and column b, or between
        // row a and row b, over all 350 pixels.
        double sum = 0.0;
        for (int i = 0; i < 350; ++i)
        {
            const auto p = columns ? tile.getPixelAt (a, i) : tile.getPixelAt (i, a);
            const auto q = columns ? tile.getPixelAt (b, i) : tile.getPixelAt (i, b);
            sum += std::abs (p.getBrightness() - q.getBrightness());
        }
        return sum / 350.0;
    };

    // Compared with the steps across the JPEG's 8-pixel block edges inside the tile.
    for (const auto columns : { true, false })
    {
        double inside = 0.0;
        // Block edges at 7 to 8, 15 to 16 and so on up to 335 to 336 give 42 pairs, hence the
        // division by 42.
        for (int i = 7; i < 343; i += 8)
            inside += step (columns, i, i + 1);
        inside /= 42.0;

        // The seam from the last column (or row), 349, to the first, 0, must be under 1.5 times
        // the average step at a block edge.
        EXPECT_LT (step (columns, 349, 0), inside * 1.5) << (columns ? "left and right edges" : "top and bottom edges");
    }

    // A light, low-contrast metal: the header and labels stay readable on it.
    double mean = 0.0;
    // Every fifth pixel in each direction gives 70 x 70 = 4900 samples. Their mean brightness must
    // lie between 0.6 and 0.8.
    for (int y = 0; y < 350; y += 5)
        for (int x = 0; x < 350; x += 5)
            mean += tile.getPixelAt (x, y).getBrightness();
    mean /= 70.0 * 70.0;
    EXPECT_GT (mean, 0.6);
    EXPECT_LT (mean, 0.8);
}

TEST (ThemeResources, theMakersLogoIsATransparentPictureOfTheHeadersLogoProportions)
{
    const auto bytes = namedResource ("zarnDigitalLogo_png");
    const auto logo = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (logo.isValid());

    // The width-to-height ratio must be within 0.05 of 83 / 42 (about 1.98) and the height at
    // least 42. Both the top-left and the bottom-right corners must be fully transparent.
    EXPECT_NEAR ((double) logo.getWidth() / logo.getHeight(), 83.0 / 42.0, 0.05);
    EXPECT_GE (logo.getHeight(), 42) << "sharp at the header's size";
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (logo.getPixelAt (logo.getWidth() - 1, logo.getHeight() - 1).getAlpha(), 0);
}
