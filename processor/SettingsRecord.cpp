/*
 * Turns a settings record into little-endian bytes and back. Four 32-bit header fields (maker
 * code, plug-in code, version, count) come first, then count id/value pairs with each float stored
 * as its raw bits, then an optional 64-bit name marker and a NUL-terminated UTF-8 name. read is
 * strict up to the end of the pairs and lenient after them: damaged name bytes become U+FFFD
 * through decodeUtf8Leniently, which uses the same sequence check as isValidUtf8.
 */
#include "SettingsRecord.h"

#include <cmath>
#include <cstring>

namespace
{
    // Least significant byte first, whatever the host's byte order: 0x11223344 appends 44 33 22
    // 11.
    void appendUInt32 (std::vector<uint8_t>& dest, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            dest.push_back ((uint8_t) (value >> shift));
    }

    void appendUInt64 (std::vector<uint8_t>& dest, uint64_t value)
    {
        for (int shift = 0; shift < 64; shift += 8)
            dest.push_back ((uint8_t) (value >> shift));
    }

    // The inverse of appendUInt32; p must have four readable bytes.
    uint32_t readUInt32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    uint64_t readUInt64 (const uint8_t* p) noexcept
    {
        return (uint64_t) readUInt32 (p) | ((uint64_t) readUInt32 (p + 4) << 32);
    }

