// The LV2 option reader: numbers as hosts send them, the block length an
// instance is prepared for, and the UI's scale factor.

#include "lv2/Lv2Options.h"

#include "PreparationLimits.h"

#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/ui/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace zarn::lv2;

// The engine's longest block is both the cap on what a host asks for and the fallback: every case
// that the test below refuses expects this value.
constexpr int longest = zarn::PreparationLimits::maxBlockSize;

/** URIDs as a host hands them out. */
struct Urids
{
    // emplace inserts only when the URI is new, so a repeated URI gets its first id back. Ids
    // start at 1, which leaves 0 free for the terminator's key. For example, "a" maps to 1 and "b"
    // to 2; "a" again tries 3, is not inserted, and returns 1.
    LV2_URID operator() (const char* uri)
    {
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    // This is the C callback behind the map feature: the handle is the Urids object that the map
    // at the field below was built with.
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri) { return (*static_cast<Urids*> (handle)) (uri); }

    std::map<std::string, LV2_URID> ids;
    // The map's handle is this object's address, so the map is valid only while this Urids lives
    // where it was made.
    LV2_URID_Map map { this, &Urids::mapUri };
};

/** A value of the given type and width in a buffer the option points into. */
struct Value
{
    const char* type;
    // The declared width is sizeof (T), so it can differ from what the type URI suggests. For
    // example, Value::of (LV2_ATOM__Int, (std::int64_t) 1048576) declares 8 bytes under atom:Int,
    // the form the test cases probe.
    std::uint32_t size;
    std::vector<unsigned char> bytes;

    // This copies the value's raw bytes, so the buffer holds exactly what a host in the same
    // process would point at.
    template <typename T>
    static Value of (const char* type, T value)
    {
        Value v { type, sizeof (T), std::vector<unsigned char> (sizeof (T)) };
        std::memcpy (v.bytes.data(), &value, sizeof (T));
        return v;
    }
};

/** A host's option list: the values with their keys, then the terminator. */
struct Options
{
    // The entries are copied into values first, and each option's value pointer then points into
    // that copy's bytes. The list therefore belongs to this object and is only good while it lives
    // unmoved.
    Options (Urids& urids, const std::vector<std::pair<const char*, Value>>& entries)
        : values (entries)
    {
        for (auto& [key, value] : values)
            list.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids (key), value.size, urids (value.type), value.bytes.data() });

        // The terminator has key 0 and a null value, and findOption stops there.
        list.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    }

    std::vector<std::pair<const char*, Value>> values;
    std::vector<LV2_Options_Option> list;
};

/** The features a host passes to instantiate, with these options (or none). */
int preparedFor (Urids& urids, const LV2_Options_Option* options)
{
    // The map feature is always offered; the options feature carries the list through
    // LV2_Feature's non-const data pointer.
    LV2_Feature map { LV2_URID__map, &urids.map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature* withOptions[] = { &map, &optionsFeature, nullptr };
    const LV2_Feature* withoutOptions[] = { &map, nullptr };
    // A null list picks the array without the options feature, so this checks a missing feature
    // rather than one with null data.
    return getPreparedBlockSize (options != nullptr ? withOptions : withoutOptions, urids.map);
}
} // namespace

TEST (Lv2Options, EveryIntegerAndFloatWidthReadsAsItsNumber)
{
    Urids urids;
    // NumberTypes maps the atom type URIs through the same Urids that the options use, so the type
    // ids in each option match the ones readNumber compares against.
    const NumberTypes types (urids.map);

    struct Case { Value value; std::optional<double> expected; };
    // The declared width decides how bytes are read, not the type URI alone. An 8-byte atom:Int
    // reads as 64-bit, and an 8-byte atom:Float reads as a double. A 2-byte width, atom:Bool,
    // atom:String, NaN and infinity all read as nothing.
    const Case cases[] = {
        { Value::of (LV2_ATOM__Int, (std::int32_t) 512), 512.0 },
        { Value::of (LV2_ATOM__Int, (std::int64_t) 1048576), 1048576.0 },  // Audacity's size_t
        { Value::of (LV2_ATOM__Int, (std::int32_t) -1), -1.0 },
        { Value::of (LV2_ATOM__Long, (std::int64_t) 4096), 4096.0 },
        { Value::of (LV2_ATOM__Long, (std::int32_t) 300), 300.0 },
        { Value::of (LV2_ATOM__Float, 44100.0f), 44100.0 },
        { Value::of (LV2_ATOM__Float, 1.5), 1.5 },  // a double sent as atom:Float
        { Value::of (LV2_ATOM__Double, 2.25), 2.25 },
        { Value::of (LV2_ATOM__Double, 0.75f), 0.75 },
        { Value::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN()), std::nullopt },
        { Value::of (LV2_ATOM__Double, std::numeric_limits<double>::infinity()), std::nullopt },
        { Value::of (LV2_ATOM__Int, (std::int16_t) 512), std::nullopt },  // no such width
        { Value::of (LV2_ATOM__Bool, (std::int32_t) 1), std::nullopt },
        { Value::of (LV2_ATOM__String, (std::int32_t) 512), std::nullopt },
    };

    for (const auto& c : cases)
    {
        const Options options (urids, { { LV2_BUF_SIZE__maxBlockLength, c.value } });
        // front() is the single option; the terminator follows it.
        EXPECT_EQ (readNumber (options.list.front(), types), c.expected) << c.value.type << ", " << c.value.size << " bytes";
    }

    // The declared type and width are readable, but the value pointer is null, so readNumber must
    // check it before reading.
    LV2_Options_Option noValue { LV2_OPTIONS_INSTANCE, 0, 1, 4, types.atomInt, nullptr };
    EXPECT_EQ (readNumber (noValue, types), std::nullopt);
}

