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
    publicIndex = processor != nullptr ? processor->findPublicParameterIndex (internalId) : -1;

    if (processor == nullptr || engine == nullptr)
        return;

    const auto* description = processor->findPublicParameter (internalId);

    if (description == nullptr)
        return;

    float minimum = 0.0f, maximum = 0.0f;
    engine->getParameterRange (internalId, minimum, maximum);
    setRange (minimum, maximum, description->interval);
    setValue (engine->getParameterValue (internalId), juce::dontSendNotification);
    setDoubleClickReturnValue (true, description->defaultValue);
}

void ParameterSlider::startedDragging()
{
    if (processor != nullptr && publicIndex >= 0)
        processor->beginParameterChangeGesture (publicIndex);
}

void ParameterSlider::stoppedDragging()
{
    if (processor != nullptr && publicIndex >= 0)
        processor->endParameterChangeGesture (publicIndex);
}

void ParameterSlider::valueChanged()
{
    if (processor == nullptr || engine == nullptr)
        return;

    engine->setParameterValue (internalId, (float) getValue(), effectuate);
    processor->notifyInternalParameterChange (internalId);
}
