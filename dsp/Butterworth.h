#pragma once

// Analytic magnitude responses of the equaliser's bands (Butterworth family,
// fractional orders allowed), evaluated on a list of frequencies.
//
// The engine's output equaliser builds its filters from these magnitudes and
// the editor draws the same ones, so they are the single definition of the
// equaliser's shape. Frequencies are in Hz, gains in dB, bandwidths in
// octaves; `order` is the slope in dB per octave divided by 6 and may be
// fractional; `cornerGain` (dB) raises or lowers the value at the corner.
// Results are linear magnitudes (1 = unity), one per frequency, in order.
//
// Well defined at the edges: a high pass is exactly 0 at a frequency of 0,
// below 0 or not a number; a shelf of 0 dB is exactly 1 everywhere; a cut
// is the exact reciprocal of the boost of the same size.
//
// Stateless and thread-safe. The Signal32 forms allocate their result; the
// pointer forms write caller storage and never allocate.

#include "Signal.h"

#include <vector>

namespace zarn::audio
{
class Butterworth
{
public:
    static Signal32 evaluateLowPassFilter (const std::vector<float>& frequencies, float cutOff, float order, float cornerGain);
    static Signal32 evaluateHighPassFilter (const std::vector<float>& frequencies, float cutOff, float order, float cornerGain);
    static Signal32 evaluateLowShelfFilter (const std::vector<float>& frequencies, float gain, float cutOff, float order, float cornerGain);
    static Signal32 evaluateHighShelfFilter (const std::vector<float>& frequencies, float gain, float cutOff, float order, float cornerGain);
    static Signal32 evaluateBandStopFilter (const std::vector<float>& frequencies, float centre, float bandwidth, float order);
    static Signal32 evaluatePeakFilter (const std::vector<float>& frequencies, float gain, float centre, float bandwidth, float order);

    static void evaluateLowPassFilter (const float* frequencies, int n, float* magnitudes, float cutOff, float order, float cornerGain) noexcept;
    static void evaluateHighPassFilter (const float* frequencies, int n, float* magnitudes, float cutOff, float order, float cornerGain) noexcept;
    static void evaluateLowShelfFilter (const float* frequencies, int n, float* magnitudes, float gain, float cutOff, float order, float cornerGain) noexcept;
    static void evaluateHighShelfFilter (const float* frequencies, int n, float* magnitudes, float gain, float cutOff, float order, float cornerGain) noexcept;
    static void evaluateBandStopFilter (const float* frequencies, int n, float* magnitudes, float centre, float bandwidth, float order) noexcept;
    static void evaluatePeakFilter (const float* frequencies, int n, float* magnitudes, float gain, float centre, float bandwidth, float order) noexcept;
};
} // namespace zarn::audio
