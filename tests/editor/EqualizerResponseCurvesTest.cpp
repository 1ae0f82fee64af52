/*
 * Checks the response curves the equalizer editor builds against the Butterworth evaluators called
 * directly for each band. Each curve's dB value at sampled columns is compared with the expected
 * sum or product of the band responses. A fixture at 400 x 200 pixels, 10 Hz to 22050 Hz and -12
 * to +12 dB stores the bands it sets, so the expected values use the same definitions. Other tests
 * check which of the mid, side, left, right and active-band curves exist, their colours, thickness
 * and fill baseline with and without the theme. They also check that mid, side, left and right
 * bands combine by band order through getBandResponses and getChannelModeResponse, and that
 * painting triggers no framework assertion.
 */
#include "EqualizerCurveEditor.h"

#include "CurveEditorTestSupport.h"
#include "EqualizerTestSupport.h"
#include "GuiTestSupport.h"

#include "dsp/Butterworth.h"

#include <gtest/gtest.h>

#include <cmath>

using graphtest::makeBand;
using graphtest::Mouse;
using graphtest::TestTheme;
using Band = EqualizerCurveEditor::BandDefinition;
using E = EqualizerCurveEditor;
using zarn::audio::Butterworth;

namespace
{
/** The band's magnitude in dB at one frequency, straight from the engine's evaluators. */
double bandDecibels (const Band& b, float frequency)
{
    // Order is slope / 6, so 12 dB per octave is order 2 and 24 is order 4. An infinite slope
    // gives an infinite order.
    const std::vector<float> f { frequency };
    const auto order = b.slope / 6.0f;
    zarn::audio::Signal32 r;

    switch (b.type)
    {
        case E::lowShelfFilter:  r = Butterworth::evaluateLowShelfFilter (f, b.gain, b.frequency, order, b.cornerGain); break;
        case E::peakFilter:      r = Butterworth::evaluatePeakFilter (f, b.gain, b.frequency, b.bandwidth, order); break;
        case E::highShelfFilter: r = Butterworth::evaluateHighShelfFilter (f, b.gain, b.frequency, order, b.cornerGain); break;
        case E::highPassFilter:  r = Butterworth::evaluateHighPassFilter (f, b.frequency, order, b.cornerGain); break;
        case E::bandStopFilter:  r = Butterworth::evaluateBandStopFilter (f, b.frequency, b.bandwidth, order); break;
        case E::lowPassFilter:   r = Butterworth::evaluateLowPassFilter (f, b.frequency, order, b.cornerGain); break;
        // An unknown type counts as flat, 0 dB, as the editor is expected to treat it.
        default:                 return 0.0;
    }

    // Uses the first channel's single sample; a magnitude of 0 gives -infinity dB.
    return 20.0 * std::log10 ((double) r.getChannelData (0)[0]);
}

/** 10 Hz to 22050 Hz over 400 columns, -12 to +12 dB. */
class EqualizerResponseTest : public ::testing::Test
{
protected:
    // The curves are expected to have one point per column, so 400 points.
    static constexpr int width = 400;

    EqualizerResponseTest()
    {
        editor.setLookAndFeel (&theme);
        editor.setSize (width, 200);
        editor.setSampleRate (44100.0f);
        editor.setMinFrequency (10.0f);
        editor.setGainRange (-12.0f, 12.0f);
    }

    ~EqualizerResponseTest() override { editor.setLookAndFeel (nullptr); }

    void setBands (const std::vector<Band>& list)
    {
        // Stores a copy so the expected-value lambdas can read band i as set on the editor.
        bands = list;

        for (size_t i = 0; i < list.size(); ++i)
            editor.setBand ((int) i, list[i]);
    }

    /** Column i's frequency, computed independently in double precision. */
    static double frequencyOf (int i) { return 10.0 * std::pow (2205.0, (double) i / width); }

