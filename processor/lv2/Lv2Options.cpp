/*
 * Reads numbers from a host's LV2 option list. NumberTypes maps the four atom number types once,
 * and readNumber turns an option of any of them, 4 or 8 bytes wide, into a double. findOption
 * walks the list to the first option with a key. getPreparedBlockSize finds the options feature
 * among instantiate's features and clamps bufs:maxBlockLength to the engine's longest block.
 * findScaleFactor takes the first instance-context ui:scaleFactor and tells through refused
 * whether it was rejected.
 */
#include "Lv2Options.h"

#include "PreparationLimits.h"

#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarn::lv2
{
namespace
{
    LV2_URID map (const LV2_URID_Map& urids, const char* uri) noexcept
    {
        // Without a map function every URI maps to 0, which readNumber and findOption treat as no
        // type and no key.
        return urids.map != nullptr ? urids.map (urids.handle, uri) : 0;
    }

    /** The value's bytes as a T (the host's buffer need not be aligned for it). */
    template <typename T>
    T readAs (const void* value) noexcept
    {
        T result;
        std::memcpy (&result, value, sizeof (T));
        return result;
    }
} // namespace

NumberTypes::NumberTypes (const LV2_URID_Map& urids) noexcept
    : atomInt (map (urids, LV2_ATOM__Int)),
      atomLong (map (urids, LV2_ATOM__Long)),
      atomFloat (map (urids, LV2_ATOM__Float)),
      atomDouble (map (urids, LV2_ATOM__Double))
{
}

std::optional<double> readNumber (const LV2_Options_Option& option, const NumberTypes& types) noexcept
{
    if (option.value == nullptr || option.type == 0)
        return std::nullopt;

    // Int and Long are handled alike, and only the byte size picks the width: an 8-byte atom:Int
    // reads as int64.
    if (option.type == types.atomInt || option.type == types.atomLong)
    {
        if (option.size == sizeof (std::int32_t))
            return (double) readAs<std::int32_t> (option.value);

        if (option.size == sizeof (std::int64_t))
            return (double) readAs<std::int64_t> (option.value);

        return std::nullopt;
    }

    if (option.type == types.atomFloat || option.type == types.atomDouble)
    {
        double number = 0.0;

        if (option.size == sizeof (float))
            number = readAs<float> (option.value);
        else if (option.size == sizeof (double))
            number = readAs<double> (option.value);
        else
            return std::nullopt;

        // NaN and infinities fall through to no value; the integer forms need no such check.
        if (std::isfinite (number))
            return number;
    }

    return std::nullopt;
}

const LV2_Options_Option* findOption (const LV2_Options_Option* options, LV2_URID key) noexcept
{
    if (options == nullptr || key == 0)
        return nullptr;

    // Stops at the first entry with key 0 or a null value, the list's end.
    for (auto* option = options; option->key != 0 && option->value != nullptr; ++option)
        if (option->key == key)
            return option;

    return nullptr;
}

int getPreparedBlockSize (const LV2_Feature* const* features, const LV2_URID_Map& urids) noexcept
{
    const LV2_Options_Option* options = nullptr;

    // When several features carry the options URI, the last one is used.
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if ((*feature)->URI != nullptr && std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*> ((*feature)->data);

    const auto* maximum = findOption (options, map (urids, LV2_BUF_SIZE__maxBlockLength));
    const auto length = maximum != nullptr ? readNumber (*maximum, NumberTypes (urids)) : std::nullopt;

    // Less than one sample is no maximum; a fraction of a sample more is not served.
    if (! length.has_value() || *length < 1.0)
        return PreparationLimits::maxBlockSize;

    // Truncates toward zero after clamping: 2.5 gives 2, and anything above the longest block
    // gives the longest block.
    return (int) std::min (*length, (double) PreparationLimits::maxBlockSize);
}

std::optional<float> findScaleFactor (const LV2_Options_Option* options, const LV2_URID_Map* urids, bool* refused) noexcept
{
    // Cleared first, so every early return leaves refused false.
    if (refused != nullptr)
        *refused = false;

    if (options == nullptr || urids == nullptr)
        return std::nullopt;

    const auto key = map (*urids, LV2_UI__scaleFactor);
    const NumberTypes types (*urids);

    // Each search resumes after the previous hit and skips options for other contexts or subjects.
    // The first instance option decides alone, whether it is accepted or refused.
    for (auto* option = findOption (options, key); option != nullptr; option = findOption (option + 1, key))
    {
        if (option->context != LV2_OPTIONS_INSTANCE || option->subject != 0)
            continue;

        // 0.25 and 8 are accepted. A value of 0.2, or one that is unreadable, sets refused and
        // ends the search even if a later option would fit.
        if (const auto scale = readNumber (*option, types); scale.has_value() && *scale >= minScaleFactor && *scale <= maxScaleFactor)
            return (float) *scale;

        if (refused != nullptr)
            *refused = true;

        return std::nullopt;
    }

    return std::nullopt;
}
} // namespace zarn::lv2
