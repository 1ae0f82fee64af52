// libFuzzer target: the preset-file reader.
// Any input either fails cleanly or gives entries with non-negative ids and
// finite values, which written out and read again come back bit for bit.

#include "processor/PresetFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<PresetFile::Entry> entries;

    if (PresetFile::parse (data, size, entries) != PresetFile::Status::ok)
        return 0;

    std::vector<PresetFile::Parameter> parameters;

    for (const auto& entry : entries)
    {
        if (entry.id < 0 || ! std::isfinite (entry.value))
            std::abort();

        parameters.push_back ({ entry.id, "unit", entry.value, "name" });
    }

    const auto text = PresetFile::createDocument (parameters)->toString();
    std::vector<PresetFile::Entry> again;

    if (PresetFile::parse (text, again) != PresetFile::Status::ok || again.size() != entries.size())
        std::abort();

    for (size_t i = 0; i < entries.size(); ++i)
        if (again[i].id != entries[i].id || std::memcmp (&again[i].value, &entries[i].value, sizeof (float)) != 0)
            std::abort();

    return 0;
}
