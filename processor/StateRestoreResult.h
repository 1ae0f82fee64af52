#pragma once

// What became of the last state a host handed to the processor.
//
// juce::AudioProcessor::setStateInformation answers nothing, so a format
// wrapper that can tell its host about a refused state (VST3's setState answers
// kResultFalse) asks the processor afterwards. The guarded VST3 wrapper
// (vst3/Vst3StateRestore.h) and LV2 wrapper (lv2/Lv2StateRestore.h) restore
// through restoreProcessorState.

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarn
{
/** Implemented by a processor whose state reader may refuse a state. */
class StateRestoreResult
{
public:
    virtual ~StateRestoreResult() = default;

    /** True when the last setStateInformation (or setCurrentProgramStateInformation)
        applied the state; false when it refused it, with nothing changed. Ask on
        the thread that restored the state, right after the call. */
    virtual bool wasLastStateApplied() const noexcept = 0;
};

/** Hands a state to the processor and answers whether it was applied. A
    processor that cannot report a refusal is taken at its word: true. */
inline bool restoreProcessorState (juce::AudioProcessor& processor, const void* data, int size)
{
    processor.setStateInformation (data, size);

    if (const auto* result = dynamic_cast<const StateRestoreResult*> (&processor))
        return result->wasLastStateApplied();

    return true;
}
} // namespace zarn
