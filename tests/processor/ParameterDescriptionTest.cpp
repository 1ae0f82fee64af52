#include "FakeReverbEngine.h"
#include "ParameterDescription.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Mode = ParameterDescription::ParameterMappingMode;

TEST (ParameterDescription, ReadsItsDefaultFromTheEngineAtConstruction)
{
    FakeReverbEngine engine;
    engine.values[1] = -3.0f;  // "ReverbLevel" changed before the description exists
    ParameterDescription d (&engine, 1, "ReverbLevel", "dB", 0.1f, ParameterDescription::linearMapping);

    EXPECT_EQ (d.defaultValue, -3.0f);
    EXPECT_FLOAT_EQ (d.defaultNormalizedValue, 45.0f / 66.0f);
}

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

    for (const auto& c : cases)
    {
        FakeReverbEngine engine;
        ParameterDescription d (&engine, c.id, "p", "", 0.1f, c.mode);

        engine.values[c.id] = c.plain;
        const float normalized = d.getNormalizedParameterValue();
        EXPECT_NEAR (normalized, c.expectedNormalized, 1e-6) << "id " << c.id << " value " << c.plain;

        engine.values[c.id] = FakeReverbEngine::row (c.id).defaultValue;
        d.setNormalizedParameterValue (normalized, false);
        EXPECT_NEAR (engine.values[c.id], c.plain, std::abs (c.plain) * 1e-5f + 1e-5f) << "id " << c.id;
    }
}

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
    d.mappingMode = (Mode) 2;
    const int writesBefore = engine.writes;

    EXPECT_THROW (d.getNormalizedParameterValue(), std::runtime_error);
    EXPECT_THROW (d.setNormalizedParameterValue (0.5f, true), std::runtime_error);
    EXPECT_EQ (engine.writes, writesBefore);
    EXPECT_EQ (engine.values[0], 0.0f);
}

TEST (ParameterDescription, AnIdTheEngineDoesNotHaveThrowsFromTheConstructor)
{
    FakeReverbEngine engine;
    EXPECT_THROW (ParameterDescription (&engine, 26, "x", "", 1.0f, ParameterDescription::linearMapping),
                  std::out_of_range);
}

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

TEST (ParameterDescription, ReadsTypedTextsBackAsPlainValues)
{
    FakeReverbEngine engine;
    ParameterDescription level (&engine, 0, "DryLevel", "dB", 0.1f, ParameterDescription::linearMapping);
    ParameterDescription bypass (&engine, 25, "BypassER", "", 1.0f, ParameterDescription::linearMapping);

    EXPECT_FLOAT_EQ (level.getPlainValueForText ("-6"), -6.0f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText (" -6.5 dB"), -6.5f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText (level.getTextForPlainValue (3.25f)), 3.25f);
    EXPECT_FLOAT_EQ (level.getPlainValueForText ("loud"), 0.0f);  // no number: the current value

    EXPECT_EQ (bypass.getPlainValueForText ("On"), 1.0f);
    EXPECT_EQ (bypass.getPlainValueForText ("off "), 0.0f);
    EXPECT_EQ (bypass.getPlainValueForText ("1"), 1.0f);
}
} // namespace
