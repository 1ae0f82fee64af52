// Every control the editor uses paints in both themes, in every state and at
// degenerate sizes, without a framework assertion (the test program fails any
// test during which one is reported); and the themes' own drawings look as
// designed.

#include "GuiTestSupport.h"

#include "BinaryData.h"
#include "DarkTheme.h"
#include "IconButton.h"
#include "SteelTheme.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using ThemeFactory = std::function<std::unique_ptr<BaseTheme>()>;

// ThemeCase pairs a printable name, used by themeName as the test-name suffix, with a factory, so
// each parameterised test builds its own theme instead of sharing one.
struct ThemeCase
{
    const char* name;
    ThemeFactory make;
};

// Each entry here makes every ThemePainting test run once more, against a fresh theme from its
// factory.
const ThemeCase themeCases[] = {
    { "dark", [] { return std::unique_ptr<BaseTheme> (new DarkTheme()); } },
    { "steel", [] { return std::unique_ptr<BaseTheme> (new SteelTheme()); } },
};

// Names the instantiated tests by theme, such as BothThemes/ThemePainting.x/dark, instead of by
// index. Googletest accepts only letters, digits and underscores in these names.
std::string themeName (const ::testing::TestParamInfo<ThemeCase>& info) { return info.param.name; }

/** A parent window with the theme installed, holding the controls under test. */
class ThemedWindow
{
public:
    // Controls added to this window take the theme from it as their parent. The 800 x 600 size is
    // larger than any size the tests use for a control.
    explicit ThemedWindow (BaseTheme& theme) { window.setLookAndFeel (&theme); window.setSize (800, 600); }
    ~ThemedWindow()
    {
        // Detaches any control still attached, then clears the window's pointer to the theme, so
        // the window no longer refers to either when it is destroyed.
        window.removeAllChildren();
        window.setLookAndFeel (nullptr);
    }

    /** Adds a control at the given size and paints it (with its children). */
    juce::Image paint (juce::Component& control, int width, int height)
    {
        // Attaching before setBounds means the control already has the window's theme when it is
        // laid out and painted.
        window.addAndMakeVisible (control);
        control.setBounds (0, 0, width, height);
        // Zero-width or zero-height controls are still laid out, which exercises layout code at
        // degenerate sizes, but they are not painted and give a null image.
        auto image = width > 0 && height > 0 ? editortest::paintToImage (control) : juce::Image();
        // The control is a local of the caller. Detaching it here means it is not left as a child
        // when it goes out of scope, and the same window can host the next control.
        window.removeChildComponent (&control);
        return image;
    }

private:
    // This component is never painted itself; it only supplies a parent and the theme.
    juce::Component window;
};

/** Counts the distinct colours of an image: a blank image has one. */
int distinctColours (const juce::Image& image)
{
    // Collects the ARGB value of every pixel in a set. A null image has no pixels and gives 0.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// Returns true when every pixel is fully transparent; a null image also counts as blank. The tests
// draw into images created cleared, so a drawing that puts nothing down leaves the image blank.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Sizes run from wide and tall down to 3 x 3, 1 x 1 and 0 x 0; only the width and height are used.
// Only 200 x 40 and 40 x 200 reach the width of 40 at which tests expect visible output.
const juce::Rectangle<int> sizes[] = { { 0, 0, 200, 40 }, { 0, 0, 40, 200 }, { 0, 0, 10, 100 }, { 0, 0, 3, 3 },
                                       { 0, 0, 1, 1 },    { 0, 0, 0, 0 } };

// The theme member is declared before the window, so it is built first and destroyed last; the
// window refers to it throughout.
class ThemePainting : public ::testing::TestWithParam<ThemeCase>
{
protected:
    std::unique_ptr<BaseTheme> theme = GetParam().make();
    ThemedWindow window { *theme };
};
} // namespace

