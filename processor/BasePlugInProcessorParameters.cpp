// Host parameters: the public parameter operations, the listener list and the
// parameter objects that the format wrappers show to the host.

#include "BasePlugInProcessor.h"

#include <cmath>

//==============================================================================
/** One public parameter as the wrappers see it. Every call forwards to the
    processor's parameter operations, so the host, the editor and the legacy
    calls all meet the same ParameterDescription. Formats with numeric ids
    (VST3, AAX) get the public index, stable across versions; LV2, whose ids
    must be names, gets the parameter's name. The range in plain units lets LV2
    hosts show real values. */
class BasePlugInProcessor::HostParameter : public juce::RangedAudioParameter
{
public:
    HostParameter (BasePlugInProcessor& owner_, int publicIndex_)
        : juce::RangedAudioParameter (juce::ParameterID (owner_.parameters[publicIndex_]->name, 1),
                                      owner_.parameters[publicIndex_]->name),
          owner (owner_),
          publicIndex (publicIndex_),
          description (*owner_.parameters[publicIndex_]),
          range (createRange (description))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return owner.getParameter (publicIndex); }
    void setValue (float newValue) override { owner.setParameter (publicIndex, newValue); }
    float getDefaultValue() const override { return owner.getParameterDefaultValue (publicIndex); }

    juce::String getName (int maximumStringLength) const override
    {
        return description.name.substring (0, maximumStringLength);
    }

    juce::String getLabel() const override { return description.unit; }

    juce::String getText (float normalizedValue, int maximumStringLength) const override
    {
        try
        {
            const auto plain = description.toPlainValue (juce::jlimit (0.0f, 1.0f, normalizedValue));
            const auto& names = description.valueNames;

            if (! names.isEmpty())
                return names[juce::jlimit (0, names.size() - 1, getChoiceIndex (plain))].substring (0, maximumStringLength);

            return description.getTextForPlainValue (plain).substring (0, maximumStringLength);
        }
        catch (const std::exception&)
        {
            return {};
        }
    }

    float getValueForText (const juce::String& text) const override
    {
        try
        {
            float min = 0.0f, max = 0.0f;
            description.engine->getParameterRange (description.internalId, min, max);

            // A choice's value by its name; a number is read as for any parameter.
            const auto index = description.valueNames.indexOf (text.trim(), true);
            const auto plain = juce::jlimit (min, max, index >= 0 ? min + (float) index
                                                                  : description.getPlainValueForText (text));
            return juce::jlimit (0.0f, 1.0f, description.toNormalizedValue (plain));
        }
        catch (const std::exception&)
        {
            return getValue();
        }
    }

    int getNumSteps() const override
    {
        if (! description.valueNames.isEmpty())
            return description.valueNames.size();

        return description.isSwitch() ? 2 : juce::AudioProcessor::getDefaultNumParameterSteps();
    }

    bool isDiscrete() const override { return description.isSwitch() || ! description.valueNames.isEmpty(); }
    bool isBoolean() const override { return description.isSwitch(); }
    bool isAutomatable() const override { return true; }

private:
    /** The value a plain value selects, counted from the range's minimum and
        rounded as the engine rounds a choice. */
    int getChoiceIndex (float plain) const
    {
        float min = 0.0f, max = 0.0f;
        description.engine->getParameterRange (description.internalId, min, max);
        return (int) (plain - min + 0.5f);
    }

    static juce::NormalisableRange<float> createRange (const ParameterDescription& d)
    {
        float min = 0.0f, max = 1.0f;
        d.engine->getParameterRange (d.internalId, min, max);

        return { min, max,
                 [&d] (float, float, float normalized) { return d.toPlainValue (normalized); },
                 [&d] (float, float, float plain) { return d.toNormalizedValue (plain); },
                 [] (float low, float high, float plain) { return juce::jlimit (low, high, plain); } };
    }

    BasePlugInProcessor& owner;
    const int publicIndex;
    const ParameterDescription& description;
    const juce::NormalisableRange<float> range;
};

//==============================================================================
void BasePlugInProcessor::createHostParameters()
{
    jassert (getParameters().isEmpty());

    for (int i = 0; i < parameters.size(); ++i)
        addParameter (new HostParameter (*this, i));
}

int BasePlugInProcessor::getNumParameters()
{
    return parameters.size();
}

const juce::String BasePlugInProcessor::getParameterName (int publicIndex)
{
    return isPublicIndex (publicIndex) ? parameters[publicIndex]->name : juce::String();
}