    Curve curve (int id) const
    {
        Curve c;
        // A missing curve records a failure but still returns the empty curve, so the caller goes
        // on.
        EXPECT_TRUE (editor.getCurve (id, c)) << id;
        return c;
    }

    bool hasCurve (int id) const
    {
        Curve c;
        return editor.getCurve (id, c);
    }

    /** Compares a curve with expected dB values per column. */
    void expectCurveInDecibels (int id, const std::function<double (double frequency)>& expectedDb) const
    {
        // ASSERT in a void helper returns only from this helper, not from the test.
        const auto c = curve (id);
        ASSERT_EQ (c.points.size(), width) << id;

        // Samples every seventh column, 0 to 399, which is 58 checks per curve.
        for (int i = 0; i < width; i += 7)
        {
            // Maps the curve's normalised y from 0 to 1 back to -12 to +12 dB.
            const auto db = -12.0 + 24.0 * c.points[i].y;
            EXPECT_FLOAT_EQ (c.points[i].x, (float) i / width);
            EXPECT_NEAR (db, expectedDb (frequencyOf (i)), 2.0e-3) << "curve " << id << " at " << frequencyOf (i) << " Hz";
        }
    }

    // Presses and releases the band's main handle, which makes that band active for the
    // active-band curve.
    void activate (int band)
    {
        const auto p = graphtest::pixelOf (editor, editor.getHandle (band).position);
        mouse.press (p.x, p.y);
        mouse.release (p.x, p.y);
        ASSERT_EQ (editor.getActiveBand(), band);
    }

    TestTheme theme;
    EqualizerCurveEditor editor;
    Mouse mouse { editor };
    std::vector<Band> bands;
};
} // namespace

TEST_F (EqualizerResponseTest, theSumCurveOfAllChannelBandsIsTheSumOfTheirResponsesInDecibels)
{
    setBands ({ makeBand (E::lowShelfFilter, 120.0f, 4.0f, 1.0f, 12.0f),
                makeBand (E::peakFilter, 900.0f, -7.5f, 1.5f, 18.0f),
                makeBand (E::highShelfFilter, 6000.0f, 3.0f, 1.0f, 6.0f),
                makeBand (E::highPassFilter, 40.0f, 0.0f, 1.0f, 24.0f) });

    // All-channel bands add in dB, so the expected value at each frequency is the sum of the four
    // band responses.
    expectCurveInDecibels (E::midResponseCurve, [this] (double f)
    {
        double sum = 0.0;

        for (const auto& b : bands)
            sum += bandDecibels (b, (float) f);

        return sum;
    });

    // Only the mid curve: the other three are for bands that act on one channel.
    EXPECT_FALSE (hasCurve (E::leftResponseCurve));
    EXPECT_FALSE (hasCurve (E::rightResponseCurve));
    EXPECT_FALSE (hasCurve (E::sideResponseCurve));
    EXPECT_FALSE (hasCurve (E::activeBandCurve));

    const auto mid = curve (E::midResponseCurve);
    EXPECT_EQ (mid.lineColour, juce::Colour (TestTheme::sumCurve));
    EXPECT_EQ (mid.fillColour, juce::Colour (TestTheme::sumCurveFill));
    EXPECT_EQ (mid.thickness, 2.0f);
    // A baseline of 0 fills from the bottom edge; the active-band curve below uses 0.5, the 0 dB
    // line.
    EXPECT_EQ (mid.fillBaseline, 0.0f);
}

TEST_F (EqualizerResponseTest, theActiveBandsOwnCurveIsFilledAgainstTheMiddleInTheThemesColours)
{
    setBands ({ makeBand (E::lowShelfFilter, 120.0f, 4.0f, 1.0f, 12.0f),
                makeBand (E::peakFilter, 900.0f, -7.5f, 1.5f, 18.0f) });
    activate (1);

    expectCurveInDecibels (E::activeBandCurve, [this] (double f) { return bandDecibels (bands[1], (float) f); });

    const auto c = curve (E::activeBandCurve);
    EXPECT_EQ (c.fillBaseline, 0.5f);
    EXPECT_EQ (c.thickness, 0.5f);
    EXPECT_EQ (c.lineColour, juce::Colours::orange.withMultipliedAlpha (0.5f));
    EXPECT_EQ (c.fillColour, juce::Colours::orange.withMultipliedAlpha (0.25f));
}

