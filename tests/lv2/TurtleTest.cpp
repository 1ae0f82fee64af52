// The pieces of the LV2 bundle's Turtle files: units, port symbols, numbers.
// The files as a whole are checked on the built bundle (tests/packaging and
// the lilv host tests).

#include "lv2/Lv2Turtle.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Known product units become LV2 unit terms, and empty or blank text yields no unit. Any other
// text becomes an inline unit whose label, symbol and render string repeat the text with its
// quotes escaped as \". "dB/oct" is the exception, with a spelled-out label.
TEST (Lv2Turtle, TheProductsUnitsBecomeLv2UnitsAndAnyOtherTextAUnitOfItsOwn)
{
    struct Case { const char* unit; const char* turtle; };
    const Case cases[] = {
        { "dB", "units:db" }, { "sec", "units:s" }, { "%", "units:pc" }, { "Hz", "units:hz" },
        { "ms", "units:ms" }, { "", "" }, { " ", "" },
        { "dB/oct", "[ a units:Unit ; rdfs:label \"decibels per octave\" ; units:symbol \"dB/oct\" ; units:render \"%f dB/oct\" ]" },
        { "x", "[ a units:Unit ; rdfs:label \"x\" ; units:symbol \"x\" ; units:render \"%f x\" ]" },
        { "1/\"s\"", "[ a units:Unit ; rdfs:label \"1/\\\"s\\\"\" ; units:symbol \"1/\\\"s\\\"\" ; units:render \"%f 1/\\\"s\\\"\" ]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zarn::lv2::getUnitTurtle (c.unit), juce::String (c.turtle)) << c.unit;
}

// Each character that is not allowed becomes one underscore. "Größe" has two such characters and
// gives "Gr__e", so the replacement goes by character, not by UTF-8 byte. A leading digit gets an
// underscore in front, and empty text becomes "_".
TEST (Lv2Turtle, PortSymbolsAreCIdentifiers)
{
    struct Case { const char* name; const char* symbol; };
    const Case cases[] = { { "ReverbTime", "ReverbTime" }, { "Post HP cut-off", "Post_HP_cut_off" },
                           { "2ndOrder", "_2ndOrder" }, { "", "_" }, { "Größe", "Gr__e" } };

    for (const auto& c : cases)
        EXPECT_EQ (zarn::lv2::toPortSymbol (juce::CharPointer_UTF8 (c.name)), juce::String (c.symbol)) << c.name;
}

// Whole numbers keep ".0", so Turtle reads them as decimals rather than integers.
TEST (Lv2Turtle, NumbersAreShortDecimalsThatReadBackAsTheSameFloat)
{
    struct Case { float value; const char* text; };
    const Case cases[] = { { 0.0f, "0.0" }, { 2.2f, "2.2" }, { 0.1f, "0.1" }, { 110.0f, "110.0" },
                           { -48.0f, "-48.0" }, { 25000.0f, "25000.0" }, { 0.8f, "0.8" } };

    for (const auto& c : cases)
        EXPECT_EQ (zarn::lv2::toTurtleNumber (c.value), juce::String (c.text)) << c.value;

    // Values with no short form must still read back through strtof as the identical float.
    for (float value : { 1.0e-7f, 3.3333333f, 1.0e20f, -2.5e-12f, 12345.678f })
    {
        const auto text = zarn::lv2::toTurtleNumber (value);
        EXPECT_EQ (std::strtof (text.toRawUTF8(), nullptr), value) << text;
        EXPECT_TRUE (text.containsAnyOf (".eE")) << text;  // a Turtle decimal or double, never an integer
    }
}
