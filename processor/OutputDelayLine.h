#pragma once

// The output delay of the plug-in processor, for engines that report one.

#include "dsp/Signal.h"
#include "dsp/Vector.h"

#include <algorithm>

/** A fixed delay of the engine's output for engines that ask for one: a ring
    buffer per channel, sized once, so a block neither allocates nor copies
    more than its own samples. Longer blocks than the ring was sized for are
    handled in portions. */
class OutputDelayLine
{
public:
    OutputDelayLine (int channels, int delaySamples, int blockSize)
        : numChannels (channels),
          delay (delaySamples),
          portion (std::max (1, blockSize)),
          ringLength (delaySamples + std::max (1, blockSize)),
          ring (channels, delaySamples + std::max (1, blockSize), 0.0f)
    {
    }

    /** out = in delayed by the line's delay, for n samples of every channel. */
    void process (const zarn::audio::Signal32& in, zarn::audio::Signal32& out, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            const int count = std::min (portion, n - done);
            const int readPosition = (writePosition + ringLength - delay) % ringLength;

            for (int c = 0; c < numChannels; ++c)
            {
                float* r = ring.getChannelData (c);
                copyIntoRing (in.getChannelData (c) + done, r, writePosition, count);
                copyFromRing (r, readPosition, out.getChannelData (c) + done, count);
            }

            writePosition = (writePosition + count) % ringLength;
            done += count;
        }
    }

    const int numChannels;
    const int delay;

private:
    void copyIntoRing (const float* src, float* r, int position, int count) const noexcept
    {
        const int first = std::min (count, ringLength - position);
        zarn::audio::vec::copy (src, r + position, first);
        zarn::audio::vec::copy (src + first, r, count - first);
    }

    void copyFromRing (const float* r, int position, float* dst, int count) const noexcept
    {
        const int first = std::min (count, ringLength - position);
        zarn::audio::vec::copy (r + position, dst, first);
        zarn::audio::vec::copy (r, dst + first, count - first);
    }

    const int portion;
    const int ringLength;
    zarn::audio::Signal32 ring;
    int writePosition = 0;
};