TEST_P (ThemePainting, buttonsInEveryStateAndSizePaintWithoutAssertion)
{
    // Variant 0 is plain, 1 is toggled on, 2 is connected left and right, and 3 is connected on
    // top and disabled. Each variant is crossed with every size.
    for (int variant = 0; variant < 4; ++variant)
        for (const auto& size : sizes)
        {
            // A new button for each iteration, so no toggle, edge or enabled state carries over
            // from the previous case.
            juce::TextButton button ("button");
            button.setButtonText ("Reset");
            button.setClickingTogglesState (true);
            button.setToggleState (variant == 1, juce::dontSendNotification);
            button.setConnectedEdges (variant == 2 ? juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                                   : variant == 3 ? juce::Button::ConnectedOnTop : 0);
            button.setEnabled (variant != 3);
            const auto image = window.paint (button, size.getWidth(), size.getHeight());

            // At a width of 40 or more, at least three colours must appear, i.e. more than a
            // background and one flat fill. Smaller sizes only have to paint without an assertion.
            if (size.getWidth() >= 40)
            {
                EXPECT_GT (distinctColours (image), 2) << "variant " << variant;
            }
        }
}

TEST_P (ThemePainting, buttonFacesPaintInEveryMouseStateWithoutAssertion)
{
    // Painted once at 1 x 1 so that the button has been attached and laid out with the theme. The
    // loop below then calls the theme's drawing method directly.
    juce::TextButton button ("button");
    window.paint (button, 1, 1);

    // Bit 1 is highlighted, 2 is down, 4 connects all four edges (15 sets every connected-edge
    // flag) and 8 disables the button; all 16 combinations are tried.
    for (int flags = 0; flags < 16; ++flags)
    {
        button.setEnabled ((flags & 8) == 0);
        button.setConnectedEdges ((flags & 4) != 0 ? 15 : 0);
        // A cleared image, so isBlank shows whether the face drew anything at all.
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        juce::Graphics g (image);
        // The button is given the same 60 x 24 as the image it is drawn into.
        button.setSize (60, 24);
        theme->drawButtonBackground (g, button, juce::Colours::white, (flags & 1) != 0, (flags & 2) != 0);
        EXPECT_FALSE (isBlank (image)) << "flags " << flags;
    }
}

TEST_P (ThemePainting, toggleButtonsPlainRadioTickedAndDisabledPaintWithoutAssertion)
{
    // Bit 1 ticks the box, bit 2 puts the toggle in radio group 1 and bit 4 disables it. Each
    // variant is painted at width 160 and heights 0, 1, 12, 24 and 40.
    for (int variant = 0; variant < 8; ++variant)
        for (const auto height : { 0, 1, 12, 24, 40 })
        {
            juce::ToggleButton toggle ("toggle");
            toggle.setButtonText ("Flat early reflections");
            toggle.setToggleState ((variant & 1) != 0, juce::dontSendNotification);
            toggle.setRadioGroupId ((variant & 2) != 0 ? 1 : 0);
            toggle.setEnabled ((variant & 4) == 0);
            const auto image = window.paint (toggle, 160, height);

            // From a height of 12, the tick box and the text must add at least a third colour to
            // the image.
            if (height >= 12)
            {
                EXPECT_GT (distinctColours (image), 2) << "variant " << variant << " height " << height;
            }
        }
}

TEST_P (ThemePainting, tickBoxesPaintInEveryMouseStateWithoutAssertion)
{
    // Attached once through the window before its tick box is drawn directly through the theme.
    juce::ToggleButton toggle ("toggle");
    window.paint (toggle, 1, 1);

    // Bit 1 is over, 2 is down, 4 is ticked and 8 puts the toggle in radio group 2; enabled is
    // always passed as true.
    for (int flags = 0; flags < 16; ++flags)
    {
        toggle.setRadioGroupId ((flags & 8) != 0 ? 2 : 0);
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);
        // The 16 x 16 box at (2, 2) leaves a 2-pixel margin inside the 20 x 20 image.
        theme->drawTickBox (g, toggle, 2.0f, 2.0f, 16.0f, 16.0f, (flags & 4) != 0, true, (flags & 1) != 0,
                            (flags & 2) != 0);
        EXPECT_FALSE (isBlank (image)) << "flags " << flags;
    }
}

