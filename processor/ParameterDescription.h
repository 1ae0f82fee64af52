#pragma once

// One host-visible parameter of a plug-in: maps between the host's normalised
// value (0 to 1) and the engine's plain value of one engine parameter, and
// formats that value as text.
//
// The range is never stored: every mapping asks the engine, so a description
// always agrees with the engine it belongs to. The engine guards its own
// parameter state, so these operations may be called from any thread.

#include "dsp/BaseAudioProcessor.h"

#include <juce_core/juce_core.h>

class ParameterDescription
{
public:
    /** Stored as a plain int, so that any integer a caller converts is a value of
        the type and each mapping can check it: without a fixed underlying type a
        mode such as 7 would be undefined behaviour, which a compiler may take as
        licence to drop the very check that refuses it. */
    enum ParameterMappingMode : int
    {
        linearMapping = 0,      // normalised = (value - min) / (max - min)
        logarithmicMapping = 1  // normalised = log10 (value / min) / log10 (max / min)
    };

    /** Reads the default from the engine; the engine's std::out_of_range for an
        unknown internal id passes out of the constructor. `valueUnit` is the unit
        the values are measured in when `unit` is empty because the texts show none
        (the output equaliser's "Hz", "dB" and "dB/oct"): typed texts may carry it. */
    ParameterDescription (zarn::audio::BaseAudioProcessor* engine, int internalId, juce::String name,
                          juce::String unit, float interval, ParameterMappingMode mode,
                          juce::String valueUnit = {});

    /** The engine's current value mapped to 0..1. Throws std::runtime_error
        ("Unknown mapping mode") for a mode that is neither linear nor logarithmic. */
    float getNormalizedParameterValue() const;

    /** Maps `normalized` to a plain value and writes it to the engine (which clamps it). */
    void setNormalizedParameterValue (float normalized, bool effectuate);

    /** The two mappings on their own, for values that are not the engine's current one.
        A switch takes a normalised value of 0.5 or more as On, as hosts take a
        two-step parameter. */
    float toPlainValue (float normalized) const;
    float toNormalizedValue (float plainValue) const;

    /** A switch is a parameter whose step spans its whole range ("On"/"Off"). */
    bool isSwitch() const;

    /** The display text of the current value: "On " or "Off " for a switch, otherwise
        the value with two decimals; then a blank and the unit. */
    juce::String getText() const;

    /** The same text for any plain value. */
    juce::String getTextForPlainValue (float plainValue) const;

    /** Reads a text that a user typed as a plain value: a number ("12.5", "-1e1",
        "+3"), alone or followed by a unit of the parameter's quantity, in any case
        and with or without blanks: its own unit ("12.5 dB", "12.5db"), another
        spelling of it ("4.5 s" for "sec", "12 dB / oct." for "dB/oct") or a multiple
        of it, converted ("250 ms" for a time in seconds, "2.5 kHz" for one in Hz).
        For a switch also "On", "Off", "true" or "false". The value is not clamped
        to the range. False, with `plainValue` untouched, for any other text (no
        number, a value that is not finite, a decimal comma, a unit of another
        quantity or anything else after the number). */
    bool readPlainValue (const juce::String& text, float& plainValue) const;

    /** readPlainValue, with the current value for a text it cannot read. */
    float getPlainValueForText (const juce::String& text) const;

    /** For a choice (the early-reflection model): the names of its values, from
        the range's minimum in steps of one. Hosts are shown a choice's value by
        its name, and read its name or its number. Empty for other parameters. */
    juce::StringArray valueNames;

    zarn::audio::BaseAudioProcessor* engine;
    int internalId;
    juce::String name;
    juce::String unit;
    juce::String valueUnit;
    float interval;
    float defaultValue;
    float defaultNormalizedValue;
    ParameterMappingMode mappingMode;

private:
    /** The unit that typed texts are read in: `unit`, else `valueUnit`. */
    const juce::String& getReadingUnit() const noexcept { return unit.isNotEmpty() ? unit : valueUnit; }

    void getRange (float& min, float& max) const;

    JUCE_DECLARE_NON_COPYABLE (ParameterDescription)
};
