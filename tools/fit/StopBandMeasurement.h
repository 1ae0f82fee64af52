#pragma once

// Measurements of the equaliser's stop band as the tail's output filters and
// the equalised early reflections realise it: third-octave band levels on a
// fine frequency grid (far finer than the filters' design transform), next
// to the equaliser's own magnitude averaged the same way, and the plain cut
// that the low-frequency fit starts from. Used by the fit's tests and by
// zarn_fit_measure.

#include "reverb/OutputEqualizer.h"
#include "reverb/PhaseRandomization.h"

#include "dsp/Signal.h"

#include <vector>

namespace zarn::audio::StopBandMeasurement
{
/** One third-octave band: its centre (Hz), the measured power and the
    equaliser's power, both as the band's mean on the fine grid, in dB. */
struct Band
{
    double centre;
    double level;
    double target;
};

/** The band centres 1000 * 2^(k / 3) from `lowest` Hz up to below half the
    sample rate, for the mean power of the magnitude response `power` (one
    value per bin of a real transform of `fineLength` points) and of the
    equaliser with `settings`. */
std::vector<Band> thirdOctaveBands (const std::vector<double>& power, int fineLength, double sampleRate,
                                    const EqualizerSettings& settings, double lowest = 15.0);

/** The power response of an FIR of `length` taps on the bins of a real
    transform of `fineLength` points (zero-padded, `fineLength` >= length). */
std::vector<double> powerResponse (const float* taps, int length, int fineLength);

/** A fine grid for filters at `sampleRate`: 2^18 points up to 48 kHz, 2^19 above (0.18 Hz). */
int fineLength (double sampleRate);

/** The magnitude of an FIR's response at one frequency, summed directly in double precision. */
double magnitudeAt (const float* taps, int length, double frequency, double sampleRate);

/** The tail's filters by the plain cut: the circular inverse transform of the
    magnitude with each channel's random phases, its first taps kept. */
Signal32 plainCut (const PhaseRandomization& phases, const Signal32& magnitude);

/** In decibels, with a floor at -300 dB. */
double toDecibels (double power);
} // namespace zarn::audio::StopBandMeasurement
