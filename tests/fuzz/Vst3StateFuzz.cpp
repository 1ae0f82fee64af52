// libFuzzer target: the check the guarded VST3 wrapper runs before it reads a
// state (processor/Vst3StateFraming.h), followed by what the wrapper then does
// with a state the check accepts: the framework's own value-tree reader on the
// private section. Nothing may crash, read out of bounds or allocate beyond the
// input's size, and an accepted private section must read as a valid tree.

#include "processor/Vst3StateFraming.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! zarn::vst3::isIntactState (data, size))
        return 0;

    constexpr size_t markerSize = sizeof (zarn::vst3::privateDataMarker) - 1;

    // An accepted state ends in the wrapper's framing; what comes before it goes
    // to the processor's record reader (fuzzed on its own).
    if (size < markerSize + 16 || std::memcmp (data + size - markerSize, zarn::vst3::privateDataMarker, markerSize) != 0)
        std::abort();

    uint64_t privateSize = 0;
    for (size_t i = 0; i < 8; ++i)
        privateSize |= (uint64_t) data[size - markerSize - 8 + i] << (8 * i);

    // The wrapper's arithmetic: the private section, the zero word before it and
    // the processor's part all lie within the input.
    if (privateSize + markerSize + 16 > size)
        std::abort();

    if (privateSize > 0)
    {
        const auto tree = juce::ValueTree::readFromData (data + size - markerSize - 8 - privateSize, (size_t) privateSize);

        if (! tree.isValid())
            std::abort();

        (void) tree.getProperty ("Bypass", juce::var (false));
    }

    return 0;
}
