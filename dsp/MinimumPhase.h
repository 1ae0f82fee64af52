#pragma once

// The minimum phase of a magnitude response given on the bins of a real
// transform: the phase that makes the magnitude a causal response with its
// energy as early as the magnitude allows (homomorphic method: the real
// cepstrum of the magnitude, folded onto its causal half, is the logarithm of
// the minimum-phase spectrum).
//
// The cepstrum is taken on a grid twice as fine as the magnitude's, the
// logarithm interpolated linearly between the bins: on the magnitude's own
// grid its aliasing gives the response a second onset at half the transform's
// length, 30 to 40 dB down, and energy before time 0. A magnitude that falls
// to 0 (a high pass at DC) is floored at -180 dB.
//
// Pure function of its arguments: any thread, also concurrently. It plans the
// transforms of lengths n and 2n on first use, so it belongs to set-up code.

#include "Vector.h"

namespace zarn::audio
{
/** The minimum phase (radians) of the linear `magnitude` on the n / 2 + 1 bins
    of a real transform of n points (a power of two, 4 or more), into `phase`
    (n / 2 + 1 values). `spectrum` (n + 1 bins) and `cepstrum` (2 n samples)
    are aligned work buffers. */
void minimumPhase (const float* magnitude, int n, float* phase, complex32* spectrum, float* cepstrum);
} // namespace zarn::audio
