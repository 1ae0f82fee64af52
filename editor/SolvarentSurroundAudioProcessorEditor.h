#pragma once

// Solvarent Surround's plug-in window.
//
// A resizable window (800 x 560 or more): the header bar on top; on the left a
// fixed column with the dry, reverb and early-reflection level faders and their
// switches, the early-reflection model list and the rotary knobs; on the right
// the decay editor (the late tail's decay over frequency with the low-boost and
// cut-off handles) above the four-band output equaliser.
//
// Every control writes the engine directly and tells the host. Each user action
// (a drag of a fader, knob or graph handle, a wheel or arrow-key step, a typed
// value, a double-click reset, a model choice, a switch click) is one edit: the
// parameters it changes are host gestures for its length, and when it has
// changed anything, the settings from before it become one undo step. The window
// follows the engine on a 100 ms timer: the processor's notifications (which may
// come from any thread) only set an atomic mark, and the timer re-reads all
// controls when it finds the mark set. The same timer follows the host's sample
// rate and completes engine rebuilds that the editor's writes left pending.
//
// Everything but parameterChanged runs on the message thread.

#include "Axis.h"
#include "BasePluginEditor.h"
#include "CurveEditor.h"
#include "EqualizerCurveEditor.h"
#include "IconButton.h"
#include "ParameterSlider.h"
#include "PlugInEditorHeader.h"

#include <atomic>
#include <memory>

namespace zarn::audio
{
class Reverberation;
}

