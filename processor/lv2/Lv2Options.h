#pragma once

// How the guarded LV2 wrapper (processor/Lv2ClientGuard.cmake) reads the
// options a host hands over (the LV2 options extension): the block length an
// instance is prepared for, and the UI's scale factor, when the UI is made and
// through its options interface afterwards.
//
// Hosts send a number in the atom type and width of their own variable:
// Audacity 3.2 sends its block lengths as atom:Int 8 bytes long (a size_t),
// most hosts an atom:Int of 4 bytes, some an atom:Long or a float. The
// framework's parser took an atom:Int only at 4 bytes, and instantiate answered
// NULL whenever it found no maximum block length (nor the options or the
// bounded-block-length feature), so Audacity could load none of the bundle's
// plug-ins. Every integer and float form reads here, and a block length that is
// missing, unreadable or out of range prepares the instance for the engine's
// longest block (PreparationLimits.h), which runs longer blocks in portions
// (Lv2BlockPortions.h): only a sample rate the plug-in cannot serve is refused.
//
// No allocation; any thread.

#include "lv2/core/lv2.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

#include <optional>

namespace zarn::lv2
{
/** The atom types a number may come in, as the host's URID map names them. */
struct NumberTypes
{
    explicit NumberTypes (const LV2_URID_Map& map) noexcept;

    LV2_URID atomInt, atomLong, atomFloat, atomDouble;
};

/** The number an option holds: an atom:Int or atom:Long of 4 or 8 bytes, an
    atom:Float or atom:Double of 4 or 8 bytes. None for another type or width,
    no value, or a float that is not finite. */
std::optional<double> readNumber (const LV2_Options_Option& option, const NumberTypes& types) noexcept;

/** The first option with this key in a host's list, whatever its context and
    subject; null when there is none or no list. The list ends at an option
    without key or value. */
const LV2_Options_Option* findOption (const LV2_Options_Option* options, LV2_URID key) noexcept;

/** The block length to prepare an instance for, from the features a host
    passes to instantiate: its bufs:maxBlockLength, read as a number, when that
    is a length from 1 to the engine's longest block; the engine's longest
    block otherwise (no options, no such option, an unreadable value, 0 or
    less, or longer). */
int getPreparedBlockSize (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept;

/** The UI scale factors the editor is drawn at: from a quarter to eight times. */
constexpr double minScaleFactor = 0.25;
constexpr double maxScaleFactor = 8.0;

/** The scale factor among a host's options: the instance's ui:scaleFactor
    (context LV2_OPTIONS_INSTANCE, subject 0), read as a number, within
    [minScaleFactor, maxScaleFactor]. None when there is no such option (or no
    list, or no map), and for a value outside the range or unreadable, which
    `refused` (when given) then tells. */
std::optional<float> findScaleFactor (const LV2_Options_Option* options, const LV2_URID_Map* map,
                                      bool* refused = nullptr) noexcept;
} // namespace zarn::lv2
