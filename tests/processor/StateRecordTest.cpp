/*
 * Tests the settings record codec against a fixed little-endian layout: four 32-bit header words
 * (maker code, plug-in code, version code, pair count), then id/value pairs, then an optional name
 * marker and a zero-terminated name. A small byte writer builds records by hand, so the reader is
 * checked against bytes the codec did not produce, and toBytes is checked against a literal byte
 * table. Failures in the header or pairs must reject the whole record and leave the destination
 * equal to a sentinel. Damage after complete pairs only costs the name, and names are decoded
 * leniently into valid UTF-8.
 */
#include "processor/SettingsRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    constexpr uint32_t plugInCode = 0x5A534F4Cu;   // 'ZSOL'

    // Little-endian byte writer used to build records independently of the codec.
    struct Bytes
    {
        std::vector<uint8_t> data;

        // Writes the low byte first by shifting 0, 8, 16 and 24 bits and truncating, so 0x10602
        // becomes 02 06 01 00. Returning *this lets a whole record be written as one chained
        // expression.
        Bytes& u32 (uint32_t v)
        {
            for (int s = 0; s < 32; s += 8)
                data.push_back ((uint8_t) (v >> s));
            return *this;
        }

        // Writes eight bytes, low byte first; used to write the name marker as a single value, or
        // eight bytes that are deliberately not the marker.
        Bytes& u64 (uint64_t v)
        {
            for (int s = 0; s < 64; s += 8)
                data.push_back ((uint8_t) (v >> s));
            return *this;
        }

        // Copies the float's bit pattern instead of converting it, so NaN and infinities reach the
        // record with their exact bits; -15.0f goes out as 00 00 70 C1.
        Bytes& f32 (float f)
        {
            uint32_t v;
            std::memcpy (&v, &f, 4);
            return u32 (v);
        }

        // Appends the raw characters with no terminating zero; callers add byte (0) themselves,
        // which lets a test write a name that lacks its zero.
        Bytes& text (const std::string& s)
        {
            data.insert (data.end(), s.begin(), s.end());
            return *this;
        }

        Bytes& byte (uint8_t b)
        {
            data.push_back (b);
            return *this;
        }

        // The version word is fixed at 0x10602. The count is cast to unsigned, so -1 is written as
        // FF FF FF FF and the reader must still see it as negative. Magic and code default to
        // valid values, so each case changes only the field under test.
        Bytes& header (int32_t count, uint32_t magic = SettingsRecord::makerCode, uint32_t code = plugInCode)
        {
            return u32 (magic).u32 (code).u32 (0x10602).u32 ((uint32_t) count);
        }
    };

    // Every field differs from a default record and from anything a test writes. Comparing the
    // destination with a fresh sentinel after a failed read therefore shows that nothing was
    // overwritten, not even in part.
    SettingsRecord sentinelRecord()
    {
        SettingsRecord r;
        r.plugInCode = 1;
        r.versionCode = 2;
        r.entries = { { 7, 7.0f } };
        r.hasPresetName = true;
        r.presetName = "untouched";
        return r;
    }
}

TEST (SettingsRecord, WritesTheDocumentedLayoutByteForByte)
{
    SettingsRecord record;
    record.plugInCode = plugInCode;
    // makeVersionCode gives one byte per field, so "1.6.2" is 0x10602 and appears as 02 06 01 00
    // in the table below.
    record.versionCode = SettingsRecord::makeVersionCode ("1.6.2");
    record.entries = { { 0, 0.0f }, { 1, -15.0f }, { 2, 2.0f } };
    // hasPresetName is left at its default here, yet the expected bytes still carry the marker and
    // the name.
    record.presetName = "Hall \xC3\xA9";   // "Hall é" in UTF-8

    // Each pair is the id as 32 bits followed by the float's bits. The name ends with a single
    // zero and nothing follows it.
    const std::vector<uint8_t> expected = {
        'N', 'R', 'A', 'Z',                    // maker code 'ZARN', little-endian
        'L', 'O', 'S', 'Z',                    // plug-in code 'ZSOL'
        0x02, 0x06, 0x01, 0x00,                // version 1.6.2
        0x03, 0x00, 0x00, 0x00,                // three pairs
        0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,   // id 0, 0.0f
        0x01, 0x00, 0x00, 0x00,  0x00, 0x00, 0x70, 0xC1,   // id 1, -15.0f
        0x02, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x40,   // id 2, 2.0f
        0x3E, 0x47, 0x43, 0x09, 0x4A, 0xAF, 0x04, 0x87,    // name marker
        'H', 'a', 'l', 'l', ' ', 0xC3, 0xA9, 0x00
    };

    EXPECT_EQ (record.toBytes(), expected);
}

