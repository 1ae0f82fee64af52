/*
 * Checks ParameterDescription against a fake reverb engine whose values array each test sets
 * directly. The description reads its default at construction, maps plain engine values to
 * normalized values and back, formats values as text, and reads typed text back. Set calls pass
 * straight through to the engine, so the tests inspect engine.values, engine.writes and
 * engine.lastEffectuate after each call. The ranges follow from the expected numbers: id 0 spans
 * -48 to 18, id 2 spans 0.1 to 32, id 4 spans 50 to 20000, and id 25 is a switch from 0 to 1.
 */
#include "FakeReverbEngine.h"
#include "ParameterDescription.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Mode = ParameterDescription::ParameterMappingMode;

// The engine value is changed before construction, so the default must be the engine's value at
// that moment. For example, -3 on the -48..18 range gives (-3 + 48) / 66 = 45/66.
TEST (ParameterDescription, ReadsItsDefaultFromTheEngineAtConstruction)
{
    FakeReverbEngine engine;
    engine.values[1] = -3.0f;  // "ReverbLevel" changed before the description exists
    // The arguments are the engine, id, name, unit, step interval and mapping mode.
    ParameterDescription d (&engine, 1, "ReverbLevel", "dB", 0.1f, ParameterDescription::linearMapping);

    EXPECT_EQ (d.defaultValue, -3.0f);
    EXPECT_FLOAT_EQ (d.defaultNormalizedValue, 45.0f / 66.0f);
}

// Linear maps (plain - min) / (max - min), so -15 on id 0 gives 33/66 = 0.5. Logarithmic maps
// log10(plain / min) / log10(max / min), so 2 on id 2 gives log10(20) / log10(320) ≈ 0.52. Each
// case then writes its normalized value back and expects the plain value again.
TEST (ParameterDescription, LinearAndLogarithmicMappingsMatchTheirFormulasAndRoundTrip)
{
    struct Case
    {
        int id;
        Mode mode;
        float plain;
        double expectedNormalized;
    };

    const Case cases[] = {
        { 0, ParameterDescription::linearMapping, -48.0f, 0.0 },
        { 0, ParameterDescription::linearMapping, 18.0f, 1.0 },
        { 0, ParameterDescription::linearMapping, -15.0f, 33.0 / 66.0 },
        { 2, ParameterDescription::linearMapping, 2.0f, 1.9 / 31.9 },
        { 2, ParameterDescription::logarithmicMapping, 0.1f, 0.0 },
        { 2, ParameterDescription::logarithmicMapping, 32.0f, 1.0 },
        { 2, ParameterDescription::logarithmicMapping, 2.0f, std::log10 (20.0) / std::log10 (320.0) },
        { 4, ParameterDescription::logarithmicMapping, 1000.0f, std::log10 (20.0) / std::log10 (400.0) },
        { 4, ParameterDescription::logarithmicMapping, 250.0f, std::log10 (5.0) / std::log10 (400.0) },
    };

    // Each case gets a fresh engine and description, so no case sees another's writes.
    for (const auto& c : cases)
    {
        FakeReverbEngine engine;
        ParameterDescription d (&engine, c.id, "p", "", 0.1f, c.mode);

        // The value is set after construction, so the description must read the engine each time
        // rather than keep a copy.
        engine.values[c.id] = c.plain;
        const float normalized = d.getNormalizedParameterValue();
        EXPECT_NEAR (normalized, c.expectedNormalized, 1e-6) << "id " << c.id << " value " << c.plain;

        // Restoring the row default first means the next check can only pass if
        // setNormalizedParameterValue itself wrote the value.
        engine.values[c.id] = FakeReverbEngine::row (c.id).defaultValue;
        d.setNormalizedParameterValue (normalized, false);
        // The tolerance is relative plus absolute. For 1000 it is about 0.01, and for 0.1 about
        // 1.1e-5, which covers the float rounding of the logarithmic mapping at both ends.
        EXPECT_NEAR (engine.values[c.id], c.plain, std::abs (c.plain) * 1e-5f + 1e-5f) << "id " << c.id;
    }
}

