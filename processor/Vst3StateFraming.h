#pragma once

// The framing that the framework's VST3 wrapper puts around the processor's
// state, checked before the wrapper reads it.
//
// The wrapper stores
//     [processor state] [int64 0] [private data] [int64 private size] ["JUCEPrivateData"]
// where the private data is a juce::ValueTree in the framework's binary stream
// format (the wrapper's own bypass switch). On restore it trusts the stored size
// and parses the private data without bounds, so a damaged state can make it
// read outside the block, or allocate without limit, before the processor's own
// reader runs. The guarded wrapper (Vst3ClientGuard.cmake) reads a state
// through splitState (processor/vst3/Vst3StateRestore.h) and refuses one that
// fails.
//
// The wrapper writes this framing after every state, so a state without it was
// cut short (the end of a state is its marker) or not written by this plug-in:
// it is refused too. (The framework's own wrapper handed such a block whole to
// the processor, whose record reader forgives damage after the parameter
// values, so most truncated states were applied.)
//
// No framework dependency; callable from any thread.

#include <cstddef>
#include <optional>

namespace zarn::vst3
{
/** The marker at the end of a state that carries the wrapper's private data. */
inline constexpr char privateDataMarker[] = "JUCEPrivateData";

/** True when the wrapper may read the state: it ends in the marker, the stored
    private size fits the block with the zero word before the private data, that
    word is zero, and
    the private data is empty or exactly one well-formed value tree of bounded
    depth whose counts and sizes all lie within it. What comes before the zero
    word is the processor's, for its own reader to check. */
bool isIntactState (const void* data, std::size_t size) noexcept;

/** The parts of an intact state: the processor's record (what comes before the
    zero word) and the wrapper's private data (empty or one value tree). */
struct StateParts
{
    const void* record;
    std::size_t recordSize;
    const void* privateData;
    std::size_t privateSize;
};

/** The parts of the state when isIntactState accepts it; none otherwise. */
std::optional<StateParts> splitState (const void* data, std::size_t size) noexcept;

/** True when the bytes are exactly one value tree in the framework's binary
    format (ValueTree::writeToStream), with every count and size within the
    bytes and children nested no deeper than a few levels. */
bool isIntactValueTree (const void* data, std::size_t size) noexcept;
} // namespace zarn::vst3
