// Early reflections: placeholder until the reflection models are rendered.
// Installs silent responses, so the early-reflection convolution outputs zeros.

#include "Reverberation.h"

namespace zarn::audio
{
void Reverberation::updateEarlyReflections()
{
    const int numIn = inputFormat.numChannels;
    const int numOut = outputFormat.numChannels;
    std::vector<Signal32> responses ((std::size_t) numOut, Signal32 (numIn, 1, 0.0f));

    std::lock_guard<std::recursive_mutex> er (erLock);
    erUpdating = true;
    erFilter.setMultipleIRs (responses, blockSize);
    erUpdating = false;
}
} // namespace zarn::audio