// On -48..18, 0.5 gives -48 + 0.5 · 66 = -15. 2.0 would give -48 + 132 = 84, which the engine
// stores as 18, so the description does not clamp its normalized input.
TEST (ParameterDescription, PassesTheEffectuateFlagAndLeavesClampingToTheEngine)
{
    FakeReverbEngine engine;
    ParameterDescription d (&engine, 0, "DryLevel", "dB", 0.1f, ParameterDescription::linearMapping);

    d.setNormalizedParameterValue (0.5f, true);
    EXPECT_FLOAT_EQ (engine.values[0], -15.0f);
    EXPECT_TRUE (engine.lastEffectuate);

    d.setNormalizedParameterValue (2.0f, false);
    EXPECT_FLOAT_EQ (engine.values[0], 18.0f);
    EXPECT_FALSE (engine.lastEffectuate);
}

// Mode 7 is refused in the constructor with this exact message. Mode 2, set after construction,
// must throw from both get and set before anything reaches the engine, so writes is unchanged and
// value 0 keeps the fake engine's starting 0.
TEST (ParameterDescription, AnUnknownMappingModeThrowsAndWritesNothing)
{
    FakeReverbEngine engine;

    try
    {
        ParameterDescription bad (&engine, 0, "DryLevel", "dB", 0.1f, (Mode) 7);
        FAIL() << "constructed with mode 7";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Unknown mapping mode");
    }

    ParameterDescription d (&engine, 0, "DryLevel", "dB", 0.1f, ParameterDescription::linearMapping);
    // mappingMode is a public field, so assigning it here bypasses the constructor's check.
    d.mappingMode = (Mode) 2;
    const int writesBefore = engine.writes;

    EXPECT_THROW (d.getNormalizedParameterValue(), std::runtime_error);
    EXPECT_THROW (d.setNormalizedParameterValue (0.5f, true), std::runtime_error);
    EXPECT_EQ (engine.writes, writesBefore);
    EXPECT_EQ (engine.values[0], 0.0f);
}

// The fake engine has no row 26. Construction reads the default from the engine, so the
// out_of_range escapes the constructor.
TEST (ParameterDescription, AnIdTheEngineDoesNotHaveThrowsFromTheConstructor)
{
    FakeReverbEngine engine;
    EXPECT_THROW (ParameterDescription (&engine, 26, "x", "", 1.0f, ParameterDescription::linearMapping),
                  std::out_of_range);
}

// A text is the value with two decimals, a blank, then the unit, so an empty unit leaves a
// trailing blank. When the step interval equals the range width, the value shows as On or Off
// instead, and 0.6 already reads On.
TEST (ParameterDescription, TextsShowSwitchesAsOnOffAndOtherValuesWithTwoDecimalsAndTheUnit)
{
    struct Case
    {
        int id;
        const char* unit;
        float interval;
        float value;
        const char* expected;
    };

    const Case cases[] = {
        { 25, "", 1.0f, 1.0f, "On " },          // a switch: step equals the range width
        { 25, "", 1.0f, 0.0f, "Off " },
        { 25, "", 1.0f, 0.6f, "On " },
        { 2, "sec", 0.01f, 2.0f, "2.00 sec" },
        { 12, "", 0.1f, 2.0f, "2.00 " },        // step 0.1 over a range of 10: a number, not a switch
        { 0, "dB", 0.1f, -15.0f, "-15.00 dB" },
        { 5, "Hz", 1.0f, 12000.0f, "12000.00 Hz" },
        { 9, "Hz", 0.1f, 0.125f, "0.12 Hz" },     // as printf rounds the binary value
    };

    for (const auto& c : cases)
    {
        FakeReverbEngine engine;
        ParameterDescription d (&engine, c.id, "p", c.unit, c.interval, ParameterDescription::linearMapping);
        engine.values[c.id] = c.value;
        EXPECT_EQ (d.getText(), juce::String (c.expected)) << "id " << c.id << " value " << c.value;
    }
}

