#pragma once

// Stateless numeric helpers shared by the signal-processing code and the editor.
// Callable from any thread.

namespace zarn::MathEx
{
/** 20 log10 x. */
float toDecibel (float x);

/** 10^(d / 20). */
float fromDecibel (float d);

/** The power of two nearest to n; a tie goes to the smaller one (0 for n <= 0). */
int findNearestPowerOfTwo (int n);

/** The smallest power of two p >= 1 with p >= n. */
int findLargerPowerOfTwo (int n);

/** floor (log2 n) for n >= 1, and 0 for n = 0. */
int log2 (int n);

/** The gain per pass of a loop of period `time` seconds that decays by 60 dB in `reverbTime` seconds. */
float reverbTimeToGain (float reverbTime, float time);

/** The inverse of reverbTimeToGain. */
float gainToReverbTime (float gain, float time);
} // namespace zarn::MathEx