TEST (Lv2Options, AnInstanceIsPreparedForTheHostsMaximumUpToTheEnginesLongestBlock)
{
    Urids urids;
    const char* key = LV2_BUF_SIZE__maxBlockLength;

    struct Case { const char* what; std::vector<std::pair<const char*, Value>> options; int expected; };
    // The expected values follow three rules. A fraction is cut down, so 100.5 becomes 100.
    // Anything above the longest block is capped. Zero, negatives, 0.5 (below one sample), NaN, an
    // unreadable width, a missing maxBlockLength and a list with only minBlockLength all fall back
    // to the longest block rather than to some small size.
    const Case cases[] = {
        { "a 4-byte atom:Int", { { key, Value::of (LV2_ATOM__Int, (std::int32_t) 512) } }, 512 },
        { "an 8-byte atom:Int", { { key, Value::of (LV2_ATOM__Int, (std::int64_t) 1024) } }, 1024 },
        { "an atom:Long", { { key, Value::of (LV2_ATOM__Long, (std::int64_t) 64) } }, 64 },
        { "a float", { { key, Value::of (LV2_ATOM__Float, 2048.0f) } }, 2048 },
        { "a fraction", { { key, Value::of (LV2_ATOM__Double, 100.5) } }, 100 },
        { "one sample", { { key, Value::of (LV2_ATOM__Int, (std::int32_t) 1) } }, 1 },
        { "the longest", { { key, Value::of (LV2_ATOM__Int, (std::int32_t) longest) } }, longest },
        { "longer than the engine's", { { key, Value::of (LV2_ATOM__Int, (std::int64_t) 1048576) } }, longest },
        { "2^31-1", { { key, Value::of (LV2_ATOM__Int, (std::int32_t) std::numeric_limits<std::int32_t>::max()) } }, longest },
        { "a size_t's largest", { { key, Value::of (LV2_ATOM__Int, std::numeric_limits<std::uint64_t>::max()) } }, longest },
        { "a huge float", { { key, Value::of (LV2_ATOM__Double, 1.0e300) } }, longest },
        { "zero", { { key, Value::of (LV2_ATOM__Int, (std::int32_t) 0) } }, longest },
        { "negative", { { key, Value::of (LV2_ATOM__Long, (std::int64_t) -4096) } }, longest },
        { "less than a sample", { { key, Value::of (LV2_ATOM__Float, 0.5f) } }, longest },
        { "not a number", { { key, Value::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN()) } }, longest },
        { "an unreadable width", { { key, Value::of (LV2_ATOM__Int, (std::int16_t) 512) } }, longest },
        { "only a minimum", { { LV2_BUF_SIZE__minBlockLength, Value::of (LV2_ATOM__Int, (std::int32_t) 64) } }, longest },
        { "no options", {}, longest },
        // Audacity 3.2: a 4-byte sequence size, 8-byte block lengths, a float rate.
        { "Audacity's options",
          { { LV2_BUF_SIZE__sequenceSize, Value::of (LV2_ATOM__Int, (std::int32_t) 8192) },
            { LV2_BUF_SIZE__minBlockLength, Value::of (LV2_ATOM__Int, (std::uint64_t) 1) },
            { key, Value::of (LV2_ATOM__Int, (std::uint64_t) 1048576) },
            { LV2_BUF_SIZE__nominalBlockLength, Value::of (LV2_ATOM__Int, (std::uint64_t) 1048576) },
            { "http://lv2plug.in/ns/ext/parameters#sampleRate", Value::of (LV2_ATOM__Float, 44100.0f) } },
          longest },
        { "after other options",
          { { LV2_BUF_SIZE__sequenceSize, Value::of (LV2_ATOM__Int, (std::int32_t) 8192) },
            { key, Value::of (LV2_ATOM__Int, (std::uint64_t) 256) } },
          256 },
    };

    for (const auto& c : cases)
    {
        // Every case shares one Urids, so keys and types keep the same ids from case to case.
        const Options options (urids, c.options);
        EXPECT_EQ (preparedFor (urids, options.list.data()), c.expected) << c.what;
    }

    // Without the options feature, the longest block is used.
    EXPECT_EQ (preparedFor (urids, nullptr), longest) << "without the options feature";
    EXPECT_EQ (getPreparedBlockSize (nullptr, urids.map), longest) << "without features";
}