TEST_F (EqualizerResponseTest, withoutAThemeTheCurvesUseTheBandColourAndAPlainStroke)
{
    editor.setLookAndFeel (nullptr); // the framework's default look-and-feel knows none of our ids
    setBands ({ makeBand (E::peakFilter, 900.0f, -7.5f, 1.5f, 18.0f) });
    activate (0);

    const auto band = curve (E::activeBandCurve);
    EXPECT_EQ (band.lineColour, juce::Colours::orange);
    EXPECT_TRUE (band.fillColour.isTransparent());
    EXPECT_EQ (curve (E::midResponseCurve).thickness, 1.0f);

    const auto image = editortest::paintToImage (editor); // no framework assertion for our own colour ids
    EXPECT_EQ (image.getWidth(), width);
}

TEST_F (EqualizerResponseTest, aSideBandAddsTheSideCurveAndTheMidCurveIgnoresIt)
{
    setBands ({ makeBand (E::peakFilter, 500.0f, 6.0f, 1.0f, 12.0f),
                makeBand (E::highShelfFilter, 5000.0f, -4.0f, 1.0f, 12.0f, E::sideChannel),
                makeBand (E::lowShelfFilter, 80.0f, 2.0f, 1.0f, 12.0f) });

    // Bands 0 and 2 act on all channels and band 1 only on the side channel.
    const auto all = [this] (double f) { return bandDecibels (bands[0], (float) f) + bandDecibels (bands[2], (float) f); };

    // The side curve adds the side band to the all-channel sum; the mid curve leaves it out.
    expectCurveInDecibels (E::sideResponseCurve, [&] (double f) { return all (f) + bandDecibels (bands[1], (float) f); });
    expectCurveInDecibels (E::midResponseCurve, all);
    EXPECT_FALSE (hasCurve (E::leftResponseCurve));
    EXPECT_FALSE (hasCurve (E::rightResponseCurve));

    // Side and mid letters on the handles, and the side curve's own colour.
    EXPECT_EQ (editor.getHandle (1).text, "S");
    EXPECT_EQ (curve (E::sideResponseCurve).lineColour, juce::Colours::steelblue.withAlpha (0.8f));
}

TEST_F (EqualizerResponseTest, aLeftBandMultipliesIntoTheLeftCurveAndAddsHalfItsDeviationToTheOthers)
{
    setBands ({ makeBand (E::peakFilter, 500.0f, 6.0f, 1.0f, 12.0f),
                makeBand (E::peakFilter, 3000.0f, -6.0f, 2.0f, 12.0f, E::leftChannel) });

    const auto linear = [] (double db) { return std::pow (10.0, db / 20.0); };
    const auto a = [&] (double f) { return linear (bandDecibels (bands[0], (float) f)); };
    const auto l = [&] (double f) { return linear (bandDecibels (bands[1], (float) f)); };
    const auto db = [] (double x) { return 20.0 * std::log10 (x); };

    expectCurveInDecibels (E::leftResponseCurve, [&] (double f) { return db (a (f) * l (f)); });
    expectCurveInDecibels (E::rightResponseCurve, [&] (double f) { return db (a (f)); });
    // Left multiplies linear magnitudes and right ignores the left band. Mid adds half the left
    // band's linear deviation from 1. For example, if the left band is 0.5 (-6 dB), mid gets a -
    // 0.25.
    expectCurveInDecibels (E::midResponseCurve, [&] (double f) { return db (a (f) + 0.5 * (l (f) - 1.0)); });
    EXPECT_FALSE (hasCurve (E::sideResponseCurve));

    EXPECT_EQ (curve (E::leftResponseCurve).lineColour, juce::Colours::red.withAlpha (0.5f));
    EXPECT_EQ (curve (E::rightResponseCurve).lineColour, juce::Colours::green.withAlpha (0.5f));
}

