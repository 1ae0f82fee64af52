#pragma once

// A slider bound to one engine parameter.
//
// attachParameter takes the slider's range, step, double-click value and current
// value from the engine and the processor's parameter table, without notifying
// anybody. Every value change that carries a notification is written straight
// into the engine (with the effectuate flag the slider was bound with) and
// reported to the host; every user edit (drag, each mouse-wheel step, each
// arrow-key step, a typed value, a double-click reset) is bracketed by the host's
// change gesture and reported to the slider's listeners as a drag start and end.
// A typed value is read by the parameter's own text reader, the one the host's
// text calls use; a text it cannot read leaves the value as it is.
// An unbound slider is a plain juce::Slider.
//
// Message thread only.

#include "BasePlugInProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ParameterSlider : public juce::Slider
{
public:
    explicit ParameterSlider (const juce::String& componentName);

    /** Binds or re-binds the slider; moves it to the engine's value without writing
        the engine, telling the host or calling the slider's listeners. An id without
        a public parameter keeps the binding (public index -1) but leaves range,
        value and double-click value as they were. */
    void attachParameter (BasePlugInProcessor* processor, zarn::audio::BaseAudioProcessor* engine,
                          int internalId, bool effectuate);

    /** The host-visible index of the bound parameter, -1 when it has none. */
    int getPublicParameterIndex() const noexcept { return publicIndex; }

    /** The engine index of the bound parameter, -1 while unbound. */
    int getInternalParameterId() const noexcept { return internalId; }

    /** The effectuate flag of every engine write. */
    bool getEffectuate() const noexcept { return effectuate; }

    /** The plain value a text typed into the value box stands for; the current
        value for a text the parameter cannot read. */
    double getValueFromText (const juce::String& text) override;

    /** Arrow keys step the value as one user edit, like a mouse-wheel step. */
    bool keyPressed (const juce::KeyPress& key) override;

    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

private:
    /** The host-visible parameter this slider edits (null when unbound). */
    juce::AudioProcessorParameter* getHostParameter() const;

    BasePlugInProcessor* processor = nullptr;
    zarn::audio::BaseAudioProcessor* engine = nullptr;
    int publicIndex = -1;
    int internalId = -1;
    bool effectuate = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