// getPlainValueForText accepts surrounding blanks and the unit, and round-trips its own
// getTextForPlainValue output. When it cannot read the text, it falls back to the engine's current
// value, -18 here. The switch reads On and Off in any case, and also digits.
TEST (ParameterDescription, ReadsTypedTextsBackAsPlainValues)
{
    FakeReverbEngine engine;
    engine.values[0] = -18.0f;
    ParameterDescription level (&engine, 0, "DryLevel", "dB", 0.1f, ParameterDescription::linearMapping);
    // All three descriptions share one engine, and each reads only its own id.
    ParameterDescription bypass (&engine, 25, "BypassER", "", 1.0f, ParameterDescription::linearMapping);
    ParameterDescription model (&engine, 12, "ERType", "", 0.1f, ParameterDescription::linearMapping);

    EXPECT_FLOAT_EQ (level.getPlainValueForText ("-6"), -6.0f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText (" -6.5 dB"), -6.5f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText (level.getTextForPlainValue (3.25f)), 3.25f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText ("loud"), -18.0f);  // unreadable: the current value

    EXPECT_EQ (bypass.getPlainValueForText ("On"), 1.0f);
    EXPECT_EQ (bypass.getPlainValueForText ("off "), 0.0f);
    EXPECT_EQ (bypass.getPlainValueForText ("1"), 1.0f);
    EXPECT_EQ (model.getPlainValueForText (model.getTextForPlainValue (7.0f)), 7.0f);  // "7.00 " with its blank
}

