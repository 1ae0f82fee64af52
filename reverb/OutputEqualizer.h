#pragma once

// The output equaliser of the reverb: a high pass, a low shelf, a high shelf
// and a low pass in series, never run as recursive filters. Its combined
// magnitude is evaluated in closed form (Butterworth family) on a linear
// frequency grid and turned into FIR filters: a linear-phase response that is
// applied with zero phase to the early-reflection responses, and (through the
// random phases of PhaseRandomization) the tail's per-channel output filters.
//
// Pure functions of their arguments: callable from any thread, also
// concurrently (each call uses its own transform buffers). They allocate, so
// they belong to rebuilds, never to the audio thread.

#include "dsp/Signal.h"

namespace zarn::audio
{
/** The ten equaliser settings; slopes in dB per octave, gains in dB, corners in Hz. */
struct EqualizerSettings
{
    float highPassCutOff = 10.0f;
    float highPassSlope = 24.0f;
    float lowShelfCutOff = 200.0f;
    float lowShelfGain = 0.0f;
    float lowShelfSlope = 12.0f;
    float highShelfCutOff = 2000.0f;
    float highShelfGain = 0.0f;
    float highShelfSlope = 12.0f;
    float lowPassCutOff = 8000.0f;
    float lowPassSlope = 6.0f;
};

namespace OutputEqualizer
{
    /** The equaliser's linear magnitude at numBins frequencies i * fs / (2 numBins - 2),
        the bins of a real FFT of 2 numBins - 2 points: one channel of numBins values.
        Bin 0 is exactly 0 (the high pass); a shelf at 0 dB contributes exactly 1. */
    Signal32 getFrequencyResponse (const EqualizerSettings& settings, double sampleRate, int numBins);

    /** The equaliser as a linear-phase FIR of `length` taps (a power of two, 2 or
        more): the circular inverse transform of the magnitude, rotated so that
        its centre lies at sample length / 2; `numChannels` identical channels.
        Any other length gives a pass-through impulse at length / 2. */
    Signal32 createImpulseResponse (const EqualizerSettings& settings, double sampleRate, int length, int numChannels);

    /** Zero-phase FIR filtering by fast convolution: every channel of `signal`
        convolved with the matching channel of `response` (which needs at least
        as many channels), advanced by (R - 1) / 2 samples for a response of R
        taps and cut to the signal's length. */
    Signal32 applyFilter (const Signal32& signal, const Signal32& response);

    /** applyFilter for many signals of one length and channel count at once:
        the response's spectra are computed once. Each signal is replaced by its
        filtered version; channels that are all zero stay zero without a transform.

        With `holdLowFrequencies`, each filtered channel, cut to the signal's
        length, gets the fit of its lowest frequencies (LowFrequencyFit)
        against the magnitude of the response: where the response stops the
        lowest frequencies (a high pass), the cut signal stops them too
        instead of keeping what the cut dropped (a DC term). */
    void applyFilter (std::vector<Signal32>& signals, const Signal32& response, bool holdLowFrequencies = false);
} // namespace OutputEqualizer
} // namespace zarn::audio
