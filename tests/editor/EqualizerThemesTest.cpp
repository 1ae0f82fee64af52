// The equaliser panel of the product window (gain axis, equaliser editor,
// frequency axis, laid out as the window lays them out) painted with both
// themes: no framework assertion, axes aligned with the graph, curves visible.

#include "Axis.h"
#include "DarkTheme.h"
#include "EqualizerCurveEditor.h"
#include "SteelTheme.h"

#include "CurveEditorTestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using E = EqualizerCurveEditor;

namespace
{
/** The lower graph panel of the window at a width of 900 and a height of 560. */
struct EqualizerPanel : juce::Component
{
    EqualizerPanel()
    {
        addAndMakeVisible (gainAxis);
        addAndMakeVisible (equalizerEditor);
        addAndMakeVisible (eqFrequencyAxis);

        gainAxis.setMode (Axis::linearAxis, false, false);
        gainAxis.setLabel ("Gain (dB)");
        gainAxis.setRange (-12, 12);
        eqFrequencyAxis.setMode (Axis::logarithmicAxis, true, false);
        eqFrequencyAxis.setLabel ("Frequency (Hz)");
        eqFrequencyAxis.setRange (10, 22050);

        // Window coordinates minus the panel's origin (300, 304).
        setSize (592, 256);
        gainAxis.setBounds (0, 4, 44, 220);
        equalizerEditor.setBounds (44, 21, 532, 188);
        eqFrequencyAxis.setBounds (28, 208, 564, 40);

        equalizerEditor.setSampleRate (44100.0f);
        equalizerEditor.setMinFrequency (10.0f);
        equalizerEditor.setGainRange (-12.0f, 12.0f);

        const struct { int type; juce::uint32 colour; float frequency, gain, slope; } bands[] = {
            { E::highPassFilter, 0xffff0000, 40.0f, 0.0f, 12.0f },
            { E::lowShelfFilter, 0xffee82ee, 200.0f, 4.0f, 6.0f },
            { E::highShelfFilter, 0xff0000ff, 5000.0f, -3.0f, 12.0f },
            { E::lowPassFilter, 0xff008000, 16000.0f, 0.0f, 24.0f },
        };

        for (int i = 0; i < 4; ++i)
        {
            E::BandDefinition b;
            b.type = bands[i].type;
            b.colour = juce::Colour (bands[i].colour);
            b.frequency = bands[i].frequency;
            b.gain = bands[i].gain;
            b.slope = bands[i].slope;
            equalizerEditor.setBand (i, b);
        }
    }

    ~EqualizerPanel() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
            theme->paintBackground (g, getWidth(), getHeight());
    }

    Axis gainAxis;
    EqualizerCurveEditor equalizerEditor;
    Axis eqFrequencyAxis;
};

void keepSnapshot (const juce::Image& image, const juce::String& name)
{
    if (const auto* folder = std::getenv ("GRAPH_SNAPSHOT_DIR"))
    {
        const auto file = juce::File (folder).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace

TEST (EqualizerThemes, theEqualizerPanelPaintsWithBothThemesAndItsAxesLineUpWithTheGraph)
{
    for (int themeId : { 0, 1 })
    {
        std::unique_ptr<BaseTheme> theme;

        if (themeId == 0)
            theme = std::make_unique<DarkTheme>();
        else
            theme = std::make_unique<SteelTheme>();

        EqualizerPanel panel;
        panel.setLookAndFeel (theme.get());

        if (themeId == 1)
        {
            // The window's own sum-curve colours for the steel look.
            panel.equalizerEditor.setColour (E::sumCurveColourId, juce::Colour (0x00000000));
            panel.equalizerEditor.setColour (E::sumCurveFillColourId, juce::Colour (0xa0ec6400));
        }

        // Hold the low shelf, so that its own curve, edge handles and cursor box show.
        graphtest::Mouse mouse (panel.equalizerEditor);
        const auto p = graphtest::pixelOf (panel.equalizerEditor, panel.equalizerEditor.getHandle (1).position);
        mouse.press (p.x, p.y);
        mouse.drag (p.x + 1.0f, p.y);

        const auto before = editortest::juceAssertionCount();
        const auto image = editortest::paintToImage (panel);
        EXPECT_EQ (editortest::juceAssertionCount(), before) << "theme " << themeId;
        keepSnapshot (image, "equalizer-panel-" + juce::String (themeId) + ".png");

        // The frequency axis's 1 kHz tick and the graph's 1 kHz grid line share a column,
        // and the gain axis's 0 dB tick and the graph's middle share a row.
        const auto& editor = panel.equalizerEditor;
        const auto gridX = editor.getX() + editor.toPixelX (editor.frequencyToX (1000.0f));
        const auto tickX = panel.eqFrequencyAxis.getX() + 17.0f
                           + (float) (panel.eqFrequencyAxis.getWidth() - 34) * (float) (std::log10 (100.0) / std::log10 (2205.0));
        EXPECT_NEAR (gridX, tickX, 1.0f);

        const auto middleY = editor.getY() + editor.toPixelY (0.5f);
        const auto zeroTickY = panel.gainAxis.getY() + (float) panel.gainAxis.getHeight() / 2.0f;
        EXPECT_NEAR (middleY, zeroTickY, 1.5f);

        // The graph differs from its background where the response curves run:
        // at 1 kHz the sum is 0 dB, in the middle of the graph.
        const auto background = editor.findColour (CurveEditor::backgroundColourId);
        const auto curvePixel = image.getPixelAt ((int) gridX + 3, (int) middleY);
        EXPECT_NE (curvePixel, background) << "theme " << themeId;
    }
}