TEST_P (ThemePainting, slidersOfEveryStyleValueAndSizePaintWithoutAssertion)
{
    using Style = juce::Slider::SliderStyle;
    const Style styles[] = { Style::LinearHorizontal,     Style::LinearVertical,      Style::LinearBar,
                             Style::LinearBarVertical,    Style::Rotary,              Style::RotaryHorizontalVerticalDrag,
                             Style::TwoValueHorizontal,   Style::TwoValueVertical,    Style::ThreeValueHorizontal,
                             Style::ThreeValueVertical,   Style::IncDecButtons };

    // Eleven styles, three values, two enabled states and six sizes give 396 sliders.
    for (const auto style : styles)
        for (const auto value : { 0.0, 0.3, 1.0 })
            for (const auto enabled : { true, false })
                for (const auto& size : sizes)
                {
                    juce::Slider slider (style, juce::Slider::TextBoxBelow);
                    slider.setRange (0.0, 1.0);
                    if (style == Style::TwoValueHorizontal || style == Style::TwoValueVertical
                        || style == Style::ThreeValueHorizontal || style == Style::ThreeValueVertical)
                    {
                        // The two thumbs stay 0.5 apart: value 0 gives 0 to 0.5, 0.3 gives 0.15 to
                        // 0.65, and 1.0 gives 0.5 to 1.0.
                        slider.setMinAndMaxValues (value * 0.5, 0.5 + value * 0.5, juce::dontSendNotification);
                    }
                    // Two-value styles take no middle value. For three-value styles the value
                    // falls inside the range just set; for example, 0.3 lies between 0.15 and
                    // 0.65.
                    if (style != Style::TwoValueHorizontal && style != Style::TwoValueVertical)
                        slider.setValue (value, juce::dontSendNotification);

                    slider.setEnabled (enabled);
                    const auto image = window.paint (slider, size.getWidth(), size.getHeight());

                    if (size.getWidth() >= 40)
                    {
                        EXPECT_GT (distinctColours (image), 2) << "style " << (int) style;
                    }
                }
}

TEST_P (ThemePainting, otherFrameworkControlsOfTheEditorPaintWithoutAssertion)
{
    // Each of these controls is painted once at a fixed size, and the images are discarded: only
    // painting without an assertion is checked.
    juce::ComboBox combo ("combo");
    combo.addItemList ({ "Factory", "User" }, 1);
    combo.setSelectedId (1);
    window.paint (combo, 200, 24);

    juce::Label label ("label", "Reverb time");
    window.paint (label, 120, 20);

    juce::TextEditor editor ("editor");
    editor.setText ("1.25 s");
    window.paint (editor, 120, 24);

    // The group is painted at twice each size, so 0 x 0 stays 0 x 0 and 1 x 1 becomes 2 x 2. The
    // toolbar turns vertical for the taller shapes, 40 x 200 and 10 x 100.
    for (const auto& size : sizes)
    {
        juce::GroupComponent group ("group", "Early reflections");
        window.paint (group, size.getWidth() * 2, size.getHeight() * 2);

        juce::Toolbar toolbar;
        toolbar.setVertical (size.getHeight() > size.getWidth());
        window.paint (toolbar, size.getWidth(), size.getHeight());

        juce::MenuBarComponent menuBar;
        window.paint (menuBar, size.getWidth(), size.getHeight());
    }

    juce::PopupMenu menu;
    menu.addItem (1, "Simplistic dark", true, true);
    menu.addItem (2, "Brushed steel");
    menu.setLookAndFeel (theme.get());
}

