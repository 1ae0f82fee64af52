#pragma once

// Shared helpers of the engine tests: running an engine over a long signal in
// blocks, decay measurement by Schroeder backward integration, octave-band
// filtering and an allocation counter for the audio thread.

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"
#include "reverb/Reverberation.h"

#include <vector>

namespace zarn::audio::test
{
/** Counts global operator new calls made on this thread while alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;

private:
    long start;
};

/** A channel-major multichannel buffer with `channels` x `samples` zeros. */
using Buffer = std::vector<std::vector<float>>;
Buffer makeBuffer (int channels, int samples);

/** Runs the whole input through the engine in blocks of `blockSize` (the last
    block may be shorter) and returns the concatenated output. */
Buffer render (Reverberation& engine, const Buffer& input, int blockSize);

/** Same, with block lengths taken in turn from `blockSizes`. */
Buffer render (Reverberation& engine, const Buffer& input, const std::vector<int>& blockSizes);

/** Reverberation time in seconds: 60 dB over the slope of a least-squares line
    through the Schroeder energy decay curve between -5 and -35 dB (T30). */
double measureT30 (const std::vector<float>& impulseResponse, double sampleRate);

/** Sum of the squared channels. */
std::vector<float> powerSum (const Buffer& b);

/** The signal through a fourth-order band pass of `octaves` bandwidth centred on `centre`. */
std::vector<float> octaveBand (const std::vector<float>& x, double centre, double sampleRate, double octaves = 1.0);

/** Sets every parameter in the list (index, value) without effectuating, then effectuates once. */
void setParameters (Reverberation& engine, const std::vector<std::pair<int, float>>& values);

/** White noise in [-amplitude, amplitude], deterministic for a seed. */
std::vector<float> noise (int samples, float amplitude, unsigned seed);

/** The 36 (inputs, outputs) channel configurations of the plug-in. */
std::vector<std::pair<int, int>> channelConfigurations();
} // namespace zarn::audio::test