class SolvarentSurroundAudioProcessorEditor : public BasePluginEditor,
                                               public juce::Timer,
                                               public CurveEditor::Listener,
                                               public EqualizerCurveEditor::Listener,
                                               public BasePlugInProcessor::Listener,
                                               public PlugInEditorHeader::Listener,
                                               public juce::Slider::Listener,
                                               public juce::ComboBox::Listener,
                                               public juce::Button::Listener
{
public:
    explicit SolvarentSurroundAudioProcessorEditor (BasePlugInProcessor* processor);
    ~SolvarentSurroundAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setControlHighlight (ParameterControlHighlightInfo info) override;
    int getControlParameterIndex (juce::Component& component) override;

    void updateParameterControls() override;
    void setTheme (ThemeId id) override;

    /** Any thread: only marks the controls for the next timer tick. */
    void parameterChanged (int publicIndex) override;

    void timerCallback() override;

    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    void handleDragStarted (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    void handleDragEnded (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    void handlePositionChanged (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;
    void handleDoubleClick (CurveEditor* editor, int id, CurveEditor::Handle& handle) override;

    void bandDefinitionChanged (EqualizerCurveEditor* editor, int band,
                                EqualizerCurveEditor::BandDefinition& definition) override;
    void resetBand (EqualizerCurveEditor* editor, int band) override;

    //==============================================================================
    /** Hands the processor the parameters that preset loads leave alone. */
    void updateIgnoreList();

    /** The theme-dependent colours of the equaliser's sum curves. */
    void updateTheme();

    /** Rebuilds the decay curve from the engine's decay evaluation. */
    void updateReverbTimeCurve();

    /** Rebuilds the decay handles and grid from the engine, then the curve. */
    void updateReverbTimeHandles();

    /** Rebuilds the four equaliser bands from the engine. */
    void updateBands();

    /** True while a processor notification waits for the timer. */
    bool areParametersChanged() const noexcept { return parametersChanged.load(); }

    double getScaleSampleRate() const noexcept { return sampleRate; }
    float getLevelOffset() const noexcept { return levelOffset; }

    /** Normalised position of a frequency on both frequency scales, and back. */
    float frequencyToPosition (float frequency) const;
    float positionToFrequency (float position) const;

    /** The engine indices the decay and equaliser editors write. */
    enum EngineParameter
    {
        dryLevel = 0,
        reverbLevel = 1,
        reverbTime = 2,
        lowBoost = 3,
        crossOverFrequency = 4,
        cutOffFrequency = 5,
        preDelay = 6,
        roomSize = 7,
        stereoSpread = 8,
        modulationRate = 9,
        modulationDepth = 10,
        earlyReflectionsLevel = 11,
        earlyReflectionsType = 12,
        highPassCutOff = 13,
        highPassSlope = 14,
        lowShelfCutOff = 15,
        lowShelfGain = 16,
        lowShelfSlope = 17,
        highShelfCutOff = 18,
        highShelfGain = 19,
        highShelfSlope = 20,
        lowPassCutOff = 21,
        lowPassSlope = 22,
        bypassDrySignal = 23,
        bypassLateReverb = 24,
        bypassEarlyReflections = 25
    };

private:
    /** Writes one engine parameter without effectuating and tells the host. */
    void writeParameter (int internalId, float value);
    float readParameter (int internalId) const;
    void readRange (int internalId, float& minimum, float& maximum) const;
    float clampToRange (int internalId, float value) const;

    /** One user edit, from its start to its end; edits nested in one (the writes of a
        drag) belong to it. At the start the settings are kept; every parameter that
        the edit changes gets a host gesture from its first change to the edit's end;
        at the end, when the settings differ from those kept, the kept ones become
        the newest undo step. */
    void beginEdit();
    void endEdit();

    /** Opens the host gesture of a parameter the current edit is about to change. */
    void touchParameter (int internalId);

    struct ScopedEdit
    {
        explicit ScopedEdit (SolvarentSurroundAudioProcessorEditor& e) : editor (e) { editor.beginEdit(); }
        ~ScopedEdit() { editor.endEdit(); }
        SolvarentSurroundAudioProcessorEditor& editor;
    };

    /** Moves the linked level fader to the edited one's value plus offset. */
    void followLinkedLevel (juce::Slider& edited, juce::Slider& linked, float offset);
    void setFrequencyScales (double newSampleRate);

    std::unique_ptr<juce::Label> createLabel (const juce::String& name, const juce::String& text, bool bold = false);
    std::unique_ptr<ParameterSlider> createSlider (const juce::String& name, const juce::String& tooltip,
                                                   juce::Slider::SliderStyle style, int textBoxWidth, double skew);

    std::atomic<bool> parametersChanged { false };
    zarn::audio::Reverberation* engine = nullptr;     // for the decay evaluation; null for a foreign engine
    zarn::audio::BaseAudioProcessor* parameterEngine; // the processor's engine
    double sampleRate = 44100.0;
    float minFrequency = 10.0f;
    float maxFrequency = 22050.0f;
    float lowBoostRange[2] { 20.0f, 200.0f };
    float levelOffset = 0.0f;
    int editDepth = 0;                      // nesting of the user edit in progress, 0 for none
    juce::MemoryBlock settingsBeforeEdit;   // the settings when the edit started
    juce::Array<int> editGestures;          // public indices whose gesture the edit opened
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;

public:
    // Child components, in stacking order (first at the back). Public for tests
    // and the screenshot tool.
    std::unique_ptr<juce::Component> lowerPanel;
    std::unique_ptr<juce::Component> upperPanel;
    std::unique_ptr<PlugInEditorHeader> header;
    std::unique_ptr<Axis> timeAxis;
    std::unique_ptr<ParameterSlider> earlyReflectionsLevelSlider;
    std::unique_ptr<ParameterSlider> reverbLevelSlider;
    std::unique_ptr<juce::Label> reverbLevelLabel;
    std::unique_ptr<ParameterSlider> roomSizeSlider;
    std::unique_ptr<juce::Label> roomSizeLabel;
    std::unique_ptr<ParameterSlider> modulationRateSlider;
    std::unique_ptr<juce::Label> modulationRateLabel;
    std::unique_ptr<ParameterSlider> modulationDepthSlider;
    std::unique_ptr<juce::Label> modulationDepthLabel;
    std::unique_ptr<ParameterSlider> preDelaySlider;
    std::unique_ptr<juce::Label> preDelayLabel;
    std::unique_ptr<juce::ComboBox> earlyReflectionsModeList;
    std::unique_ptr<juce::Label> earlyReflectionsModeLabel;
    std::unique_ptr<ParameterSlider> stereoSpreadSlider;
    std::unique_ptr<juce::Label> stereoSpreadLabel;
    std::unique_ptr<ParameterSlider> dryLevelSlider;
    std::unique_ptr<juce::Label> dryLevelLabel;
    std::unique_ptr<Axis> rtFrequencyAxis;
    std::unique_ptr<CurveEditor> reverbTimeEditor;
    std::unique_ptr<Axis> gainAxis;
    std::unique_ptr<Axis> eqFrequencyAxis;
    std::unique_ptr<EqualizerCurveEditor> equalizerEditor;
    std::unique_ptr<juce::Label> reverbTimeEditorLabel;
    std::unique_ptr<juce::Label> equalizerLabel;
    std::unique_ptr<ParameterSlider> reverbTimeSlider;
    std::unique_ptr<juce::Label> reverbTimeLabel;
    std::unique_ptr<juce::Label> erLevelLabel;
    std::unique_ptr<juce::ToggleButton> dryToggle;
    std::unique_ptr<juce::ToggleButton> reverbToggle;
    std::unique_ptr<juce::ToggleButton> earlyReflectionsToggle;
    std::unique_ptr<IconButton> ignoreLevelsButton;
    std::unique_ptr<IconButton> lockLevelsButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvarentSurroundAudioProcessorEditor)
};
