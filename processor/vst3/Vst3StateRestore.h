#pragma once

// Restoring a VST3 state: the processor's record first, the wrapper's private
// data (its bypass switch) only once the processor has applied the record.
//
// The framework's wrapper trusted the stored size of its private data, applied
// its own part before the processor saw the record and answered success
// whatever the processor made of it. The guarded copy of the wrapper
// (processor/Vst3ClientGuard.cmake) restores through restoreState: the framing
// is checked whole first (Vst3StateFraming.h), and a state that fails it, a
// state without a record and one the processor refuses (StateRestoreResult.h)
// all change nothing and answer false, which the wrapper's setState tells the
// host as kResultFalse.
//
// Threads: the thread the host restores state on.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace zarn::vst3
{
/** Restores the state (the framework's VST3 framing around the processor's
    record); applyPrivateData gets the wrapper's private data, when there is
    some, after the processor applied its record. True when the record was
    applied. */
bool restoreState (juce::AudioProcessor& processor, const void* data, int size,
                   const std::function<void (const void* privateData, int privateSize)>& applyPrivateData);
} // namespace zarn::vst3