TEST_F (EqualizerResponseTest, channelModeCombinationsFollowTheBandOrder)
{
    // A mid band then an all band: (1 + (m - 1) / 2) * a on the left, not a + (m - 1) / 2.
    setBands ({ makeBand (E::peakFilter, 3000.0f, -6.0f, 2.0f, 12.0f, E::midChannel),
                makeBand (E::peakFilter, 500.0f, 6.0f, 1.0f, 12.0f) });

    // Responses are stored by band index; 101 is the map's slot count.
    juce::HashMap<int, zarn::audio::Signal32> responses (101);
    std::vector<bool> inUse;
    const std::vector<float> frequencies { 3000.0f };
    editor.getBandResponses (frequencies, responses, inUse);
    // A mid band plus an all-channel band is expected to set only the fourth of the four flags.
    EXPECT_EQ (inUse, (std::vector<bool> { false, false, false, true }));

    // The flags a caller passes in are kept, and cut to four.
    std::vector<bool> given { true, false, false, false, true, true };
    // Flags already true are kept, the vector is cut to four, and the fourth is set as before.
    editor.getBandResponses (frequencies, responses, given);
    EXPECT_EQ (given, (std::vector<bool> { true, false, false, true }));

    // Index 0 is the mid band's response m and index 1 the all-channel band's response a.
    const auto m = (double) responses[0].getChannelData (0)[0];
    const auto a = (double) responses[1].getChannelData (0)[0];
    const auto left = editor.getChannelModeResponse (E::leftResponse, responses);
    // The mid band comes first, so left gets half its deviation before the all-channel band
    // multiplies in. For example, m = 0.5 gives 0.75 * a.
    EXPECT_NEAR (left.getChannelData (0)[0], (1.0 + 0.5 * (m - 1.0)) * a, 1.0e-6);

    const auto mid = editor.getChannelModeResponse (E::midResponse, responses);
    EXPECT_NEAR (mid.getChannelData (0)[0], m * a, 1.0e-6);

    // No bands, no response.
    EqualizerCurveEditor empty;
    // An editor without bands returns a signal with no storage.
    EXPECT_FALSE (empty.getChannelModeResponse (E::midResponse, responses).hasStorage());
}

TEST_F (EqualizerResponseTest, anInvalidBandTypeIsFlatAndMarksNoSource)
{
    setBands ({ makeBand (E::peakFilter, 500.0f, 6.0f, 1.0f, 12.0f),
                makeBand (5, 3000.0f, -6.0f, 2.0f, 12.0f, E::leftChannel) });

    // The type 5 band adds nothing to mid, creates no left curve and has no handle.
    expectCurveInDecibels (E::midResponseCurve, [this] (double f) { return bandDecibels (bands[0], (float) f); });
    EXPECT_FALSE (hasCurve (E::leftResponseCurve));
    EXPECT_EQ (editor.getHandle (1).size, 0.0f);
}

TEST_F (EqualizerResponseTest, aBandStopCentredOnAColumnGoesToMinusInfinityAndStillPaints)
{
    // The exact single-precision frequency of column 200, as the editor computes it.
    const auto centre = 10.0f * std::pow (10.0f, (200.0f / width) * std::log10 (44100.0f / 20.0f));
    setBands ({ makeBand (E::bandStopFilter, centre, 0.0f, 1.0f, 24.0f) });
    activate (0);

    const auto mid = curve (E::midResponseCurve);
    // An exact notch is expected to reach -infinity without becoming NaN, and painting it must
    // still work.
    EXPECT_TRUE (std::isinf (mid.points[200].y) && mid.points[200].y < 0.0f);
    EXPECT_FALSE (std::isnan (mid.points[200].y));
    EXPECT_NEAR (mid.points[5].y, 0.5f, 1.0e-3);  // five octaves below: flat

    const auto image = editortest::paintToImage (editor);
    EXPECT_EQ (image.getHeight(), 200);
}