    // memcpy keeps the exact bit pattern, including NaN payloads and -0, without type-punning
    // undefined behaviour.
    uint32_t floatBits (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    float floatFromBits (uint32_t bits) noexcept
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** The length of the well-formed UTF-8 sequence at s (no overlong forms, no
        surrogates, nothing above U+10FFFF), or 0 when it is ill-formed; then
        invalidLength is the length of its maximal subpart: the lead byte and
        the continuation bytes that could still have begun a well-formed
        sequence, at least one byte. */
    size_t wellFormedSequenceAt (const uint8_t* s, size_t available, size_t& invalidLength) noexcept
    {
        const auto lead = s[0];

        if (lead < 0x80)
            return 1;

        // The narrowed second-byte range rejects forms such as E0 80 80 (overlong), ED A0 80 (a
        // surrogate) and F4 90 80 80 (above U+10FFFF).
        size_t extra = 0;
        uint8_t low = 0x80, high = 0xBF;   // the range of the second byte; later ones are 80..BF

        if (lead >= 0xC2 && lead <= 0xDF)       extra = 1;
        else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
        else if (lead == 0xED)                  { extra = 2; high = 0x9F; }
        else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
        else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
        else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
        else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
        else
        {
            // C0, C1, F5..FF and a stray continuation byte 80..BF can never start a well-formed
            // sequence.
            invalidLength = 1;
            return 0;
        }

        for (size_t k = 1; k <= extra; ++k)
        {
            // Running out of bytes counts as ill-formed too. For E2 82 41 the check fails at k =
            // 2, so only E2 82 is replaced, and 41 is read again as ASCII.
            if (k >= available || s[k] < low || s[k] > high)
            {
                invalidLength = k;
                return 0;
            }

            // Only the second byte has a narrowed range.
            low = 0x80;
            high = 0xBF;
        }

        return extra + 1;
    }
}

bool SettingsRecord::Entry::operator== (const Entry& other) const noexcept
{
    // Bitwise, so that a round trip is checked exactly (and -0 differs from 0).
    return id == other.id && floatBits (value) == floatBits (other.value);
}

bool SettingsRecord::operator== (const SettingsRecord& other) const
{
    return plugInCode == other.plugInCode && versionCode == other.versionCode
        && entries == other.entries && hasPresetName == other.hasPresetName
        && presetName == other.presetName;
}

void SettingsRecord::appendTo (std::vector<uint8_t>& dest) const
{
    // The terminating NUL pushed below lets read find the end of the name with memchr.
    const auto nameLength = std::strlen (presetName.c_str());   // cut at an embedded NUL
    // The exact final size: header, pairs, an 8-byte marker, the name and its NUL.
    dest.reserve (dest.size() + headerSize + entries.size() * pairSize + 8 + nameLength + 1);

    appendUInt32 (dest, makerCode);
    appendUInt32 (dest, plugInCode);
    // Negative values go out as two's complement; read casts them back to int32_t.
    appendUInt32 (dest, (uint32_t) versionCode);
    appendUInt32 (dest, (uint32_t) entries.size());

    for (const auto& entry : entries)
    {
        appendUInt32 (dest, (uint32_t) entry.id);
        appendUInt32 (dest, floatBits (entry.value));
    }

    appendUInt64 (dest, nameMarker);
    dest.insert (dest.end(), presetName.c_str(), presetName.c_str() + nameLength);
    dest.push_back (0);
}

std::vector<uint8_t> SettingsRecord::toBytes() const
{
    std::vector<uint8_t> bytes;
    appendTo (bytes);
    return bytes;
}

SettingsRecord::ReadError SettingsRecord::read (const void* data, size_t size, uint32_t expectedPlugInCode,
                                                SettingsRecord& result)
{
    if (data == nullptr || size < headerSize)
        return ReadError::tooShort;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (readUInt32 (bytes) != makerCode)
        return ReadError::wrongMagic;

    if (readUInt32 (bytes + 4) != expectedPlugInCode)
        return ReadError::wrongPlugInCode;

    const auto version = (int32_t) readUInt32 (bytes + 8);
    const auto count = (int32_t) readUInt32 (bytes + 12);

    // count is read as signed, so a field above 0x7FFFFFFF is refused here and never reaches
    // resize.
    if (count < 0)
        return ReadError::negativeCount;

    // size >= 16 here, and count * 8 < 2^34 cannot overflow in 64 bits.
    if ((uint64_t) count * pairSize > (uint64_t) (size - headerSize))
        return ReadError::truncatedPairs;

    // The record is parsed into a local copy, so result stays untouched on every error return.
    SettingsRecord parsed;
    parsed.plugInCode = expectedPlugInCode;
    parsed.versionCode = version;
    // The truncatedPairs check above guarantees that count pairs of bytes exist, so this
    // allocation is bounded by the input size.
    parsed.entries.resize ((size_t) count);

    const uint8_t* p = bytes + headerSize;

    for (auto& entry : parsed.entries)
    {
        entry.id = (int32_t) readUInt32 (p);
        entry.value = floatFromBits (readUInt32 (p + 4));

        // One NaN or infinity rejects the whole record, not only its entry.
        if (! std::isfinite (entry.value))
            return ReadError::nonFiniteValue;

        p += pairSize;
    }

    // Past the pairs the reader is lenient: damage here costs at most the name.
    const auto remaining = size - (size_t) (p - bytes);

    // With fewer than 8 bytes left, or a different marker, hasPresetName stays false.
    if (remaining >= 8 && readUInt64 (p) == nameMarker)
    {
        const auto* name = reinterpret_cast<const char*> (p + 8);
        const auto available = remaining - 8;
        // With no NUL among the remaining bytes, the name runs to the end of the buffer.
        const auto* end = static_cast<const char*> (std::memchr (name, 0, available));
        const auto length = end != nullptr ? (size_t) (end - name) : available;

        parsed.hasPresetName = true;
        parsed.presetName = decodeUtf8Leniently (name, length);
    }
    // Anything else after the pairs: a record without a name, followed by bytes we don't know.

    result = std::move (parsed);
    return ReadError::none;
}

const char* SettingsRecord::describe (ReadError error) noexcept
{
    switch (error)
    {
        case ReadError::none:             return "no error";
        case ReadError::tooShort:         return "shorter than the record header";
        // The operands are compared in the order read checks them: header fields first, then the
        // count, then the values.
        case ReadError::wrongMagic:       return "not a Zarn Digital settings record";
        case ReadError::wrongPlugInCode:  return "settings of another plug-in";
        case ReadError::negativeCount:    return "negative parameter count";
        case ReadError::truncatedPairs:   return "fewer parameter pairs than announced";
        case ReadError::nonFiniteValue:   return "a parameter value is not finite";
    }

    // Reached only for a value outside the enumerators.
    return "unknown error";
}

int32_t SettingsRecord::makeVersionCode (const std::string& version)
{
    uint32_t fields[3] = { 0, 0, 0 };
    size_t position = 0;

    // For "1.2.3" the fields are 1, 2 and 3, so the result is 0x010203 = 66051. Missing fields
    // stay 0, so "2" gives 0x020000. Each field's digits end at its first non-digit, so "1.2b"
    // gives 1 and 2.
    for (int field = 0; field < 3 && position <= version.size(); ++field)
    {
        const auto dot = version.find ('.', position);
        const auto end = dot == std::string::npos ? version.size() : dot;

        uint32_t number = 0;

        for (auto i = position; i < end && version[i] >= '0' && version[i] <= '9'; ++i)
            number = number * 10u + (uint32_t) (version[i] - '0');   // wraps on absurd input, never UB

        fields[field] = number;

        if (dot == std::string::npos)
            break;

        position = dot + 1;
    }

    // The major number is shifted up by 16 bits and the minor by 8; the patch number stays in the
    // low byte.
    return (int32_t) ((fields[0] << 16) + (fields[1] << 8) + fields[2]);
}

bool SettingsRecord::isValidUtf8 (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text);

    // An empty text is valid. The loop stops at the first ill-formed sequence.
    for (size_t i = 0; i < length;)
    {
        size_t invalidLength = 0;
        const auto n = wellFormedSequenceAt (s + i, length - i, invalidLength);

        if (n == 0)
            return false;

        i += n;
    }

    return true;
}

std::string SettingsRecord::decodeUtf8Leniently (const char* text, size_t length)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";   // U+FFFD
    const auto* s = reinterpret_cast<const uint8_t*> (text);
    std::string result;
    result.reserve (length);

    for (size_t i = 0; i < length;)
    {
        size_t invalidLength = 0;
        const auto n = wellFormedSequenceAt (s + i, length - i, invalidLength);

        if (n > 0)
        {
            result.append (text + i, n);
            i += n;
        }
        else
        {
            result.append (replacement, 3);
            // invalidLength is at least 1, so the loop always advances. Each maximal ill-formed
            // subpart becomes exactly one U+FFFD.
            i += invalidLength;
        }
    }

    return result;
}
