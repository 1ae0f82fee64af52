// libFuzzer target: the settings-record reader.
// Any input either fails cleanly or gives a record that survives a write/read
// round trip unchanged; nothing crashes, hangs or reads out of bounds.

#include "processor/SettingsRecord.h"

#include <cstdlib>

namespace
{
    constexpr uint32_t plugInCode = 0x5A534F4Cu;   // 'ZSOL'
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    SettingsRecord record;

    if (SettingsRecord::read (data, size, plugInCode, record) != SettingsRecord::ReadError::none)
        return 0;

    for (const auto& entry : record.entries)
        if (! (entry.value == entry.value) || entry.value - entry.value != 0.0f)
            std::abort();   // a non-finite value got through

    if (record.hasPresetName && ! SettingsRecord::isValidUtf8 (record.presetName.data(), record.presetName.size()))
        std::abort();

    // A name is always written; a record read without one reads back with an empty one.
    auto expected = record;
    expected.hasPresetName = true;

    const auto bytes = record.toBytes();
    SettingsRecord again;

    if (SettingsRecord::read (bytes.data(), bytes.size(), plugInCode, again) != SettingsRecord::ReadError::none
        || ! (again == expected))
        std::abort();

    return 0;
}
