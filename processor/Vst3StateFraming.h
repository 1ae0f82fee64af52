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
// reader runs. The guarded wrapper (Vst3ClientGuard.cmake) asks isIntactState
// first and refuses a state that fails.
//
// No framework dependency; callable from any thread.

#include <cstddef>

namespace zarn::vst3
{
/** The marker at the end of a state that carries the wrapper's private data. */
inline constexpr char privateDataMarker[] = "JUCEPrivateData";

/** True when the wrapper may read the state: either it does not end in the
    marker (the wrapper then hands all of it to the processor, whose reader
    checks it), or the stored private size fits the block and the private data
    is exactly one well-formed value tree of bounded depth whose counts and
    sizes all lie within it. */
bool isIntactState (const void* data, std::size_t size) noexcept;

/** True when the bytes are exactly one value tree in the framework's binary
    format (ValueTree::writeToStream), with every count and size within the
    bytes and children nested no deeper than a few levels. */
bool isIntactValueTree (const void* data, std::size_t size) noexcept;
} // namespace zarn::vst3