TEST_P (ThemePainting, windowBackgroundAndHeaderPaintAtAnySizeWithoutAssertion)
{
    // The theme receives the raw sizes, including 0 and 1, while the image is clamped to at least
    // 1 x 1 with jmax, since an image needs a positive size.
    for (const auto width : { 0, 1, 96, 120, 200, 780, 1200 })
        for (const auto height : { 0, 1, 40, 400 })
        {
            juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
            juce::Graphics g (image);
            theme->paintBackground (g, width, height);
            // The header is drawn both with a title and with an empty one.
            theme->paintHeaderBackground (g, width, height, "Solvarent Surround");
            theme->paintHeaderBackground (g, width, height, "");
        }
}

TEST_P (ThemePainting, iconButtonsPaintTheirFaceAndIconWithoutAssertion)
{
    for (const auto& size : sizes)
    {
        // Each size gets a new button and a newly parsed icon.
        IconButton button ("undoButton", "Undo last changes");
        int bytes = 0;
        // getNamedResource stores the resource's size in bytes.
        const auto* svg = BinaryData::getNamedResource ("undo_svg", bytes);
        button.setIcon (juce::Drawable::createFromImageData (svg, (size_t) bytes));
        window.paint (button, size.getWidth(), size.getHeight());
    }
}

// Runs every TEST_P above once for each entry of themeCases, naming the runs with themeName.
INSTANTIATE_TEST_SUITE_P (BothThemes, ThemePainting, ::testing::ValuesIn (themeCases), themeName);

//==============================================================================
TEST (DarkThemePainting, theWindowBackgroundIsFlatInTheUpperHalfAndDarkensTowardsTheBottom)
{
    DarkTheme theme;
    juce::Image image (juce::Image::ARGB, 40, 400, true);
    {
        juce::Graphics g (image);
        theme.paintBackground (g, 40, 400);
    }

    // Samples column 20 at row 0, at row 199 (the last row of the upper half) and at row 399. The
    // top must be 0.75 times the slate brightness and match the middle exactly. The bottom must be
    // 0.5 times, and row 350 must be darker than row 250.
    const juce::Colour slate (0xff454954);
    const auto top = image.getPixelAt (20, 0), middle = image.getPixelAt (20, 199), bottom = image.getPixelAt (20, 399);

    EXPECT_NEAR (top.getBrightness(), slate.getBrightness() * 0.75f, 0.01f);
    EXPECT_EQ (top, middle);
    EXPECT_NEAR (bottom.getBrightness(), slate.getBrightness() * 0.5f, 0.01f);
    EXPECT_LT (image.getPixelAt (20, 350).getBrightness(), image.getPixelAt (20, 250).getBrightness());
}

TEST (DarkThemePainting, theHeaderHasAWhiteTagAtTheLeftAndAWhiteTitleOnSlate)
{
    DarkTheme theme;
    juce::Image image (juce::Image::ARGB, 600, 40, true);
    {
        juce::Graphics g (image);
        // The title is eight wide W glyphs, so it covers many pixels.
        theme.paintHeaderBackground (g, 600, 40, "WWWWWWWW");
    }

    const juce::Colour slate (0xff454954);
    // At x = 10 the tag must be near white at row 1 and have a brightness between 0.78 and 0.85 at
    // row 36. At x = 590 the bar must be slate at row 0, 0.6 times slate at row 38 and 0.9 times
    // slate on its last row, 39.
    EXPECT_GT (image.getPixelAt (10, 1).getBrightness(), 0.97f) << "the tag is white at the top";
    EXPECT_LT (image.getPixelAt (10, 36).getBrightness(), 0.85f) << "and greyer towards the bottom";
    EXPECT_GT (image.getPixelAt (10, 36).getBrightness(), 0.78f);
    EXPECT_NEAR (image.getPixelAt (590, 0).getBrightness(), slate.getBrightness(), 0.01f) << "the bar starts slate";
    EXPECT_NEAR (image.getPixelAt (590, 38).getBrightness(), slate.getBrightness() * 0.6f, 0.02f);
    EXPECT_NEAR (image.getPixelAt (590, 39).getBrightness(), slate.getBrightness() * 0.9f, 0.01f) << "bottom line";

    // Counts near-white pixels in columns 120 to 299 and rows 0 to 37, which lie right of the tag
    // and above the bottom rows. More than 100 are required.
    int whiteTitlePixels = 0;
    for (int x = 120; x < 300; ++x)
        for (int y = 0; y < 38; ++y)
            whiteTitlePixels += image.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
    EXPECT_GT (whiteTitlePixels, 100);
}

