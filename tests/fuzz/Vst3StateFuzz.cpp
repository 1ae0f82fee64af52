// libFuzzer target: how the guarded VST3 wrapper splits a state
// (processor/Vst3StateFraming.h), followed by what the wrapper then does with
// the parts of a state it accepts: the framework's own value-tree reader on the
// private section. Nothing may crash, read out of bounds or allocate beyond the
// input's size, and an accepted private section must read as a valid tree.

#include "processor/Vst3StateFraming.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto parts = zarn::vst3::splitState (data, size);

    if (! parts.has_value())
        return 0;

    // An accepted state ends in the wrapper's framing: the processor's part, the
    // zero word, the private section, its size and the marker, all within the
    // input. The processor's part goes to its record reader (fuzzed on its own).
    constexpr size_t markerSize = sizeof (zarn::vst3::privateDataMarker) - 1;
    const auto* privateData = static_cast<const uint8_t*> (parts->privateData);

    if (parts->record != data || parts->recordSize + 8 + parts->privateSize + 8 + markerSize != size
        || privateData != data + parts->recordSize + 8
        || std::memcmp (data + size - markerSize, zarn::vst3::privateDataMarker, markerSize) != 0)
        std::abort();

    if (parts->privateSize > 0)
    {
        const auto tree = juce::ValueTree::readFromData (privateData, parts->privateSize);

        if (! tree.isValid())
            std::abort();

        (void) tree.getProperty ("Bypass", juce::var (false));
    }

    return 0;
}
