#include "SettingsRecord.h"

#include <cmath>
#include <cstring>

namespace
{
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

    uint32_t readUInt32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    uint64_t readUInt64 (const uint8_t* p) noexcept
    {
        return (uint64_t) readUInt32 (p) | ((uint64_t) readUInt32 (p + 4) << 32);
    }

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
    const auto nameLength = std::strlen (presetName.c_str());   // cut at an embedded NUL
    dest.reserve (dest.size() + headerSize + entries.size() * pairSize + 8 + nameLength + 1);

    appendUInt32 (dest, makerCode);
    appendUInt32 (dest, plugInCode);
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

    if (count < 0)
        return ReadError::negativeCount;

    // size >= 16 here, and count * 8 < 2^34 cannot overflow in 64 bits.
    if ((uint64_t) count * pairSize > (uint64_t) (size - headerSize))
        return ReadError::truncatedPairs;

    SettingsRecord parsed;
    parsed.plugInCode = expectedPlugInCode;
    parsed.versionCode = version;
    parsed.entries.resize ((size_t) count);

    const uint8_t* p = bytes + headerSize;

    for (auto& entry : parsed.entries)
    {
        entry.id = (int32_t) readUInt32 (p);
        entry.value = floatFromBits (readUInt32 (p + 4));

        if (! std::isfinite (entry.value))
            return ReadError::nonFiniteValue;

        p += pairSize;
    }

    const auto remaining = size - (size_t) (p - bytes);

    if (remaining > 0)
    {
        if (remaining < 8)
            return ReadError::truncatedMarker;

        if (readUInt64 (p) == nameMarker)
        {
            const auto* name = reinterpret_cast<const char*> (p + 8);
            const auto available = remaining - 8;
            const auto* end = static_cast<const char*> (std::memchr (name, 0, available));

            if (end == nullptr)
                return ReadError::unterminatedName;

            const auto length = (size_t) (end - name);

            if (! isValidUtf8 (name, length))
                return ReadError::invalidName;

            parsed.hasPresetName = true;
            parsed.presetName.assign (name, length);
        }
        // Any other eight bytes: a record without a name, followed by data we don't know.
    }

    result = std::move (parsed);
    return ReadError::none;
}

const char* SettingsRecord::describe (ReadError error) noexcept
{
    switch (error)
    {
        case ReadError::none:             return "no error";
        case ReadError::tooShort:         return "shorter than the record header";
        case ReadError::wrongMagic:       return "not a Zarn Digital settings record";
        case ReadError::wrongPlugInCode:  return "settings of another plug-in";
        case ReadError::negativeCount:    return "negative parameter count";
        case ReadError::truncatedPairs:   return "fewer parameter pairs than announced";
        case ReadError::nonFiniteValue:   return "a parameter value is not finite";
        case ReadError::truncatedMarker:  return "cut off after the parameter pairs";
        case ReadError::unterminatedName: return "preset name without terminating zero";
        case ReadError::invalidName:      return "preset name is not UTF-8";
    }

    return "unknown error";
}

int32_t SettingsRecord::makeVersionCode (const std::string& version)
{
    uint32_t fields[3] = { 0, 0, 0 };
    size_t position = 0;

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

    return (int32_t) ((fields[0] << 16) + (fields[1] << 8) + fields[2]);
}

bool SettingsRecord::isValidUtf8 (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;

    while (i < length)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra;
        uint32_t codePoint;

        if (c >= 0xC2 && c <= 0xDF)      { extra = 1; codePoint = c & 0x1Fu; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; codePoint = c & 0x0Fu; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; codePoint = c & 0x07u; }
        else return false;

        if (length - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = s[i + (size_t) k];

            if ((next & 0xC0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        if ((extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000)
            || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}