TEST (DarkThemePainting, aVerticalSliderValueBarGrowsFromTheBottom)
{
    DarkTheme theme;
    ThemedWindow window (theme);
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.25);
    const auto image = window.paint (slider, 40, 200);

    // A pixel counts as amber when its red is over 150 and its blue is under 100. Column 20 is
    // split at row 100: with a value of 0.25 the bar must stay wholly below that row and cover
    // more than 20 rows there.
    const auto isAmber = [] (juce::Colour c) { return c.getRed() > 150 && c.getBlue() < 100; };
    int amberAbove = 0, amberBelow = 0;
    for (int y = 0; y < 200; ++y)
        (y < 100 ? amberAbove : amberBelow) += isAmber (image.getPixelAt (20, y)) ? 1 : 0;

    EXPECT_EQ (amberAbove, 0);
    EXPECT_GT (amberBelow, 20);
}

TEST (DarkThemePainting, aButtonFaceIsItsColourShadedForItsState)
{
    DarkTheme theme;
    ThemedWindow window (theme);
    juce::TextButton button ("button");

    // Point (5, 12) is at half the height of the 24-pixel button and near its left edge.
    const auto enabled = window.paint (button, 80, 24).getPixelAt (5, 12);
    EXPECT_EQ (enabled, juce::Colour (0xffc3c6cc).withMultipliedSaturation (0.9f));

    button.setEnabled (false);
    const auto disabled = window.paint (button, 80, 24).getPixelAt (5, 12);
    // A disabled face keeps half opacity at the sampled point.
    EXPECT_NEAR (disabled.getFloatAlpha(), 0.5f, 0.01f);

    button.setEnabled (true);
    // Toggled on, the face switches to a second base colour with the same 0.9 saturation factor.
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = window.paint (button, 80, 24).getPixelAt (5, 12);
    EXPECT_EQ (on, juce::Colour (0xffeeac18).withMultipliedSaturation (0.9f));
}

TEST (ThemeGeometry, linearSliderThumbRadiiFollowEachThemesRule)
{
    struct Case
    {
        int width, height, dark, steel;
    };
    // The expected radii per width and height: for example, 200 x 40 gives dark 14 and steel 9, 10
    // x 100 gives 7 for both, and 0 x 0 gives 2 for both.
    const Case cases[] = { { 200, 40, 14, 9 }, { 10, 100, 7, 7 }, { 300, 300, 14, 9 }, { 3, 3, 3, 3 }, { 0, 0, 2, 2 } };

    DarkTheme dark;
    SteelTheme steel;
    // One default slider is reused; only its size changes between the calls.
    juce::Slider slider;

    for (const auto& c : cases)
    {
        slider.setSize (c.width, c.height);
        EXPECT_EQ (dark.getSliderThumbRadius (slider), c.dark) << c.width << " x " << c.height;
        EXPECT_EQ (steel.getSliderThumbRadius (slider), c.steel) << c.width << " x " << c.height;
    }
}

