#pragma once

// Seeded multichannel noise with a chosen correlation between channels.
//
// The 32-bit seed is the whole state: equal seeds and settings give equal
// blocks, and getSeed() after generate() continues the sequence in another
// generator. Each block draws a reference channel, then every channel anew,
// and mixes channel c as sqrt(1 - rho) * own + sqrt(rho) * reference, so any
// two channels have correlation rho and keep the distribution's variance
// (rho = 1 draws once and copies).
//
// generate (n) allocates its result (for builders off the audio thread);
// generate (channels, n) writes caller storage and never allocates.
// Not thread-safe: one owner at a time.

#include "Signal.h"

namespace zarn::audio
{
class NoiseGenerator
{
public:
    enum Distribution
    {
        gaussianDistribution = 0,
        uniformDistribution = 1
    };

    /** One Gaussian channel of standard deviation 1, correlation 0. */
    NoiseGenerator();
    NoiseGenerator (int numChannels, Distribution distribution, float level, float correlation);

    /** Sets the shape of the noise: `level` is the standard deviation of
        either distribution (the uniform one spans +-sqrt(3) * level);
        `correlation` is limited to [0, 1]. Picks a fresh seed, which every
        user replaces with setSeed() for reproducible output. */
    void initialize (int numChannels, Distribution distribution, float level, float correlation);

    void setSeed (unsigned newSeed) noexcept { seed = newSeed; }
    unsigned getSeed() const noexcept { return seed; }

    /** A new signal of getNumChannels() channels and n samples (the empty
        signal for 0 channels). Advances the seed. */
    Signal32 generate (int n);

    /** Writes n samples into each of getNumChannels() buffers. */
    void generate (float* const* channels, int n) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    Distribution getDistribution() const noexcept { return distribution; }
    float getLevel() const noexcept { return level; }
    float getHalfWidth() const noexcept { return halfWidth; }
    float getCorrelation() const noexcept { return correlation; }

private:
    void draw (float* dst, int n) noexcept;
    void skip (int n) noexcept;

    Distribution distribution = gaussianDistribution;
    int numChannels = 1;
    unsigned seed = 0;
    float level = 1.0f;
    float halfWidth = 1.7320508f;
    float correlation = 0.0f;
};
} // namespace zarn::audio