// readPlainValue returns true only for one finite number, optionally followed by one unit of the
// parameter's quantity in any letter case. It converts prefixed units to the parameter's own: 250
// ms on a seconds parameter gives 0.25, and 2.5 kHz on a Hz parameter gives 2500. On refusal it
// leaves its output untouched, and it applies no range limits.
TEST (ParameterDescription, ReadsNumbersWithOrWithoutAUnitOfTheirQuantityAndRefusesEveryOtherText)
{
    FakeReverbEngine engine;
    const auto linear = ParameterDescription::linearMapping;
    ParameterDescription level (&engine, 0, "DryLevel", "dB", 0.1f, linear);
    ParameterDescription time (&engine, 2, "ReverbTime", "sec", 0.01f, linear);
    ParameterDescription boost (&engine, 3, "LowBoost", "%", 1.0f, linear);
    ParameterDescription crossOver (&engine, 4, "CrossOverFreq", "Hz", 1.0f, linear);
    ParameterDescription preDelay (&engine, 6, "PreDelay", "ms", 1.0f, linear);
    ParameterDescription bypass (&engine, 25, "BypassER", "", 1.0f, linear);
    ParameterDescription model (&engine, 12, "ERType", "", 0.1f, linear);
    // The equaliser's texts show no unit; its values have one.
    ParameterDescription shelfFrequency (&engine, 15, "PostLSCutOff", "", 1.0f, linear, "Hz");
    ParameterDescription shelfGain (&engine, 16, "PostLSGain", "", 0.1f, linear, "dB");
    ParameterDescription shelfSlope (&engine, 17, "PostLSSlope", "", 0.1f, linear, "dB/oct");

    struct Case
    {
        // A reference, so the cases borrow the descriptions above, which outlive the loop.
        const ParameterDescription& description;
        const char* text;
        bool readable;
        float value;
    };

    const Case cases[] = {
        { level, "-12", true, -12.0f },
        { level, "  +3.5  ", true, 3.5f },
        { level, "-1e1", true, -10.0f },         // the whole number, exponent included
        { level, "2.5E-1 dB", true, 0.25f },
        { level, ".5", true, 0.5f },
        { level, "7.", true, 7.0f },
        { level, "-6dB", true, -6.0f },
        { level, "-6 db", true, -6.0f },          // the unit in any case
        { level, "-100", true, -100.0f },         // outside the range: read as it stands, clamped by the caller
        { time, "2.20 sec", true, 2.2f },
        { time, "2.5 Sec", true, 2.5f },
        { time, "4.5 s", true, 4.5f },          // as the window's label writes it
        { time, "4.5s", true, 4.5f },
        { time, "250 ms", true, 0.25f },        // converted to the parameter's unit
        { time, "2500MS", true, 2.5f },
        { preDelay, "20 ms", true, 20.0f },
        { preDelay, "0.05 s", true, 50.0f },
        { preDelay, "0.02 sec", true, 20.0f },
        { crossOver, "250 Hz", true, 250.0f },
        { crossOver, "2.5 kHz", true, 2500.0f },
        { crossOver, "1.2khz", true, 1200.0f },
        { boost, "150 %", true, 150.0f },
        { boost, "150%", true, 150.0f },
        { shelfFrequency, "1 kHz", true, 1000.0f },
        { shelfFrequency, "200", true, 200.0f },
        { shelfGain, "-6 dB", true, -6.0f },
        { shelfSlope, "12 dB/oct", true, 12.0f },
        { shelfSlope, "12 dB / oct.", true, 12.0f },  // as the equaliser's readout writes it
        { shelfSlope, "6 DB/Octave", true, 6.0f },
        { bypass, "TRUE", true, 1.0f },
        { bypass, "false", true, 0.0f },
        { bypass, "0", true, 0.0f },
        { level, "", false, 0.0f },
        { level, "abc", false, 0.0f },
        { level, "-inf", false, 0.0f },
        { level, "inf", false, 0.0f },
        { level, "nan", false, 0.0f },
        { level, "-", false, 0.0f },
        { level, ".", false, 0.0f },
        { level, "1e999", false, 0.0f },         // not finite
        { level, "4,5", false, 0.0f },           // a decimal comma: 4 or 4.5 or 45?
        { level, "-6 Hz", false, 0.0f },         // another unit
        { level, "-6 dB dB", false, 0.0f },
        { level, "1e", false, 0.0f },
        { level, "--6", false, 0.0f },
        { level, "6-", false, 0.0f },
        { time, "2.5 min", false, 0.0f },
        { time, "2.5 Hz", false, 0.0f },          // a unit of another quantity
        { time, "2.5 kHz", false, 0.0f },
        { time, "2.5 m s", false, 0.0f },
        { time, "2.5 s s", false, 0.0f },
        { time, "2.5 mss", false, 0.0f },
        { level, "-6 s", false, 0.0f },
        { level, "-6 dB/oct", false, 0.0f },
        { crossOver, "2 ms", false, 0.0f },
        { crossOver, "1e38 kHz", false, 0.0f },   // not finite once converted
        { crossOver, "2 MHz", false, 0.0f },       // no unit of ours
        { boost, "150 dB", false, 0.0f },
        { shelfSlope, "12 dB", false, 0.0f },
        { shelfSlope, "12 dB//oct", false, 0.0f },
        { shelfGain, "-6 dB/oct", false, 0.0f },
        { shelfFrequency, "1 s", false, 0.0f },
        { model, "2 Hz", false, 0.0f },            // no unit: nothing may follow
        { bypass, "yes", false, 0.0f },
        { bypass, "onion", false, 0.0f },
        { bypass, "1 dB", false, 0.0f },          // no unit of its own, so nothing may follow
    };

    for (const auto& c : cases)
    {
        // 123 is a sentinel no case expects, so an output left untouched on refusal is visible.
        float value = 123.0f;
        EXPECT_EQ (c.description.readPlainValue (c.text, value), c.readable) << c.description.name << " \"" << c.text << "\"";

        if (c.readable)
            EXPECT_FLOAT_EQ (value, c.value) << c.description.name << " \"" << c.text << "\"";
        else
            EXPECT_EQ (value, 123.0f) << "left untouched: \"" << c.text << "\"";
    }
}
} // namespace
