#pragma once

// Seeded random numbers and the cosine tone: the generator primitives under
// NoiseGenerator, ModulationGenerator and SignalGenerator.
//
// The random generators are counter based: the 32-bit seed is the whole state.
// Each draw advances the seed by a fixed odd step (a Weyl sequence of period
// 2^32) and scrambles the new seed with an avalanching integer hash, so every
// seed, 0 included, starts a well-mixed sequence, and a draw of n values
// followed by a draw of m values from the advanced seed gives the same values
// as one draw of n + m (for the Gaussian: when n is even).
// All functions are thread-safe (they touch only their arguments) and never
// allocate.

namespace zarn::audio::vec
{
/** Fills dst with len uniform values in [-halfWidth, halfWidth); advances seed
    by one step per value. */
void randUniform (float* dst, int len, float halfWidth, unsigned& seed) noexcept;

/** Fills dst with len Gaussian values of mean 0 and standard deviation stdDev
    (Box-Muller transform); advances seed by two steps per pair of values, a
    pair being consumed whole also when len is odd. */
void randGauss (float* dst, int len, float stdDev, unsigned& seed) noexcept;

/** Advance seed exactly as a draw of len values would, without producing them. */
void randUniformSkip (int len, unsigned& seed) noexcept;
void randGaussSkip (int len, unsigned& seed) noexcept;

/** The next value of the scrambled sequence (one step), as used by the draws. */
unsigned randNext (unsigned& seed) noexcept;

/** Writes magnitude * cos (2 pi relativeFrequency k + phase) for k = 0 .. len - 1
    and advances phase by 2 pi relativeFrequency len, reduced to [0, 2 pi).
    A phase outside [0, 2 pi) is reduced into range first (a non-finite phase
    starts at 0); a non-finite magnitude or frequency writes zeros. Always
    writes all len samples. Returns false when the arguments lie outside the
    tone's nominal range (magnitude <= 0, frequency outside [0, 0.5), phase
    outside [0, 2 pi)); the samples are still defined. */
bool tone (float* dst, int len, float magnitude, float relativeFrequency, float& phase) noexcept;
} // namespace zarn::audio::vec
