// libFuzzer target: the preset-file reader, and the checks that decide whether
// the framework's XML parser may see a preset or settings file.
// Any input either fails cleanly or gives entries with non-negative ids and
// finite values, which written out and read again come back bit for bit; a
// document let through to the parser nests no deeper than the check measured.

#include "processor/PresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
    /** Element nesting of a parsed document (text elements do not count). */
    int nestingOf (const juce::XmlElement& root)
    {
        int deepest = 0;
        std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

        while (! pending.empty())
        {
            const auto [element, depth] = pending.back();
            pending.pop_back();
            deepest = std::max (deepest, depth);

            for (const auto* child : element->getChildIterator())
                if (! child->isTextElement())
                    pending.push_back ({ child, depth + 1 });
        }

        return deepest;
    }

    void checkNestingMeasure (const uint8_t* data, size_t size)
    {
        juce::String text;

        if (PresetFile::decode (data, size, text) != PresetFile::Status::ok
            || PresetFile::hasDocumentTypeDeclaration (text) || PresetFile::hasProcessingInstructionInContent (text))
            return;

        const auto measured = PresetFile::getNestingDepth (text);

        if (measured < 0 || measured > PresetFile::maxNestingDepth)
            return;

        if (const auto document = juce::parseXML (text))
            if (nestingOf (*document) > measured)
                std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    checkNestingMeasure (data, size);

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
