#pragma once

// The lowest frequencies of a filter cut from a longer response.
//
// The tail's output filters are the first few thousand samples of a circular
// inverse transform several times longer (PhaseRandomization::getCoefficients),
// and the equalised early reflections are linear convolutions cut back to the
// responses' length (OutputEqualizer::applyFilter). What a cut drops is small,
// but it is slow: it carries a low-frequency sum that the kept taps lack, so
// the tail's filters passed DC and the lowest frequencies about 30 dB below
// their passband whatever the magnitude asked for there. Where the output
// equaliser's high pass should stop them by far more, that error is all that
// is left.
//
// The fit mends the cut: it adds to the taps the weighted least-squares
// correction that brings the response on the lowest transform bins to the
// response that was cut, with a weight per bin of (errorLevel / magnitude)^2 - 1
// for the run of bins from DC on whose magnitude lies below errorLevel. Every other
// bin keeps weight 1, as in the plain cut, which is itself the unweighted
// least-squares fit, so the correction is the smallest change (in the energy
// of all bins) for the accuracy gained where the magnitude is small: exact
// to the limit of single precision at DC, where the equaliser's magnitude is
// 0, relative elsewhere. The correction is made of the bins' own sinusoids
// over the filter's length under a half-sine taper, which keeps it from
// reaching the frequencies above the corrected run (a square window would
// spread it over the passband).
//
// Solved in the kernel form: with R the rows of the corrected bins (real and
// imaginary parts) over the filter's taps, D the taper and Lambda the bins'
// weights, the correction is D R^T (R D R^T + n Lambda^-1)^-1 r for the
// remainder's spectrum r, a system of 2K - 1 unknowns for K bins whose matrix
// depends on the magnitude and the lengths only: it is factored once and
// serves every channel.
//
// Threads: an instance is immutable after construction; apply() writes only
// its arguments, so one fit may serve several threads at once.

#include "dsp/Vector.h"

#include <vector>

namespace zarn::audio
{
class LowFrequencyFit
{
public:
    /** The level, relative to the passband, below which a bin is corrected:
        a margin above the cut's own error of about -30 dB. */
    static constexpr double errorLevel = 0.1;

    /** The smallest magnitude the weights distinguish (-120 dB): the depth to
        which the fit follows a magnitude towards 0. */
    static constexpr double depthLimit = 1.0e-6;

    /** The most bins corrected (about 370 Hz at 44100 Hz and above): bounds
        the system at 255 unknowns. Deeper stop bands keep the plain cut's
        error above that frequency. */
    static constexpr int maxBins = 128;

    /** Prepares the fit for filters of `filterLength` taps cut from circular
        responses of `transformLength` points (a power of two above
        filterLength) with the linear `magnitude` on the transform's
        transformLength / 2 + 1 bins. Allocates. */
    LowFrequencyFit (const float* magnitude, int transformLength, int filterLength);

    /** The number of bins from DC on that the fit corrects; 0 when the
        magnitude does not fall below errorLevel at DC (nothing to correct). */
    int getNumBins() const noexcept { return numBins; }

    /** Corrects the cut taps. `response` times `scale` is the response the
        taps were cut from: a circular response of transformLength samples that
        is zero from `responseLength` on. `taps` are its filterLength samples
        from `offset` on, times `scale`, as cut (offset + filterLength must not
        exceed responseLength). Does nothing when getNumBins() is 0. */
    void apply (const float* response, int responseLength, int offset, float scale, float* taps) const;

private:
    int n = 0;
    int length = 0;
    int numBins = 0;
    std::vector<float> taper;      // the half-sine over the filter's taps
    std::vector<double> cosine;    // cos and sin of 2 pi i / transformLength over the taps
    std::vector<double> sine;
    std::vector<double> factor;    // lower Cholesky factor, (2K - 1) x (2K - 1), row-major

    void solve (std::vector<double>& x) const;
};
} // namespace zarn::audio