TEST_F (EqualizerResponseTest, theCurvesAreDrawnWhereTheResponseSaysWithoutAFrameworkAssertion)
{
    setBands ({ makeBand (E::lowShelfFilter, 120.0f, 4.0f, 1.0f, 12.0f),
                makeBand (E::peakFilter, 900.0f, -7.5f, 1.5f, 18.0f),
                makeBand (E::highShelfFilter, 6000.0f, 3.0f, 1.0f, 6.0f),
                makeBand (E::highPassFilter, 40.0f, 0.0f, 1.0f, 24.0f),
                makeBand (E::lowPassFilter, 15000.0f, 0.0f, 1.0f, std::numeric_limits<float>::infinity()) });
    activate (1);
    // Keeps handle 1 pressed while painting, so the handles and cursor box are drawn too.
    mouse.press (graphtest::pixelOf (editor, editor.getHandle (1).position).x, graphtest::pixelOf (editor, editor.getHandle (1).position).y);

    // Comparing the count before and after shows that painting alone raised no framework
    // assertion.
    const auto before = editortest::juceAssertionCount();
    const auto image = editortest::paintToImage (editor);
    EXPECT_EQ (editortest::juceAssertionCount(), before);

    // The sum line passes through its column's pixel: the brightest pixel of the
    // column lies within two pixels of where the summed response says.
    for (int column : { 110, 150, 350 }) // clear of handles and the cursor box
    {
        const auto mid = curve (E::midResponseCurve);
        const auto expectedY = editor.toPixelY (mid.points[column].y);
        const auto x = (int) editor.toPixelX (mid.points[column].x);

        int brightest = 0;
        float brightness = -1.0f;

        // Skips the two rows at each edge when looking for the brightest pixel.
        for (int y = 2; y < 198; ++y)
        {
            const auto b = image.getPixelAt (x, y).getBrightness();

            if (b > brightness)
            {
                brightness = b;
                brightest = y;
            }
        }

        EXPECT_NEAR ((float) brightest, expectedY, 2.0f) << "column " << column;
    }

    // For looking at: GRAPH_SNAPSHOT_DIR=/some/folder keeps the picture.
    if (const auto* folder = std::getenv ("GRAPH_SNAPSHOT_DIR"))
    {
        const auto file = juce::File (folder).getChildFile ("equalizer-curve-editor.png");
        // FileOutputStream writes at the end of an existing file, so the old picture is deleted
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (EqualizerResponseTest, aColourOrThemeChangeRebuildsTheCurvesInTheNewColours)
{
    setBands ({ makeBand (E::peakFilter, 900.0f, -7.5f, 1.5f, 18.0f) });

    // A fully transparent line colour must reach the curve as set.
    editor.setColour (E::sumCurveColourId, juce::Colour (0x00000000));
    editor.setColour (E::sumCurveFillColourId, juce::Colour (0xa0ec6400));
    EXPECT_TRUE (curve (E::midResponseCurve).lineColour.isTransparent());
    EXPECT_EQ (curve (E::midResponseCurve).fillColour, juce::Colour (0xa0ec6400));

    // Removing the theme drops the sum curve to a 1 pixel stroke; restoring it brings back 2.
    editor.setLookAndFeel (nullptr);
    EXPECT_EQ (curve (E::midResponseCurve).thickness, 1.0f);
    editor.setLookAndFeel (&theme);
    EXPECT_EQ (curve (E::midResponseCurve).thickness, 2.0f);
}
