#pragma once

// The host parameters of the LV2 plug-in as LV2 control input ports.
//
// The framework's LV2 wrapper offers parameters only as LV2 parameters
// (patch:Set messages on its event ports). Hosts such as Ardour 7 take plug-in
// values from such messages only for file paths, and jalv's console sets
// control ports only, so there the parameters could be neither seen nor set
// nor automated. Control ports are what every LV2 host reads, sets, stores and
// automates. The guarded copy of the wrapper (processor/Lv2ClientGuard.cmake)
// places one port per host parameter after its own ports and routes them here.
//
// An input port belongs to the host: the plug-in may not write it. Values flow
// like this:
// - host to plug-in: at the start of every run the audio thread applies each
//   port whose value the host changed since the last run (readHostValues);
// - plug-in to host: a change made inside the plug-in (its editor, a program
//   or a state restore while the editor is open) is reported by the plug-in's
//   UI through the host's port write function, with the editor's gestures as
//   ui:touch begin and end, so the host shows it and records it as automation
//   (reportToHost, from the UI's idle callback);
// - programs the host loads from the bundle's presets carry their port values,
//   and the ports' defaults are the values an instance starts with.

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/ui/ui.h"

#include <atomic>
#include <memory>

namespace zarn::lv2
{
/** Where the framework's LV2 wrapper puts its ports: the audio inputs, the audio
    outputs, the event input and output, the latency, free-wheeling and enabled
    ports; then ours, one control input per host parameter. The one place that
    numbers them: the Turtle writers describe these indices, the instance
    connects its parameter ports at them and refuses to run when the wrapper's
    own numbering differs (runsIn, Lv2InstanceFactory.h). */
struct PortLayout
{
    int numAudioInputs = 0;
    int numAudioOutputs = 0;

    int eventInput() const noexcept { return numAudioInputs + numAudioOutputs; }
    int eventOutput() const noexcept { return eventInput() + 1; }
    int latency() const noexcept { return eventInput() + 2; }
    int freeWheeling() const noexcept { return eventInput() + 3; }
    int enabled() const noexcept { return eventInput() + 4; }
    int firstParameter() const noexcept { return eventInput() + 5; }

    static PortLayout forProcessor (const juce::AudioProcessor& processor);
};

/** A host parameter's value in the port's units: the plain value of a ranged
    parameter (the shortest decimal within getTolerance of it), the normalised
    value of any other. */
float getPlainValue (const juce::AudioProcessorParameter& parameter);

/** The parameter's default (what the host reports for "reset to default", the
    value an instance starts with) in the same units and form as getPlainValue. */
float getPlainDefaultValue (const juce::AudioProcessorParameter& parameter);

/** Below this difference two plain values of the parameter count as equal: a
    millionth of its range, well above the rounding of the normalised value. */
float getTolerance (const juce::AudioProcessorParameter& parameter);

/** The plain value's normalised form, clamped to the parameter's range. */
float toNormalisedValue (const juce::AudioProcessorParameter& parameter, float plain);

/** The plain range of a parameter (0 to 1 for one that is not ranged). */
juce::Range<float> getPlainRange (const juce::AudioProcessorParameter& parameter);

/**
    The control ports of one plug-in instance, after the wrapper's own ports
    (PortLayout::firstParameter of the processor's channel counts). Created with
    the instance, after the processor has its buses and has reached its starting
    values (which are the ports' defaults); destroyed with it.

    Threads: connect on the host's thread before run; readHostValues on the audio
    thread; attachUi, detachUi and reportToHost on the UI thread.
*/
class ParameterPorts : private juce::AudioProcessorListener
{
public:
    explicit ParameterPorts (juce::AudioProcessor& processor);
    ~ParameterPorts() override;

    int getNumPorts() const noexcept { return numPorts; }
    int getFirstPortIndex() const noexcept { return firstPortIndex; }

    /** Connects the port of a parameter; false, changing nothing, for another port. */
    bool connect (int portIndex, void* data) noexcept;

    /** Applies every connected port whose value the host changed since the last
        call; a value that is not finite is ignored, as is the host echoing a value
        that the UI reported. Audio thread, before the block is processed. */
    void readHostValues() noexcept;

    /** The UI's link to the host: its port write function and, when the host
        offers ui:touch, its gesture function. */
    void attachUi (LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch) noexcept;
    void detachUi (LV2UI_Controller controller) noexcept;

    /** Tells the host, through the attached UI, every value that differs from the
        host's, and the gestures begun and ended since the last call: a gesture
        that ended and a new one that began between two calls reach the host as
        a release and a new touch, and the host is released only when no gesture
        runs any more. */
    void reportToHost();

private:
    struct Port
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        const float* buffer = nullptr;
        float tolerance = 0.0f;                    // getTolerance of the parameter
        std::atomic<float> hostValue { 0.0f };     // what the host's port held at the last run
        std::atomic<float> reported { std::numeric_limits<float>::quiet_NaN() };  // last value the UI sent
        std::atomic<int> gesturesBegun { 0 };      // gestures begun since the last report
        std::atomic<bool> inGesture { false };     // a gesture is running now
        bool hostTouching = false;                 // what the host was told (UI thread only)
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    juce::AudioProcessor& processor;
    const int firstPortIndex;
    const int numPorts;
    std::unique_ptr<Port[]> ports;

    LV2UI_Write_Function uiWrite = nullptr;
    LV2UI_Controller uiController = nullptr;
    const LV2UI_Touch* uiTouch = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ParameterPorts)
};
} // namespace zarn::lv2
