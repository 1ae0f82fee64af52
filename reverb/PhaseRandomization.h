#pragma once

// Per-channel random-phase filters: decorrelation of the late tail.
//
// initPhaseDistribution() designs, for every channel of a format, a fixed
// random phase spectrum whose impulse response is confined to a short time
// window (alternating projections between a flat magnitude and the window,
// started from seeded Gaussian noise). getCoefficients() then turns any
// magnitude response into one FIR filter per channel with that magnitude and
// the channel's phases.
//
// The design costs a few hundred transforms per channel, spread over up to four
// threads for the duration of the call, and it is done once
// per (channel count, sample rate, duration, emphasis, seed) for the whole
// process: a second engine, or a setFormat that keeps the output layout's
// channel count and rate, reuses the phases already designed.
//
// Threads: any thread but the audio thread may call every operation, also
// concurrently. Each call works in its own buffers; the phase spectrum is
// immutable once designed and is exchanged whole under a short lock.

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"

#include <memory>
#include <mutex>

namespace zarn::audio
{
class PhaseRandomization
{
public:
    /** No phase spectrum yet: getNumOfBins() is 0 and getCoefficients() returns an empty signal. */
    PhaseRandomization() = default;

    PhaseRandomization (const PhaseRandomization&) = delete;
    PhaseRandomization& operator= (const PhaseRandomization&) = delete;

    /** Designs (or takes from the process-wide cache) the phases for `format`'s
        channel count and sample rate: filters of trunc (duration * fs) taps,
        a time window falling linearly from 1 + 2 * emphasis to 1 over that
        length, noise seeded with `seed`. A format without channels, or a
        duration shorter than one sample, leaves the current phases in place. */
    void initPhaseDistribution (const AudioFormat& format, float duration, float emphasis, int seed);

    /** One FIR filter per channel, getFilterLength() taps each, with the given
        linear magnitude (one channel of getNumOfBins() values, 0 Hz to half the
        sample rate) and the channel's random phases, plus the magnitude's
        minimum phase where LowFrequencyFit::chooseRegime finds its stop band
        wide (a high pass from 20 Hz up, unless gentle and low): the circular
        inverse transform cut to its first taps, its lowest frequencies
        refitted where the magnitude lies far below the passband
        (LowFrequencyFit), so that a magnitude of 0 at DC gives filters that
        block DC. An empty signal when the magnitude does not have
        getNumOfBins() values or nothing is designed. */
    Signal32 getCoefficients (const Signal32& magnitude) const;

    /** Bins of the phase spectrum: N / 2 + 1 for the transform length N. */
    int getNumOfBins() const;

    /** Taps of every filter. */
    int getFilterLength() const;

    /** Channels of the phase spectrum. */
    int getNumChannels() const;

    /** The phase spectrum (radians, one channel per format channel); shared, do not write. */
    Signal32 getPhaseSpectrum() const;

    /** The design itself, without the cache: the phases of `numChannels`
        channels for filters of `filterLength` taps. */
    static Signal32 designPhaseSpectrum (int numChannels, int filterLength, float emphasis, int seed);

private:
    struct Design
    {
        int filterLength = 0;
        Signal32 phases;          // channels x (transform length / 2 + 1)
        ComplexSignal32 phasors;  // the phases' unit phasors, the same layout
    };

    std::shared_ptr<const Design> getDesign() const;

    mutable std::mutex designLock; // guards `design` (the pointer, not the immutable design)
    std::shared_ptr<const Design> design;
};
} // namespace zarn::audio
