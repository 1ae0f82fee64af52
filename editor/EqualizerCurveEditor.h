#pragma once

// The parametric equaliser's graph: bands on a logarithmic frequency axis
// (minFrequency at the left, half the sample rate at the right) and a linear
// gain axis (gainMin at the bottom, gainMax at the top).
//
// Each band has a main handle (frequency and gain); the active band, the one
// last pressed, also shows handles for its bandwidth edges and slopes. The
// mouse wheel edits the active band, a double click on a band asks for its
// reset, one on the background for a new band. The editor owns no parameters:
// every edited band goes to the listeners, which may correct it, and the
// editor stores and shows what they leave.
//
// Under the handles it draws the magnitude response of the whole equaliser as
// it acts on the left, right, side and mid signals, and that of the active
// band alone, evaluated with the same Butterworth magnitudes that the engine's
// output equaliser applies.
//
// Bands are numbered 0 ... n-1 without gaps and never removed: a handle id
// below the number of bands is a band's main handle.
//
// Message thread only.

#include "CurveEditor.h"

#include "dsp/Signal.h"

#include <vector>

class EqualizerCurveEditor : public CurveEditor
{
public:
    enum BandType
    {
        lowShelfFilter = 0,
        peakFilter = 1,
        highShelfFilter = 2,
        highPassFilter = 3,
        bandStopFilter = 4,
        lowPassFilter = 6
    };

    enum ChannelMode
    {
        allChannels = 0,
        midChannel = 1,
        sideChannel = 2,
        leftChannel = 3,
        rightChannel = 4
    };

    enum ResponseCurveSource
    {
        leftResponse = 0,
        rightResponse = 1,
        sideResponse = 2,
        midResponse = 3
    };

    enum ColourIds
    {
        sumCurveColourId = 0x2001000,
        sumCurveFillColourId = 0x2001001
    };

    /** Handle ids of the active band's auxiliary handles. */
    enum AuxiliaryHandleIds
    {
        lowerBandwidthHandle = 8192,
        upperBandwidthHandle = 8193,
        lowerSlopeHandle = 8194,
        upperSlopeHandle = 8195
    };

    /** Curve ids: the active band's own response, then the four combined ones. */
    enum CurveIds
    {
        activeBandCurve = 4096,
        leftResponseCurve = 4097,
        rightResponseCurve = 4098,
        sideResponseCurve = 4099,
        midResponseCurve = 4100
    };

    /** One band; the default is what a band that is not stored reads as. */
    struct BandDefinition
    {
        int type = peakFilter;
        float frequency = 0.0f;     // Hz: corner, or centre of peak and band stop
        float gain = 0.0f;          // dB
        float bandwidth = 1.0f;     // octaves
        float slope = 12.0f;        // dB per octave; the filter order is slope / 6
        float cornerGain = 0.0f;    // dB
        int channelMode = allChannels;
        bool slopeLocked = false;
        juce::Colour colour { 0xff000000 };
    };

    /** Hears about band edits. Notified from the last added listener to the first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called before an edited band is stored; may change the definition,
            and the editor stores and shows the changed one. */
        virtual void bandDefinitionChanged (EqualizerCurveEditor* editor, int band, BandDefinition& definition) = 0;

        /** A double click on the band's main handle. */
        virtual void resetBand (EqualizerCurveEditor* editor, int band) = 0;

        virtual void activeBandChanged (EqualizerCurveEditor* editor, int band) {}

        /** A double click on the background, at this frequency and gain. */
        virtual void newBandRequest (EqualizerCurveEditor* editor, float frequency, float gain) {}

        /** The modifier state at a press, at a release (both false) and when the
            modifiers change during a handle drag. */
        virtual void bandModeChanged (EqualizerCurveEditor* editor, bool ctrl, bool shift) {}
    };

    EqualizerCurveEditor();
    ~EqualizerCurveEditor() override = default;

    /** Does not refresh the curves or the screen. */
    void setGainRange (float min, float max);

    /** Moves grid and handles; the curves follow at the next band or sample-rate change. */
    void setMinFrequency (float frequency);

    void setSampleRate (float rate);

    /** Stores the band and rebuilds handles and curves; does not repaint. */
    void setBand (int index, const BandDefinition& band);

    /** A copy; the default band for an index not stored. */
    BandDefinition getBand (int index) const;

    /** Ignores null. An object that is also a CurveEditor::Listener is
        registered for the handle notifications too. */
    void addListener (Listener* listener);

    int getActiveBand() const noexcept { return activeBand; }
    int getNumBands() const noexcept { return bands.size(); }
    float getMinFrequency() const noexcept { return minFrequency; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getGainMin() const noexcept { return gainMin; }
    float getGainMax() const noexcept { return gainMax; }

    void updateGrid();
    void updateHandles();
    void updateCursorText();

    /** Rebuilds the response curves (ids 4096 to 4100); does not repaint. */
    void updateCurves();

    /** Evaluates every band at the frequencies and marks the combined
        responses that the bands' channel modes need. */
    void getBandResponses (const std::vector<float>& frequencies,
                           juce::HashMap<int, zarn::audio::Signal32>& responses,
                           std::vector<bool>& sourcesInUse) const;

    /** The band responses combined as the equaliser acts on one signal:
        multiplied for the bands that act on it, half their deviation added for
        the bands that act on the other half of its stereo pair. Empty when no
        band is stored. */
    zarn::audio::Signal32 getChannelModeResponse (ResponseCurveSource source,
                                                  const juce::HashMap<int, zarn::audio::Signal32>& responses) const;

    void updateSumCurve (ResponseCurveSource source, const juce::HashMap<int, zarn::audio::Signal32>& responses);

    /** "440.0 Hz (A4)": the frequency and, from A0 on, the nearest note. */
    static juce::String getFrequencyInfo (float frequency);

    /** Frequency to normalised x, clamped to 0 ... 1, and back. */
    float frequencyToX (float frequency) const noexcept;
    float xToFrequency (float x) const noexcept;

    float gainToY (float gain) const noexcept { return (gain - gainMin) / (gainMax - gainMin); }
    float yToGain (float y) const noexcept { return gainMin + (gainMax - gainMin) * y; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void colourChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;

protected:
    void handlePositionChanged (int id, Handle& handle) override;
    void handleFocusChanged (int id) override;
    void handleDoubleClick (int id, Handle& handle) override;
    void backGroundDoubleClick (const juce::Point<float>& position) override;

private:
    template <typename Function>
    void callBandListeners (Function&& f)
    {
        for (int i = bandListeners.size(); --i >= 0;)
        {
            i = juce::jmin (i, bandListeners.size() - 1);

            if (i < 0)
                break;

            f (*bandListeners.getUnchecked (i));
        }
    }

    /** Hands an edited band to the listeners, stores what they leave and rebuilds. */
    void commitBand (int index, BandDefinition& band);

    void notifyBandMode (const juce::ModifierKeys& modifiers);

    juce::Array<Listener*> bandListeners;
    int activeBand = -1;
    float gainMin = -10.0f;
    float gainMax = 10.0f;
    float minFrequency = 20.0f;
    float sampleRate = 44100.0f;
    float handleOffset = 0.0f;          // 9 pixels as a fraction of the width
    float gainGridStep = 1.0f / 12.0f;
    juce::HashMap<int, BandDefinition> bands { 101 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqualizerCurveEditor)
};
