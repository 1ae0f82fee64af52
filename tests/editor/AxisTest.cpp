#include "Axis.h"

#include "CurveEditorTestSupport.h"
#include "GuiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using graphtest::TestTheme;

namespace
{
std::vector<juce::String> labelsOf (const Axis& axis)
{
    std::vector<juce::String> labels;

    for (auto* m : axis.getMarkers())
        labels.push_back (m->text);

    return labels;
}

/** True when some pixel of the column (or row) segment is not transparent. */
bool anyInkInColumn (const juce::Image& image, int x, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0)
            return true;

    return false;
}

bool anyInkInRect (const juce::Image& image, juce::Rectangle<int> r)
{
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;

    return false;
}

class AxisTest : public ::testing::Test
{
protected:
    AxisTest() { axis.setLookAndFeel (&theme); }
    ~AxisTest() override { axis.setLookAndFeel (nullptr); }

    TestTheme theme;
    Axis axis;
};
} // namespace

TEST_F (AxisTest, aLogarithmicFrequencyAxisLabelsTheDecadesAtTheirLogPositions)
{
    axis.setMode (Axis::logarithmicAxis, true, false);
    axis.setRange (10, 22050);
    axis.setSize (600, 40);

    ASSERT_TRUE (axis.prepareList());
    EXPECT_THAT (labelsOf (axis), ::testing::ElementsAre ("10", "100", "1000", "10000"));

    for (auto* m : axis.getMarkers())
        EXPECT_NEAR (m->position, std::log10 (m->text.getDoubleValue() / 10.0) / std::log10 (2205.0), 1.0e-6) << m->text;

    // A range that does not start on a power of ten starts at the next one.
    axis.setRange (15, 48000);
    ASSERT_TRUE (axis.prepareList());
    EXPECT_THAT (labelsOf (axis), ::testing::ElementsAre ("100", "1000", "10000"));
}

TEST_F (AxisTest, aLinearAxisStepsByTheFirstOf125ThatLeavesRoomForALabel)
{
    struct Case
    {
        bool horizontal;
        juce::int64 min, max;
        int length;
        std::vector<juce::String> labels;
    };

    const Case cases[] = {
        // 200 / 24 pixels per dB, labels 1.2 x 12 = 14.4 pixels apart: a step of 2.
        { false, -12, 12, 200, { "-12", "-10", "-8", "-6", "-4", "-2", "0", "2", "4", "6", "8", "10", "12" } },
        // Half the height: a step of 5, starting at the minimum.
        { false, -12, 12, 100, { "-12", "-7", "-2", "3", "8" } },
        // Labels start at the minimum, not at a multiple of the step (1.2 x 12 / 1.5 = 9.6: step 10).
        { false, 3, 100, 145, { "3", "13", "23", "33", "43", "53", "63", "73", "83", "93" } },
        // Horizontal: 0.8 x 12 x (log10 200 + 3) = 50.9 pixels per label over 2 pixels per unit: step 50.
        { true, 0, 200, 400, { "0", "50", "100", "150", "200" } },
    };

    for (const auto& c : cases)
    {
        axis.setMode (Axis::linearAxis, c.horizontal, false);
        axis.setRange (c.min, c.max);
        axis.setSize (c.horizontal ? c.length : 44, c.horizontal ? 40 : c.length);

        ASSERT_TRUE (axis.prepareList()) << c.min << " " << c.max;
        EXPECT_EQ (labelsOf (axis), c.labels) << c.min << " " << c.max << " over " << c.length;

        for (auto* m : axis.getMarkers())
            EXPECT_FLOAT_EQ (m->position, (float) (m->text.getLargeIntValue() - c.min) / (float) (c.max - c.min));
    }
}

TEST_F (AxisTest, anInvertedRangeAnEmptyAreaOrAnEmptyRangeDrawNothing)
{
    axis.setLabel ("Gain (dB)");
    axis.setSize (44, 200);

    struct Case { juce::int64 min, max; int w, h; Axis::AxisMode mode; };
    const Case cases[] = {
        { 12, -12, 44, 200, Axis::linearAxis },
        { -12, 12, 44, 0, Axis::linearAxis },
        { 5, 5, 44, 200, Axis::linearAxis },
        { 0, 1000, 44, 200, Axis::logarithmicAxis }, // no logarithm of 0
    };

    for (const auto& c : cases)
    {
        axis.setMode (c.mode, false, false);
        axis.setRange (c.min, c.max);
        axis.setSize (c.w, c.h);
        EXPECT_FALSE (axis.prepareList()) << c.min << " " << c.max;

        if (c.h > 0)
        {
            const auto image = editortest::paintToImage (axis);
            EXPECT_FALSE (anyInkInRect (image, image.getBounds())) << c.min << " " << c.max;
        }
    }
}

TEST_F (AxisTest, aHorizontalAxisSkipsLabelsThatWouldCrowdTheLastOneDrawn)
{
    // Five decades over 100 pixels: ticks 20 pixels apart at 17, 37, 57, 77, 97, 117.
    axis.setMode (Axis::logarithmicAxis, true, false);
    axis.setRange (10, 1000000);
    axis.setSize (134, 40);

    // The widest label plus two blanks decides: between 40 and 60 pixels in any usual face.
    const auto minDistance = juce::Font (12.0f).getStringWidthFloat ("1000000  ");
    ASSERT_GT (minDistance, 40.0f);
    ASSERT_LT (minDistance, 60.0f);

    const auto image = editortest::paintToImage (axis);

    // The first tick always shows; the next drawn one is the first more than minDistance away.
    EXPECT_TRUE (anyInkInColumn (image, 17, 0, 5));
    EXPECT_FALSE (anyInkInColumn (image, 37, 0, 5));
    EXPECT_FALSE (anyInkInColumn (image, 57, 0, 5));
    EXPECT_TRUE (anyInkInColumn (image, 77, 0, 5));
    EXPECT_FALSE (anyInkInColumn (image, 97, 0, 5));
    EXPECT_FALSE (anyInkInColumn (image, 117, 0, 5));

    // Labels under the drawn ticks, the title along the bottom.
    EXPECT_TRUE (anyInkInRect (image, { 5, 7, 24, 12 }));
    axis.setLabel ("Frequency (Hz)");
    const auto titled = editortest::paintToImage (axis);
    EXPECT_TRUE (anyInkInRect (titled, { 30, 20, 54, 8 }));
}

TEST_F (AxisTest, aVerticalAxisDrawsTicksOnItsRightEdgeLabelsLeftOfThemAndAnUprightTitle)
{
    axis.setMode (Axis::linearAxis, false, false);
    axis.setRange (-12, 12);
    axis.setSize (44, 234); // 200 pixels between the margins: 0 dB at y = 117
    axis.setLabel ("Gain (dB)");

    const auto image = editortest::paintToImage (axis);

    // The 0 dB tick: along the right edge at the middle, none half way between two ticks.
    EXPECT_TRUE (anyInkInRect (image, { 39, 116, 5, 2 }));
    EXPECT_FALSE (anyInkInRect (image, { 39, 124, 5, 2 }));

    // The bottom label (-12 at y = 217) ends left of the tick, the title reads along the left edge.
    EXPECT_TRUE (anyInkInRect (image, { 16, 211, 20, 12 }));
    EXPECT_TRUE (anyInkInRect (image, { 0, 90, 14, 54 }));
    EXPECT_FALSE (anyInkInRect (image, { 0, 0, 14, 40 })); // a title of ~55 pixels stays centred
}
