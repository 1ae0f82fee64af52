#pragma once

// Restoring the LV2 plug-in's state: a program chosen by a preset, or the
// processor's state block stored as text (Lv2StateText.h).
//
// The framework's wrapper answered success for a program number outside the
// list, for a program change the processor ignored (one that follows a state
// restore too closely) and for a state it could not read, having applied
// whatever it made of it. The guarded copy (processor/Lv2ClientGuard.cmake)
// restores through these, which change nothing and answer an error for each.
// Hosts built on lilv (jalv, Ardour) do not look at the answer; the answer
// still tells the truth, and a host that looks keeps its own record of the
// program honest.
//
// Threads: the thread the host restores state on.

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/state/state.h"

#include <cstddef>

namespace zarn::lv2
{
/** Chooses the program: success when the processor loaded it; LV2_STATE_ERR_UNKNOWN
    with nothing changed for a number outside its list, or when it ignored the
    change (StateRestoreResult.h). */
LV2_State_Status restoreProgram (juce::AudioProcessor& processor, int programIndex);

/** Hands the state text's block to the processor: success when the text reads
    and the processor applies it (StateRestoreResult.h), LV2_STATE_ERR_UNKNOWN
    with nothing changed otherwise. */
LV2_State_Status restoreState (juce::AudioProcessor& processor, const void* text, std::size_t size);
} // namespace zarn::lv2
