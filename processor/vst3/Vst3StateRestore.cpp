#include "Vst3StateRestore.h"

#include "StateRestoreResult.h"
#include "Vst3StateFraming.h"

namespace zarn::vst3
{
bool restoreState (juce::AudioProcessor& processor, const void* data, int size,
                   const std::function<void (const void*, int)>& applyPrivateData)
{
    const auto parts = splitState (data, size > 0 ? (std::size_t) size : 0);

    // Both parts lie within the block, whose size is an int.
    if (! parts.has_value() || parts->recordSize == 0
        || ! restoreProcessorState (processor, parts->record, (int) parts->recordSize))
        return false;

    if (parts->privateSize > 0)
        applyPrivateData (parts->privateData, (int) parts->privateSize);

    return true;
}
} // namespace zarn::vst3
