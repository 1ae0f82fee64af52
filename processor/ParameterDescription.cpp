#include "ParameterDescription.h"

#include <cmath>
#include <stdexcept>

ParameterDescription::ParameterDescription (zarn::audio::BaseAudioProcessor* engine_, int internalId_,
                                            juce::String name_, juce::String unit_, float interval_,
                                            ParameterMappingMode mode, juce::String valueUnit_)
    : engine (engine_),
      internalId (internalId_),
      name (std::move (name_)),
      unit (std::move (unit_)),
      valueUnit (std::move (valueUnit_)),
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

    // A host's two-step parameter is On from half way (a VST3 step count of 1,
    // an LV2 toggle written as 0.5); the engine would take the middle as Off.
    if (interval == max - min && mappingMode == linearMapping)
        return normalized >= 0.5f ? max : min;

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

namespace
{
/** The length of the decimal number at the start of `text` (sign, digits with at
    most one point, an optional exponent), 0 when it does not start with one. */
int numberLength (juce::String::CharPointerType text)
{
    int length = 0;
    const auto at = [&text] (int i) { return text[i]; };

    if (at (length) == '+' || at (length) == '-')
        ++length;

    int digits = 0;

    while (juce::CharacterFunctions::isDigit (at (length)))
        ++length, ++digits;

    if (at (length) == '.')
    {
        ++length;

        while (juce::CharacterFunctions::isDigit (at (length)))
            ++length, ++digits;
    }

    if (digits == 0)
        return 0;

    if (at (length) == 'e' || at (length) == 'E')
    {
        int exponent = length + 1;

        if (at (exponent) == '+' || at (exponent) == '-')
            ++exponent;

        if (juce::CharacterFunctions::isDigit (at (exponent)))
        {
            while (juce::CharacterFunctions::isDigit (at (exponent)))
                ++exponent;

            length = exponent;
        }
    }

    return length;
}

/** The spellings of units that a typed value may carry, each with its quantity
    and its size in the quantity's base unit. */
struct UnitSpelling
{
    const char* text;  // compared without regard to case
    int quantity;
    double size;
};

enum Quantity
{
    time,
    frequency,
    level,
    proportion,
    levelPerOctave
};

constexpr UnitSpelling unitSpellings[] = {
    { "s", time, 1.0 },          { "sec", time, 1.0 },        { "ms", time, 0.001 },
    { "Hz", frequency, 1.0 },    { "kHz", frequency, 1000.0 },
    { "dB", level, 1.0 },
    { "%", proportion, 1.0 },
    { "dB/oct", levelPerOctave, 1.0 }, { "dB/oct.", levelPerOctave, 1.0 }, { "dB/octave", levelPerOctave, 1.0 },
};

/** The spelling of a unit as written, with or without blanks around a "/". */
const UnitSpelling* findSpelling (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, "/", {});
    parts.trim();
    const auto compact = parts.joinIntoString ("/");

    for (const auto& spelling : unitSpellings)
        if (compact.equalsIgnoreCase (spelling.text))
            return &spelling;

    return nullptr;
}

/** The factor that turns a number written with the unit `written` into one in the
    parameter's `unit`: 1 for any spelling of that unit, 1000 for seconds written
    where the unit is milliseconds, and so on. False for a unit of another quantity
    or no unit at all; a unit of the parameter that the table does not know matches
    only itself. */
bool conversionFactor (const juce::String& written, const juce::String& unit, double& factor)
{
    if (unit.isEmpty())
        return false;

    const auto* to = findSpelling (unit);

    if (to == nullptr)
    {
        factor = 1.0;
        return written.equalsIgnoreCase (unit);
    }

    const auto* from = findSpelling (written);

    if (from == nullptr || from->quantity != to->quantity)
        return false;

    factor = from->size / to->size;
    return true;
}
} // namespace

bool ParameterDescription::readPlainValue (const juce::String& text, float& plainValue) const
{
    const auto trimmed = text.trim();

    if (isSwitch())
    {
        if (trimmed.equalsIgnoreCase ("on") || trimmed.equalsIgnoreCase ("true"))
        {
            plainValue = 1.0f;
            return true;
        }

        if (trimmed.equalsIgnoreCase ("off") || trimmed.equalsIgnoreCase ("false"))
        {
            plainValue = 0.0f;
            return true;
        }
    }

    const int length = numberLength (trimmed.getCharPointer());

    if (length == 0)
        return false;

    // After the number only a unit of the parameter's quantity may follow, with or
    // without a blank.
    const auto rest = trimmed.substring (length).trimStart();
    double factor = 1.0;

    if (rest.isNotEmpty() && ! conversionFactor (rest, getReadingUnit(), factor))
        return false;

    // The framework's reader does not depend on the process locale (a host may have
    // set a decimal comma); the syntax was checked above.
    const auto value = (float) (trimmed.substring (0, length).getDoubleValue() * factor);

    if (! std::isfinite (value))
        return false;

    plainValue = value;
    return true;
}

float ParameterDescription::getPlainValueForText (const juce::String& text) const
{
    float value = 0.0f;
    return readPlainValue (text, value) ? value : engine->getParameterValue (internalId);
}