TEST (ThemeGeometry, aGroupTitleIsCentredInItsTabWhateverJustificationIsAsked)
{
    DarkTheme dark;
    SteelTheme steel;

    // Both themes are run through the same checks by way of their BaseTheme base.
    for (BaseTheme* theme : { (BaseTheme*) &dark, (BaseTheme*) &steel })
    {
        juce::GroupComponent group ("group", "Late reverberation");
        group.setLookAndFeel (theme);

        group.setTextLabelPosition (juce::Justification::left);
        // The comma operator sets the size to 300 x 120 before the first paint; the second paint
        // keeps that size.
        const auto left = editortest::paintToImage ((group.setSize (300, 120), group));
        group.setTextLabelPosition (juce::Justification::right);
        const auto right = editortest::paintToImage (group);

        group.setLookAndFeel (nullptr);

        // Zero differing pixels means the requested justification changed nothing. The isBlank
        // check makes sure that the two images do not match merely by both being empty.
        int differences = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x)
                differences += left.getPixelAt (x, y) != right.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differences, 0);
        EXPECT_FALSE (isBlank (left));
    }
}

//==============================================================================
TEST (SteelThemePainting, theWindowBackgroundIsTheSteelTileRepeatedFromTheOrigin)
{
    SteelTheme theme;
    // The offsets of 350 used below rely on the tile being 350 x 350.
    const auto& tile = theme.getSteelTexture();
    ASSERT_TRUE (tile.isValid());
    ASSERT_EQ (tile.getWidth(), 350);
    ASSERT_EQ (tile.getHeight(), 350);

    juce::Image image (juce::Image::ARGB, 800, 760, true);
    {
        juce::Graphics g (image);
        theme.paintBackground (g, 800, 760);
    }

    // Each point is checked in place, one tile to the right and one tile down and to the right.
    // The largest coordinate, 349 + 350 = 699, fits in the 800 x 760 image.
    for (const auto& p : { juce::Point<int> (0, 0), { 17, 300 }, { 349, 349 }, { 120, 44 } })
    {
        const auto expected = tile.getPixelAt (p.x, p.y);
        EXPECT_EQ (image.getPixelAt (p.x, p.y), expected);
        EXPECT_EQ (image.getPixelAt (p.x + 350, p.y), expected);
        EXPECT_EQ (image.getPixelAt (p.x + 350, p.y + 350), expected);
    }
}

TEST (SteelThemePainting, theHeaderIsWhiteWithPaleWavesAndABlackTitleOverThem)
{
    SteelTheme theme;
    // Without the decoration the counts of wave pixels below would test nothing.
    ASSERT_TRUE (theme.hasHeaderDecoration());

    juce::Image image (juce::Image::ARGB, 600, 40, true);
    {
        juce::Graphics g (image);
        theme.paintHeaderBackground (g, 600, 40, "Solvarent Surround");
    }

    // The background is pure white at (10, 20), left of the decoration, and at (590, 2), above it.
    EXPECT_EQ (image.getPixelAt (10, 20).getARGB(), 0xffffffffu) << "left of the decoration";
    EXPECT_EQ (image.getPixelAt (590, 2).getARGB(), 0xffffffffu) << "above the decoration";

    // Within columns 120 to 599, a pixel counts as green when its green exceeds its red by more
    // than 8 and is above 180. It counts as dark when its brightness is under 0.2.
    int green = 0, dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 120; x < 600; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            green += (c.getGreen() > c.getRed() + 8 && c.getGreen() > 180) ? 1 : 0;
            dark += c.getBrightness() < 0.2f ? 1 : 0;
        }

    EXPECT_GT (green, 1000) << "the waves show";
    EXPECT_GT (dark, 100) << "the title shows";
}