float BasePlugInProcessor::getParameter (int publicIndex)
{
    return isPublicIndex (publicIndex) ? parameters[publicIndex]->getNormalizedParameterValue() : -1.0f;
}

const juce::String BasePlugInProcessor::getParameterText (int publicIndex)
{
    return isPublicIndex (publicIndex) ? parameters[publicIndex]->getText() : juce::String();
}

float BasePlugInProcessor::getParameterDefaultValue (int publicIndex)
{
    if (! isPublicIndex (publicIndex))
        return 0.0f;

    return publicIndex < hostDefaultValues.size() ? hostDefaultValues.getUnchecked (publicIndex)
                                                  : parameters[publicIndex]->defaultNormalizedValue;
}

void BasePlugInProcessor::takeCurrentValuesAsHostDefaults()
{
    jassert (hostDefaultValues.isEmpty());  // hosts read the defaults once: they may not change
    hostDefaultValues.clearQuick();

    for (int i = 0; i < parameters.size(); ++i)
    {
        float value = parameters[i]->defaultNormalizedValue;

        try
        {
            value = parameters[i]->getNormalizedParameterValue();
        }
        catch (const std::exception&)
        {
        }

        hostDefaultValues.add (value);
    }
}

bool BasePlugInProcessor::canEffectuateHostChangeNow() const
{
    if (getActiveEditor() != nullptr)
        return false;

    return isNonRealtime() || juce::MessageManager::existsAndIsCurrentThread();
}

void BasePlugInProcessor::setParameter (int publicIndex, float normalizedValue)
{
    if (! isPublicIndex (publicIndex) || ! std::isfinite (normalizedValue))
        return;

    const bool effectuate = canEffectuateHostChangeNow();

    try
    {
        parameters[publicIndex]->setNormalizedParameterValue (normalizedValue, effectuate);
    }
    catch (const std::exception&)
    {
        return;
    }

    // Marked after the write, so that the message thread cannot complete the
    // rebuild before the value it needs has arrived.
    if (! effectuate)
        markParameterChangesPending();

    notifyListeners (publicIndex);
}

void BasePlugInProcessor::resetParameter (int publicIndex, bool notifyHost)
{
    if (! isPublicIndex (publicIndex))
        return;

    auto& description = *parameters[publicIndex];
    const bool effectuate = canEffectuateHostChangeNow();

    try
    {
        engine->setParameterValue (description.internalId, description.defaultValue, effectuate);
    }
    catch (const std::exception&)
    {
        return;
    }

    if (! effectuate)
        markParameterChangesPending();

    if (notifyHost)
        notifyInternalParameterChange (description.internalId);
}

void BasePlugInProcessor::notifyInternalParameterChange (int internalId)
{
    const int publicIndex = findPublicParameterIndex (internalId);

    if (publicIndex < 0)
        return;

    sendValueToHost (publicIndex, parameters[publicIndex]->getNormalizedParameterValue());
}

void BasePlugInProcessor::sendValueToHost (int publicIndex, float normalizedValue)
{
    if (auto* parameter = getParameters()[publicIndex])
        parameter->sendValueChangedMessageToListeners (normalizedValue);
}

int BasePlugInProcessor::findPublicParameterIndex (int internalId) const
{
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters[i]->internalId == internalId)
            return i;

    return -1;
}

ParameterDescription* BasePlugInProcessor::findPublicParameter (int internalId) const
{
    const int publicIndex = findPublicParameterIndex (internalId);
    return publicIndex >= 0 ? parameters[publicIndex] : nullptr;
}

int BasePlugInProcessor::getInternalParameterId (int publicIndex) const
{
    return parameters[publicIndex]->internalId;
}

//==============================================================================
void BasePlugInProcessor::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock lock (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void BasePlugInProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock lock (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void BasePlugInProcessor::notifyListeners (int publicIndex)
{
    // Held for the whole walk: a listener that another thread removes is not called
    // once removeListener has returned. The lock is re-entrant, so a listener may
    // remove itself from inside its call; the position then follows the shrunk list.
    const juce::ScopedLock lock (listenerLock);

    for (int position = listeners.size(); position > 0;)
    {
        position = juce::jmin (position, listeners.size());

        if (position == 0)
            break;

        --position;
        listeners.getUnchecked (position)->parameterChanged (publicIndex);
    }
}
