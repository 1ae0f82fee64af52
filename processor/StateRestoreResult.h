#pragma once

// What became of the last state or program a host handed to the processor.
//
// juce::AudioProcessor::setStateInformation and setCurrentProgram answer
// nothing, so a format wrapper that can tell its host about a refused state
// (VST3's setState answers kResultFalse) or an ignored program change asks the
// processor afterwards. The guarded VST3 wrapper (vst3/Vst3StateRestore.h)
// and LV2 wrapper (lv2/Lv2StateRestore.h) restore through
// restoreProcessorState; the VST3 program parameter and the LV2 state's
// program change the program through changeProgram.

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

    /** True when the last setCurrentProgram loaded the program; false when it
        ignored the call (a number outside the list, or a change that follows a
        state restore too closely), with nothing changed. Ask on the thread that
        changed the program, right after the call. */
    virtual bool wasLastProgramChangeTaken() const noexcept = 0;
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

/** Hands a program change to the processor and answers whether it was taken. A
    processor that cannot report an ignored change is taken as its current
    program says. */
inline bool changeProgram (juce::AudioProcessor& processor, int index)
{
    processor.setCurrentProgram (index);

    if (const auto* result = dynamic_cast<const StateRestoreResult*> (&processor))
        return result->wasLastProgramChangeTaken();

    return processor.getCurrentProgram() == index;
}
} // namespace zarn
