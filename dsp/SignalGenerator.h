#pragma once

// Stateless block generators: a cosine tone and the half-cosine gain ramp
// that every level glide and crossfade of the engine uses.
//
// The Signal32-returning forms allocate their result; the pointer forms
// write caller storage and never allocate. Thread-safe (no state).

#include "Signal.h"

namespace zarn::audio
{
template <typename T>
class SignalGenerator;

template <>
class SignalGenerator<float>
{
public:
    /** numChannels identical channels of magnitude * cos (2 pi (frequency /
        sampleRate) k + phase), k = 0 .. n - 1; advances phase by the block,
        reduced to [0, 2 pi). With no channels nothing changes. Arguments
        outside magnitude > 0, 0 <= frequency / sampleRate < 0.5 and
        0 <= phase < 2 pi still give defined samples (the phase is reduced
        into range first; non-finite values give zeros). */
    static Signal32 generateTone (int numChannels, int n, float sampleRate, float magnitude, float frequency, float& phase);
    static void generateTone (float* dst, int n, float sampleRate, float magnitude, float frequency, float& phase) noexcept;

    /** numChannels identical channels of from + h (1 - cos (pi k / n)) with
        h = (to - from) / 2, k = 0 .. n - 1: starts exactly at `from` and
        glides along half a cosine period towards `to`, which the sample after
        the block would reach. The ramps 1 -> 0 and 0 -> 1 over one block sum
        to 1 at every sample (within one rounding). */
    static Signal32 generateSinusRamp (int numChannels, int n, float from, float to);
    static void generateSinusRamp (float* dst, int n, float from, float to) noexcept;

    /** Sample k of the ramp above (0 <= k < n). */
    static float sinusRampValue (int k, int n, float from, float to) noexcept;

    /** The shape shared by every ramp: 1 - cos (pi k / n), rounded to float. */
    static float sinusRampShape (int k, int n) noexcept;
};
} // namespace zarn::audio
