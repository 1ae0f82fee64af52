// The icon button draws the theme's face and its icon inset, centred and
// tinted to its text colour for its toggle state.

#include "GuiTestSupport.h"

#include "DarkTheme.h"
#include "IconButton.h"

#include <gtest/gtest.h>

namespace
{
/** A black square icon of the given proportions, as the embedded drawings are. */
std::unique_ptr<juce::Drawable> squareIcon (float width = 10.0f, float height = 10.0f)
{
    // The rectangle starts at the origin, so the drawable's bounds are exactly width by height,
    // and only their proportions matter once the icon is scaled.
    juce::Path shape;
    shape.addRectangle (0.0f, 0.0f, width, height);
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (shape);
    icon->setFill (juce::Colours::black);
    return icon;
}

/** Bounds of the pixels of one colour in an image. */
juce::Rectangle<int> boundsOf (const juce::Image& image, juce::Colour colour)
{
    // Only exact colour matches count, so blended edge pixels are left out. An image with no
    // matching pixel gives an empty rectangle.
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == colour)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

// Each test gets a fresh dark theme and an icon button that uses it.
class IconButtonTest : public ::testing::Test
{
protected:
    IconButtonTest()
    {
        // Opaque faces and distinct tints so the icon's pixels are easy to find.
        button.setLookAndFeel (&theme);
        // The face is white both off and on, and the icon is tinted red when off and blue when on.
        // An icon pixel is therefore red or blue, while the face never is.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    }
    ~IconButtonTest() override { button.setLookAndFeel (nullptr); }

    // Declared before the button, so the theme is built first and destroyed last.
    DarkTheme theme;
    IconButton button { "lockLevelsButton", "Lock" };
};
} // namespace

TEST_F (IconButtonTest, isATextButtonWithItsNameAndTooltipAndNoIcon)
{
    EXPECT_EQ (button.getName(), "lockLevelsButton");
    EXPECT_EQ (button.getTooltip(), "Lock");
    EXPECT_EQ (button.getIcon(), nullptr);
}

TEST_F (IconButtonTest, theIconIsInsetBy27PercentOfTheHeightAndCentredWithItsProportions)
{
    struct Case
    {
        int width, height, inset;
        float iconWidth, iconHeight;
        juce::Rectangle<int> drawn;
    };
    // Each row gives a button size, the expected inset, the icon proportions and the bounds of the
    // red pixels. At 40 x 40 the inset of 11 leaves 18 x 18, so a 36:16 icon scaled to width 18 is
    // 8 high and starts at y = 11 + (18 - 8) / 2 = 16. At 64 x 24 the 12 x 12 icon is centred in a
    // width of 52, starting at x = 6 + 20 = 26.
    const Case cases[] = {
        { 24, 24, 6, 10, 10, { 6, 6, 12, 12 } },   // 24 x 0.27 = 6.48
        { 64, 24, 6, 10, 10, { 26, 6, 12, 12 } },  // wide: centred horizontally
        { 40, 40, 11, 36, 16, { 11, 16, 18, 8 } }, // 10.8 -> 11; a wide icon is centred vertically
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        button.setIcon (squareIcon (c.iconWidth, c.iconHeight));
        button.setSize (c.width, c.height);
        // 27 percent of the height is rounded: 24 gives 6.48, which becomes 6, and 40 gives 10.8,
        // which becomes 11.
        EXPECT_EQ (button.getIconInset(), c.inset);

        const auto drawn = boundsOf (editortest::paintToImage (button), juce::Colours::red);
        EXPECT_EQ (drawn, c.drawn);
    }
}

TEST_F (IconButtonTest, theIconTakesTheTextColourOfTheCurrentToggleStateEachTimeItPaints)
{
    button.setIcon (squareIcon());
    button.setSize (24, 24);

    // Each call repaints the whole button, so the pixel shows the tint chosen during that paint.
    // Pixel (12, 12) lies inside the 12 x 12 icon drawn at (6, 6).
    const auto centreOf = [this] { return editortest::paintToImage (button).getPixelAt (12, 12); };

    EXPECT_EQ (centreOf(), juce::Colours::red);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (centreOf(), juce::Colours::blue);
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (centreOf(), juce::Colours::red) << "the icon follows the state back";
}

TEST_F (IconButtonTest, withoutAnIconOnlyTheFaceIsDrawnAndSettingNoneDeletesTheIcon)
{
    button.setSize (24, 24);
    EXPECT_TRUE (boundsOf (editortest::paintToImage (button), juce::Colours::red).isEmpty());

    auto icon = squareIcon();
    // The SafePointer becomes null when the drawable is deleted, which shows whether the button
    // freed the icon it owned.
    juce::Component::SafePointer<juce::Drawable> watch (icon.get());
    // The raw-pointer overload takes ownership, hence the release.
    button.setIcon (icon.release());
    EXPECT_FALSE (boundsOf (editortest::paintToImage (button), juce::Colours::red).isEmpty());

    button.setIcon (nullptr);
    EXPECT_EQ (watch.getComponent(), nullptr) << "the old icon was deleted";
    EXPECT_TRUE (boundsOf (editortest::paintToImage (button), juce::Colours::red).isEmpty());
}

TEST_F (IconButtonTest, settingTheIconItAlreadyHoldsKeepsIt)
{
    auto* icon = squareIcon().release();
    juce::Component::SafePointer<juce::Drawable> watch (icon);
    // Passing the held pointer a second time must not delete it, so the watch stays non-null.
    button.setIcon (icon);
    button.setIcon (icon);

    EXPECT_EQ (watch.getComponent(), icon);
    EXPECT_EQ (button.getIcon(), icon);

    // The unique_ptr overload replaces the icon and deletes the previous one.
    button.setIcon (squareIcon());
    EXPECT_EQ (watch.getComponent(), nullptr) << "replaced: deleted";
}
