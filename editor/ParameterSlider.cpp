/*
 * Binds a juce::Slider to one engine parameter through the processor's public parameter table.
 * attachParameter copies the range, step, default and current value. valueChanged then writes each
 * notified change into the engine and reports it to the processor, and drag starts and ends become
 * host change gestures. Text typed into the value box is read by the parameter description's own
 * reader.
 */
#include "ParameterSlider.h"

ParameterSlider::ParameterSlider (const juce::String& componentName)
    : juce::Slider (componentName)
{
}

void ParameterSlider::attachParameter (BasePlugInProcessor* newProcessor, zarn::audio::BaseAudioProcessor* newEngine,
                                       int newInternalId, bool newEffectuate)
{
    processor = newProcessor;
    engine = newEngine;
    internalId = newInternalId;
    effectuate = newEffectuate;
    // The public index is worked out before the null checks, so a binding with a null engine still
    // finds its host parameter for gestures.
    publicIndex = processor != nullptr ? processor->findPublicParameterIndex (internalId) : -1;

    if (processor == nullptr || engine == nullptr)
        return;

    const auto* description = processor->findPublicParameter (internalId);

    if (description == nullptr)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (internalId, minimum, maximum);
    setRange (minimum, maximum, description->interval);
    // dontSendNotification keeps valueChanged from writing the value back into the engine while
    // binding.
    setValue (engine->getParameterValue (internalId), juce::dontSendNotification);
    setDoubleClickReturnValue (true, description->defaultValue);
}

double ParameterSlider::getValueFromText (const juce::String& text)
{
    if (processor == nullptr || engine == nullptr)
        return juce::Slider::getValueFromText (text);

    const auto* description = processor->findPublicParameter (internalId);
    float value = 0.0f;

    if (description != nullptr && description->readPlainValue (text, value))
        return value;

    // An unreadable text yields the current value, so the edit changes nothing.
    return getValue();
}

bool ParameterSlider::keyPressed (const juce::KeyPress& key)
{
    const bool isStep = ! key.getModifiers().isAnyModifierKeyDown()
                        && (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey
                            || key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey);

    if (! isStep || ! isEnabled())
        return juce::Slider::keyPressed (key);

    // The scoped notification runs startedDragging before the step and stoppedDragging after it,
    // so the host sees one change gesture per key step.
    ScopedDragNotification edit (*this);
    return juce::Slider::keyPressed (key);
}

juce::AudioProcessorParameter* ParameterSlider::getHostParameter() const
{
    if (processor == nullptr || publicIndex < 0)
        return nullptr;

    // An index past the end of the array yields null, which the gesture calls skip.
    return processor->getParameters()[publicIndex];
}

void ParameterSlider::startedDragging()
{
    if (auto* parameter = getHostParameter())
        parameter->beginChangeGesture();
}

void ParameterSlider::stoppedDragging()
{
    if (auto* parameter = getHostParameter())
        parameter->endChangeGesture();
}

void ParameterSlider::valueChanged()
{
    if (processor == nullptr || engine == nullptr)
        return;

    engine->setParameterValue (internalId, (float) getValue(), effectuate);
    processor->notifyInternalParameterChange (internalId);
}