TEST (SettingsRecord, VersionCodeTakesTheLeadingNumberOfEachField)
{
    struct Case { const char* version; int32_t code; };
    // Each field contributes its leading digits as one byte, so "10.20.30" gives 0A 14 1E. Missing
    // fields count as zero ("2" gives 0x20000) and a fourth field is dropped. "1beta" still yields
    // 1, a field with no leading digit ("x") yields 0, and the empty string gives 0.
    const Case cases[] = {
        { "1.6.2", 0x10602 }, { "2", 0x20000 }, { "1.6", 0x10600 }, { "", 0 },
        { "1.6.2.9", 0x10602 }, { "3.1beta.7", 0x30107 }, { "x.2.3", 0x00203 }, { "10.20.30", 0xA141E },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SettingsRecord::makeVersionCode (c.version), c.code) << c.version;
}

TEST (SettingsRecord, RandomRecordsSurviveARoundTripBitExactly)
{
    std::mt19937 random (1234);
    // Counts include zero, so an empty pair list is also tried. Ids are drawn from 0 to 1000, so a
    // record may repeat an id.
    std::uniform_int_distribution<int> count (0, 40), id (0, 1000), nameLength (0, 30);
    // Values stay finite and well inside float range, so none of them trips the reader's
    // non-finite check.
    std::uniform_real_distribution<float> value (-1.0e6f, 1.0e6f);

    for (int trial = 0; trial < 200; ++trial)
    {
        SettingsRecord record;
        record.plugInCode = plugInCode;
        // Any 32-bit pattern, negative ones included, must come back unchanged: the version code
        // is carried through the round trip, not compared with the running version.
        record.versionCode = (int32_t) random();
        record.entries.resize ((size_t) count (random));

        for (auto& e : record.entries)
            e = { id (random), value (random) };

        // Set because a written record carries the name marker, and the reader reports a name
        // after the marker even when that name is empty.
        record.hasPresetName = true;

        // Lowercase ASCII with no zero byte, so neither lenient decoding nor the cut at an
        // embedded zero can alter the name.
        for (int i = nameLength (random); --i >= 0;)
            record.presetName += (char) ('a' + random() % 26);

        const auto bytes = record.toBytes();
        SettingsRecord parsed;
        ASSERT_EQ (SettingsRecord::read (bytes.data(), bytes.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
        EXPECT_EQ (parsed, record);
    }
}

TEST (SettingsRecord, ARecordEndingAfterItsPairsLoadsWithoutAName)
{
    Bytes b;
    // Two whole pairs and nothing after them: the record ends exactly where the name block would
    // start.
    b.header (2).u32 (0).f32 (-3.0f).u32 (1).f32 (4.5f);

    SettingsRecord parsed;
    ASSERT_EQ (SettingsRecord::read (b.data.data(), b.data.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
    EXPECT_FALSE (parsed.hasPresetName);
    ASSERT_EQ (parsed.entries.size(), 2u);
    EXPECT_EQ (parsed.entries[1].id, 1);
    EXPECT_EQ (parsed.entries[1].value, 4.5f);
}

TEST (SettingsRecord, EightBytesThatAreNotTheMarkerLeaveTheNameOut)
{
    Bytes b;
    // Eight bytes follow the pairs but do not match the marker, so the rest is treated as no name
    // rather than as an error.
    b.header (1).u32 (0).f32 (1.0f).u64 (0x0123456789ABCDEFull).text ("junk");

    SettingsRecord parsed;
    ASSERT_EQ (SettingsRecord::read (b.data.data(), b.data.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
    EXPECT_FALSE (parsed.hasPresetName);
    EXPECT_EQ (parsed.entries.size(), 1u);
}

TEST (SettingsRecord, AHeaderWithNoPairsIsAValidRecord)
{
    Bytes b;
    // Exactly the 16 header bytes with a count of zero: the smallest record that reads
    // successfully.
    b.header (0);

    SettingsRecord parsed;
    ASSERT_EQ (SettingsRecord::read (b.data.data(), b.data.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
    EXPECT_TRUE (parsed.entries.empty());
    EXPECT_FALSE (parsed.hasPresetName);
}

TEST (SettingsRecord, AnEmptyNameAfterTheMarkerIsANameAndBytesAfterItsZeroAreIgnored)
{
    Bytes b;
    // The marker followed at once by a zero gives an empty name that is still reported as present;
    // "tail" after the zero is not read.
    b.header (0).u64 (SettingsRecord::nameMarker).byte (0).text ("tail");

    SettingsRecord parsed;
    ASSERT_EQ (SettingsRecord::read (b.data.data(), b.data.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
    EXPECT_TRUE (parsed.hasPresetName);
    EXPECT_EQ (parsed.presetName, "");
}

TEST (SettingsRecord, BadRecordsAreRejectedWholeAndLeaveTheDestinationUntouched)
{
    using E = SettingsRecord::ReadError;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { const char* what; std::vector<uint8_t> bytes; E error; };

    std::vector<Case> cases;
    cases.push_back ({ "empty", {}, E::tooShort });
    // A valid header with its last byte removed is one byte short of the 16 that every record
    // needs.
    auto fifteen = Bytes().header (0).data;
    fifteen.pop_back();
    cases.push_back ({ "15 bytes", fifteen, E::tooShort });
    cases.push_back ({ "wrong magic", Bytes().header (0, 0x5A41524Fu).data, E::wrongMagic });
    // The maker code with its byte order reversed must also fail, so the reader accepts only the
    // little-endian order.
    cases.push_back ({ "bytes of the magic reversed", Bytes().header (0, 0x4E52415Au).data, E::wrongMagic });
    // The maker code is valid and only the plug-in code differs, which the reader must report as a
    // separate error.
    cases.push_back ({ "another plug-in's code", Bytes().header (0, SettingsRecord::makerCode, 0x5A4F5448u).data, E::wrongPlugInCode });
    cases.push_back ({ "N negative", Bytes().header (-1).data, E::negativeCount });
    // The most negative count must be reported as negative, whatever arithmetic the reader does
    // with it.
    cases.push_back ({ "N most negative", Bytes().header (std::numeric_limits<int32_t>::min()).data, E::negativeCount });
    cases.push_back ({ "N larger than the bytes", Bytes().header (26).u32 (0).f32 (1.0f).data, E::truncatedPairs });
    // The largest count times eight bytes per pair exceeds 32 bits, and the result must still be
    // truncatedPairs.
    cases.push_back ({ "N huge", Bytes().header (std::numeric_limits<int32_t>::max()).u32 (0).f32 (1.0f).data, E::truncatedPairs });
    // The second pair has its id but lacks its value.
    cases.push_back ({ "last pair cut", Bytes().header (2).u32 (0).f32 (1.0f).u32 (1).data, E::truncatedPairs });
    cases.push_back ({ "NaN in the first pair", Bytes().header (2).u32 (0).f32 (nan).u32 (1).f32 (1.0f).data, E::nonFiniteValue });
    // The first pair is sound, yet a non-finite value in a later pair still rejects the whole
    // record, and the sentinel check confirms that no pair was kept.
    cases.push_back ({ "infinity in a later pair", Bytes().header (2).u32 (0).f32 (1.0f).u32 (1).f32 (-inf).data, E::nonFiniteValue });

    for (const auto& c : cases)
    {
        // A fresh sentinel for each case, so a partial write in one case cannot hide behind an
        // earlier one.
        auto destination = sentinelRecord();
        EXPECT_EQ (SettingsRecord::read (c.bytes.data(), c.bytes.size(), plugInCode, destination), c.error) << c.what;
        EXPECT_EQ (destination, sentinelRecord()) << c.what;
    }

    auto destination = sentinelRecord();
    // A null pointer with zero size must be handled like the empty case, without reading memory.
    EXPECT_EQ (SettingsRecord::read (nullptr, 0, plugInCode, destination), E::tooShort);
    EXPECT_EQ (destination, sentinelRecord());
}

// Once the pairs are whole, damage after them costs at most the preset name.
TEST (SettingsRecord, DamageAfterWholePairsKeepsThePairsAndReadsTheNameLeniently)
{
    const auto marker = SettingsRecord::nameMarker;
    // U+FFFD, the replacement character, encoded in UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";

    struct Case { const char* what; std::vector<uint8_t> bytes; bool hasName; std::string name; };

    // Fewer than eight bytes after the pairs, or a marker cut short, give no name. After a full
    // marker, a name runs to its zero or to the end of the record. E2 82 is the start of a valid
    // sequence and becomes one replacement. C0 AF and ED A0 80 can never start a valid sequence,
    // so each byte becomes its own replacement. A stray continuation byte costs one replacement,
    // and its valid neighbours are kept.
    const Case cases[] = {
        { "cut marker", Bytes().header (1).u32 (0).f32 (1.0f).u32 ((uint32_t) marker).data, false, "" },
        { "one stray byte", Bytes().header (1).u32 (0).f32 (1.0f).byte (0x3E).data, false, "" },
        { "seven stray bytes", Bytes().header (1).u32 (0).f32 (1.0f).text ("1234567").data, false, "" },
        { "name without its zero", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("Hall").data, true, "Hall" },
        { "marker and nothing after it", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).data, true, "" },
        { "stray bytes after the name", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("Hall").byte (0).text ("\xFF\x01").data, true, "Hall" },
        { "a byte that is never UTF-8", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("Hall \xFF").byte (0).data, true, "Hall " + replacement },
        { "overlong slash", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("a\xC0\xAF").byte (0).data, true, "a" + replacement + replacement },
        { "sequence cut by the zero", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("\xE2\x82").byte (0).data, true, replacement },
        { "sequence cut by the end", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("Saal \xC3").data, true, "Saal " + replacement },
        { "surrogate", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("\xED\xA0\x80x").byte (0).data, true, replacement + replacement + replacement + "x" },
        { "valid text around a stray continuation", Bytes().header (1).u32 (0).f32 (1.0f).u64 (marker).text ("\xC3\xA9\x80\xE2\x82\xAC").byte (0).data, true, "\xC3\xA9" + replacement + "\xE2\x82\xAC" },
    };

    for (const auto& c : cases)
    {
        SettingsRecord parsed;
        ASSERT_EQ (SettingsRecord::read (c.bytes.data(), c.bytes.size(), plugInCode, parsed), SettingsRecord::ReadError::none) << c.what;
        ASSERT_EQ (parsed.entries.size(), 1u) << c.what;
        EXPECT_EQ (parsed.entries[0].value, 1.0f) << c.what;
        EXPECT_EQ (parsed.hasPresetName, c.hasName) << c.what;
        EXPECT_EQ (parsed.presetName, c.name) << c.what;
        // Whatever was replaced, the stored name must itself pass the strict check.
        EXPECT_TRUE (SettingsRecord::isValidUtf8 (parsed.presetName.data(), parsed.presetName.size())) << c.what;
    }
}

TEST (SettingsRecord, LenientDecodingLeavesWellFormedTextAlone)
{
    // Plain ASCII, two-, three- and four-byte sequences, and the empty string are each returned
    // unchanged.
    for (const char* text : { "Default hall", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "" })
        EXPECT_EQ (SettingsRecord::decodeUtf8Leniently (text, std::strlen (text)), text);
}

TEST (SettingsRecord, AcceptsOnlyWellFormedUtf8Names)
{
    struct Case { const char* text; bool valid; };
    // The invalid cases are lead bytes without their continuations, a lone continuation, overlong
    // two- and three-byte forms, an encoded surrogate, a value above U+10FFFF, and a five-byte
    // form.
    const Case cases[] = {
        { "Default hall", true }, { "\xC3\xA9", true }, { "\xE2\x82\xAC", true }, { "\xF0\x9F\x8E\xB5", true },
        { "\xC3", false }, { "\xE2\x82", false }, { "\x80", false }, { "\xC1\xBF", false },
        { "\xE0\x80\xAF", false }, { "\xED\xA0\x80", false }, { "\xF4\x90\x80\x80", false }, { "\xF8\x88\x80\x80\x80", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SettingsRecord::isValidUtf8 (c.text, std::strlen (c.text)), c.valid) << c.text;
}

TEST (SettingsRecord, AWrittenNameIsCutAtAnEmbeddedZero)
{
    SettingsRecord record;
    record.plugInCode = plugInCode;
    // The explicit length keeps the embedded zero and "cd" in the string; a plain literal would
    // stop at the zero.
    record.presetName = std::string ("ab\0cd", 5);

    const auto bytes = record.toBytes();
    // Header, eight marker bytes, then "ab" and its zero (3 bytes): everything from the embedded
    // zero onward is not written.
    EXPECT_EQ (bytes.size(), SettingsRecord::headerSize + 8 + 3);

    SettingsRecord parsed;
    ASSERT_EQ (SettingsRecord::read (bytes.data(), bytes.size(), plugInCode, parsed), SettingsRecord::ReadError::none);
    EXPECT_EQ (parsed.presetName, "ab");
}
