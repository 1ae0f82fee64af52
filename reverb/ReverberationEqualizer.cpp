// Output equaliser: placeholder until the equaliser and the random-phase tail
// filter are built. The tail filter is a unit impulse per output channel.

#include "Reverberation.h"

namespace zarn::audio
{
void Reverberation::updatePostProcessor()
{
    const Signal32 unit (outputFormat.numChannels, 1, 1.0f);

    std::lock_guard<std::recursive_mutex> tail (tailLock);
    postFilter.setImpulseResponse (unit, blockSize);
}
} // namespace zarn::audio
