#pragma once

// Coefficient sets of recursive filters, designed in double precision.
//
// The transfer function is (b0 + b1 z^-1 + ... + bN z^-N) / (a0 + a1 z^-1 + ... + aN z^-N);
// a0 is left as designed (not normalised to 1): the filters divide every tap
// by it when they take the set. `b` and `a` have the same length N + 1.
// A value type: any thread may design sets.

#include <vector>

namespace zarn::audio
{
class IirCoefficients
{
public:
    IirCoefficients() = default;
    IirCoefficients (std::vector<double> b, std::vector<double> a);

    /** Second-order low pass with Q = 1/sqrt 2 (bilinear transform), corner
        `frequency` Hz at `sampleRate` Hz; unity gain at 0 Hz. */
    static IirCoefficients createLowPass (double frequency, double sampleRate);

    /** The same low pass written into this set: no allocation once the set
        holds three taps, so it may run where allocating is not allowed. */
    void designLowPass (double frequency, double sampleRate);

    /** First-order smoothing y[n] = (1 - p) x[n] + p y[n-1]. */
    static IirCoefficients createSmoothing (double p);

    /** Second-order high shelf of slope 1: gain 1 below `frequency`, linear
        `gain` (not decibels) above it. */
    static IirCoefficients createHighShelf (double frequency, double gain, double sampleRate);

    /** N, the filter order (0 for an empty set). */
    int getOrder() const noexcept { return b.empty() ? 0 : (int) b.size() - 1; }

    /** True when the set can be installed: b and a of the same non-zero
        length, every value finite and a0 not 0. */
    bool isValid() const noexcept;

    std::vector<double> b;
    std::vector<double> a;
};
} // namespace zarn::audio
