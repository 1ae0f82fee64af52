#pragma once

// The control signal that moves a modulated delay's read position: low-passed,
// bounded Gaussian noise (random modulation) or a sine, per channel.
//
// Random modulation draws Gaussian noise scaled so that, after a second-order
// low pass at the modulation rate (computed in double precision), its
// deviation is about 0.21 * depth at every rate; every value is then limited
// to [-depth, depth] and `offset` is added.
//
// setFormat and setModulation may allocate (filter states); generate reuses
// member storage, which grows only for a block longer than any before
// (reserve() sizes it up front). generate's result is overwritten by the next
// call. Not thread-safe: its owner serialises the calls (the engine drives it
// under its tail lock).

#include "IirFilter64.h"
#include "NoiseGenerator.h"
#include "Signal.h"

namespace zarn::audio
{
class ModulationGenerator
{
public:
    enum ModulationType
    {
        noModulation = 0,
        sineModulation = 1,
        randomModulation = 2
    };

    ModulationGenerator();
    ModulationGenerator (const ModulationGenerator&) = delete;
    ModulationGenerator& operator= (const ModulationGenerator&) = delete;

    /** Stores the channel count and rate; they take effect at the next setModulation. */
    void setFormat (int numChannels, double sampleRate);

    /** Configures the modulation: `rate` in Hz, `depth` the peak deviation,
        `phase` the sine's start phase in radians or, for random modulation,
        the fraction of the seed range the noise starts from; `correlation`
        between the channels' noise. Restarts the noise; the low pass keeps
        its history when the channel count is unchanged. */
    void setModulation (ModulationType type, float offset, float rate, float depth, float phase, float correlation);

    /** Preallocates the output storage for blocks of up to maxBlockSize samples. */
    void reserve (int maxBlockSize);

    /** n samples per channel, each within offset +- depth. Returns member
        storage (no allocation once sized). */
    Signal32 generate (int n);

    /** Writes n samples into each of getNumChannels() caller buffers; never allocates. */
    void generate (float* const* channels, int n) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    ModulationType getType() const noexcept { return type; }
    float getOffset() const noexcept { return offset; }
    float getDepth() const noexcept { return depth; }
    float getRate() const noexcept { return rate; }
    float getPhase() const noexcept { return phase; }

private:
    ModulationType type = randomModulation;
    IirFilter64 lowPass;
    IirCoefficients lowPassDesign { std::vector<double> (3), std::vector<double> (3) }; // reused by setModulation
    NoiseGenerator noise;
    int numChannels = 0;
    double sampleRate = 0.0;
    float offset = 1.0f;
    float depth = 1.0f;
    float rate = 1.0f;
    float phase = 0.0f;
    Signal32 output;
    std::vector<float*> channelPointers;
};
} // namespace zarn::audio
