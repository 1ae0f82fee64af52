/*
 * Maps the host's LV2 restore calls to status codes: program numbers are range-checked, state text
 * is decoded, and any refusal answers LV2_STATE_ERR_UNKNOWN.
 */
#include "Lv2StateRestore.h"

#include "Lv2StateText.h"
#include "StateRestoreResult.h"

namespace zarn::lv2
{
LV2_State_Status restoreProgram (juce::AudioProcessor& processor, int programIndex)
{
    if (! juce::isPositiveAndBelow (programIndex, processor.getNumPrograms()))
        return LV2_STATE_ERR_UNKNOWN;

    return changeProgram (processor, programIndex) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

LV2_State_Status restoreState (juce::AudioProcessor& processor, const void* text, std::size_t size)
{
    juce::MemoryBlock block;

    // The || stops at the first failure, so the processor never sees a block whose text did not
    // read.
    if (! readStateText (static_cast<const char*> (text), size, block)
        || ! restoreProcessorState (processor, block.getData(), (int) block.getSize()))
        return LV2_STATE_ERR_UNKNOWN;

    return LV2_STATE_SUCCESS;
}
} // namespace zarn::lv2