TEST (Lv2Options, TheListEndsAtItsTerminator)
{
    Urids urids;
    const auto key = urids (LV2_BUF_SIZE__maxBlockLength);
    std::int32_t length = 512;

    // An option after the terminator is not the host's.
    const LV2_Options_Option option { LV2_OPTIONS_INSTANCE, 0, key, sizeof (length), urids (LV2_ATOM__Int), &length };
    const LV2_Options_Option end { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    const LV2_Options_Option before[] = { option, end };
    // This list starts with the terminator, so the search stops before the matching option that
    // follows it.
    const LV2_Options_Option after[] = { end, option, end };
    EXPECT_EQ (findOption (before, key), &before[0]);
    EXPECT_EQ (findOption (after, key), nullptr);
    // Key 0 is the terminator's own key: asking for it finds nothing rather than the terminator.
    EXPECT_EQ (findOption (before, 0), nullptr);
    EXPECT_EQ (findOption (nullptr, key), nullptr);
}

TEST (Lv2Options, TheScaleFactorReadsInAnyFormWithinTheEditorsRangeForTheInstance)
{
    Urids urids;
    const char* key = LV2_UI__scaleFactor;

    // refused records whether findScaleFactor saw a scale factor and turned it down, as opposed to
    // finding none.
    struct Case { const char* what; Value value; std::optional<float> expected; bool refused; };
    const Case cases[] = {
        { "a float", Value::of (LV2_ATOM__Float, 1.5f), 1.5f, false },
        { "a double", Value::of (LV2_ATOM__Double, 2.0), 2.0f, false },
        { "an 8-byte atom:Int", Value::of (LV2_ATOM__Int, (std::int64_t) 2), 2.0f, false },
        { "the smallest", Value::of (LV2_ATOM__Float, (float) minScaleFactor), (float) minScaleFactor, false },
        { "the largest", Value::of (LV2_ATOM__Float, (float) maxScaleFactor), (float) maxScaleFactor, false },
        { "zero", Value::of (LV2_ATOM__Float, 0.0f), std::nullopt, true },
        { "negative", Value::of (LV2_ATOM__Float, -1.0f), std::nullopt, true },
        { "huge", Value::of (LV2_ATOM__Double, 1.0e30), std::nullopt, true },
        { "not a number", Value::of (LV2_ATOM__Float, std::numeric_limits<float>::quiet_NaN()), std::nullopt, true },
        { "a string", Value::of (LV2_ATOM__String, 1.5f), std::nullopt, true },
    };

    for (const auto& c : cases)
    {
        // The scale factor comes second, so findScaleFactor has to search past another option to
        // reach it.
        const Options options (urids, { { LV2_BUF_SIZE__maxBlockLength, Value::of (LV2_ATOM__Int, (std::int32_t) 512) },
                                        { key, c.value } });
        // The flag is preset to the opposite of the expected result, so each case shows that
        // findScaleFactor writes it.
        bool refused = ! c.refused;
        EXPECT_EQ (findScaleFactor (options.list.data(), &urids.map, &refused), c.expected) << c.what;
        EXPECT_EQ (refused, c.refused) << c.what;
    }

    // Another subject's or context's scale factor is not the instance's.
    Options other (urids, { { key, Value::of (LV2_ATOM__Float, 2.0f) } });
    // An option about another subject (7 here, not the instance's 0) is skipped even though its
    // key and value fit.
    other.list.front().subject = 7;
    EXPECT_EQ (findScaleFactor (other.list.data(), &urids.map), std::nullopt);
    other.list.front().subject = 0;
    // With subject 0 restored, a resource context is still not the instance's.
    other.list.front().context = LV2_OPTIONS_RESOURCE;
    EXPECT_EQ (findScaleFactor (other.list.data(), &urids.map), std::nullopt);

    // The flag starts true, so the check below shows that a missing scale factor clears it.
    bool refused = true;
    const Options none (urids, { { LV2_BUF_SIZE__maxBlockLength, Value::of (LV2_ATOM__Int, (std::int32_t) 512) } });
    EXPECT_EQ (findScaleFactor (none.list.data(), &urids.map, &refused), std::nullopt);
    EXPECT_FALSE (refused) << "no scale factor is no refusal";
    // Without a list or without a map, there is nothing to read.
    EXPECT_EQ (findScaleFactor (nullptr, &urids.map), std::nullopt);
    EXPECT_EQ (findScaleFactor (none.list.data(), nullptr), std::nullopt);
}