TEST (SteelThemePainting, aGlassRectangleWhoseOutlineFillsItDrawsNothing)
{
    const struct
    {
        float width, height, thickness;
        bool drawn;
    } cases[] = { { 10, 10, 10, false }, { 10, 4, 4, false }, { 10, 4, 6, false }, { 10, 10, 0.3f, true }, { 2, 2, 1.9f, true } };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        {
            juce::Graphics g (image);
            SteelTheme::drawGlassRect (g, 2.0f, 2.0f, c.width, c.height, 1.0f, juce::Colour (0xffd2691e), c.thickness);
        }
        EXPECT_EQ (! isBlank (image), c.drawn) << c.width << " x " << c.height << " outline " << c.thickness;
    }
}

TEST (SteelThemePainting, theShapeHelpersAcceptAnyGeometryWithoutAssertion)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    const juce::Colour colour (0xffd2691e);

    // Sizes include negative, zero and sub-pixel values up to 60, and thicknesses run from 0 to
    // 40. All four helpers draw on the same image, and no assertion may be reported.
    for (const auto size : { -4.0f, 0.0f, 0.4f, 1.0f, 7.5f, 60.0f })
        for (const auto thickness : { 0.0f, 0.3f, 1.2f, 5.0f, 40.0f })
        {
            SteelTheme::drawBevelRect (g, 2.0f, 2.0f, size, size * 0.5f, 3.0f, colour, thickness);
            SteelTheme::drawEngravedRect (g, 2.0f, 2.0f, size * 0.5f, size, 3.0f, colour, thickness);
            SteelTheme::drawEngravedEllipse (g, 2.0f, 2.0f, size, size, colour, thickness);
            SteelTheme::drawGlassRect (g, 2.0f, 2.0f, size, size, 3.0f, colour, thickness);
        }
}

namespace
{
/** Records where a theme's toggle button asks for its tick box. */
template <typename Theme>
struct TickBoxSpy : Theme
{
    // Records the box and then delegates, so the drawing is unchanged; each call overwrites the
    // box recorded by the previous one.
    void drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool over, bool down) override
    {
        box = { x, y, w, h };
        Theme::drawTickBox (g, c, x, y, w, h, ticked, isEnabled, over, down);
    }

    juce::Rectangle<float> box;
};

// Worked cases: height 12 gives font 9 and tick 10.8; height 16 gives 12 and 14.4; heights 24 and
// 40 hit the cap of 14 and give 16.8.
template <typename Theme>
void expectTickBoxesScaleWithTheButtonHeightUpTo14PointText()
{
    // Font size: the smaller of 0.75 x height and 14; tick box 1.2 x the font size at x 4, centred.
    const struct
    {
        int height;
        float tick;
    } cases[] = { { 12, 10.8f }, { 16, 14.4f }, { 24, 16.8f }, { 40, 16.8f } };

    TickBoxSpy<Theme> theme;
    for (const auto& c : cases)
    {
        juce::ToggleButton toggle ("toggle");
        toggle.setButtonText ("Lock");
        // The spy is set directly on the parentless toggle and cleared before the toggle is
        // destroyed at the end of the iteration.
        toggle.setLookAndFeel (&theme);
        toggle.setSize (100, c.height);
        // Painting is what calls drawTickBox; the image itself is discarded.
        editortest::paintToImage (toggle);
        toggle.setLookAndFeel (nullptr);

        EXPECT_FLOAT_EQ (theme.box.getWidth(), c.tick) << "height " << c.height;
        EXPECT_FLOAT_EQ (theme.box.getHeight(), c.tick);
        EXPECT_FLOAT_EQ (theme.box.getX(), 4.0f);
        // The box must be vertically centred; for example, height 12 gives a centre at 6.
        EXPECT_FLOAT_EQ (theme.box.getCentreY(), (float) c.height * 0.5f);
    }
}
} // namespace

TEST (ThemeGeometry, toggleButtonTickBoxesScaleWithTheButtonHeightUpTo14PointText)
{
    expectTickBoxesScaleWithTheButtonHeightUpTo14PointText<DarkTheme>();
    expectTickBoxesScaleWithTheButtonHeightUpTo14PointText<SteelTheme>();
}
