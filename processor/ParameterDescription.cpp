#include "ParameterDescription.h"

#include <cmath>
#include <stdexcept>

ParameterDescription::ParameterDescription (zarn::audio::BaseAudioProcessor* engine_, int internalId_,
                                            juce::String name_, juce::String unit_, float interval_,
                                            ParameterMappingMode mode)
    : engine (engine_),
      internalId (internalId_),
      name (std::move (name_)),
      unit (std::move (unit_)),
      interval (interval_),
      defaultValue (0.0f),
      defaultNormalizedValue (0.0f),
      mappingMode (mode)
{
    defaultValue = engine->getParameterValue (internalId);
    defaultNormalizedValue = getNormalizedParameterValue();
}

void ParameterDescription::getRange (float& min, float& max) const
{
    engine->getParameterRange (internalId, min, max);
}

float ParameterDescription::getNormalizedParameterValue() const
{
    float min = 0.0f, max = 0.0f;
    getRange (min, max);

    if (mappingMode != linearMapping && mappingMode != logarithmicMapping)
        throw std::runtime_error ("Unknown mapping mode");

    const float value = engine->getParameterValue (internalId);

    if (mappingMode == linearMapping)
        return (value - min) / (max - min);

    return (float) (std::log10 ((double) (value / min)) / std::log10 ((double) (max / min)));
}

float ParameterDescription::toPlainValue (float normalized) const
{
    float min = 0.0f, max = 0.0f;
    getRange (min, max);

    switch (mappingMode)
    {
        case linearMapping:
            return (max - min) * normalized + min;

        case logarithmicMapping:
            return (float) ((double) min * std::pow ((double) (max / min), (double) normalized));

        default:
            throw std::runtime_error ("Unknown mapping mode");
    }
}

float ParameterDescription::toNormalizedValue (float plainValue) const
{
    float min = 0.0f, max = 0.0f;
    getRange (min, max);

    switch (mappingMode)
    {
        case linearMapping:
            return (plainValue - min) / (max - min);

        case logarithmicMapping:
            return (float) (std::log10 ((double) (plainValue / min)) / std::log10 ((double) (max / min)));

        default:
            throw std::runtime_error ("Unknown mapping mode");
    }
}

void ParameterDescription::setNormalizedParameterValue (float normalized, bool effectuate)
{
    const float value = toPlainValue (normalized);
    engine->setParameterValue (internalId, value, effectuate);
}

bool ParameterDescription::isSwitch() const
{
    float min = 0.0f, max = 0.0f;
    getRange (min, max);
    return interval == max - min;
}

juce::String ParameterDescription::getText() const
{
    return getTextForPlainValue (engine->getParameterValue (internalId));
}

juce::String ParameterDescription::getTextForPlainValue (float plainValue) const
{
    juce::String text;

    if (isSwitch())
        text = plainValue > 0.5f ? "On" : "Off";
    else
        text = juce::String ((double) plainValue, 2);

    return text + " " + unit;
}

float ParameterDescription::getPlainValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim();

    if (isSwitch())
    {
        if (trimmed.startsWithIgnoreCase ("on") || trimmed.equalsIgnoreCase ("true"))
            return 1.0f;

        if (trimmed.startsWithIgnoreCase ("off") || trimmed.equalsIgnoreCase ("false"))
            return 0.0f;
    }

    if (! trimmed.containsAnyOf ("0123456789"))
        return engine->getParameterValue (internalId);

    // The number a text starts with; a unit after it is ignored.
    const auto value = (float) trimmed.getDoubleValue();
    return std::isfinite (value) ? value : engine->getParameterValue (internalId);
}
