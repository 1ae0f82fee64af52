#pragma once

// The plug-in's LV2 state: the processor's state block as text.
//
// The wrapper stores the block under its state key as the framework's base-64
// form, "<byte count>.<characters>" (juce::MemoryBlock::toBase64Encoding). The
// framework's reader takes the byte count on trust and sizes its block to it,
// so a damaged or hostile state ("-1.A", "2000000000.A") makes it allocate
// without bound or write through a failed allocation inside the host. This
// reader checks the text first.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zarn::lv2
{
/** The longest state block read back: far above any the processor writes. */
constexpr int maxStateBytes = 1 << 20;

/** Reads state text as the wrapper writes it into block; false, leaving the
    block empty, for anything else: no byte count, a count that is not plain
    digits or is above maxStateBytes, characters outside the form, or fewer or
    more characters than the count needs. The text need not end in a zero byte
    within its size, and a zero byte ends it. */
bool readStateText (const char* text, size_t size, juce::MemoryBlock& block);
} // namespace zarn::lv2
