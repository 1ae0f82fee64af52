#pragma once

// The stop band of a filter cut from a longer response.
//
// The tail's output filters are the first few thousand samples of a circular
// inverse transform several times longer (PhaseRandomization::getCoefficients),
// and the equalised early reflections are linear convolutions cut back to the
// responses' length (OutputEqualizer::applyFilter). The magnitude's zero-phase
// kernel spreads every response past both ends of what is kept; where the
// equaliser's high pass stops the low frequencies, what the cut dropped is
// nearly all low-frequency content, so the kept taps no longer cancel it: the
// plain cut passes DC about 30 dB below the passband and leaves a floor of
// -25 to -45 dB across the whole stop band, whatever the high pass asks for.
// Most of that content lies just before the first kept sample (the wrapped
// start of the kernel), some just after the last. (Where the stop band is
// wide, PhaseRandomization gives the tail's filters the magnitude's minimum
// phase: they are causal, and what the cut drops lies after the last kept
// sample only, and is far less.)
//
// The fit adds to the cut taps the weighted least-squares correction, the
// smallest change (in the weighted energy of all transform bins) that brings
// the response back to the uncut one where the magnitude lies below
// errorLevel (-20 dB), the stop band, and keeps it elsewhere. Two forms, of
// which chooseRegime() picks one (for the tail together with its phase):
//  - A narrow stop band (for the tail's zero-phase filters, a high pass with
//    a corner below 20 Hz or a gentle one; for the early reflections, up to
//    8 bins or 2.34 resolutions): those bins' sinusoids over the filter's
//    length under a half-sine taper, each bin weighted (errorLevel / magnitude)^2 - 1 over the cut's
//    own weight of 1: exact to the limit of single precision at DC, where the
//    equaliser's magnitude is 0, relative elsewhere; the taper keeps the
//    correction from reaching the passband. Solved in the kernel form.
//  - A wide stop band: a change of the first and the last taps only
//    (`edgeTaps` at the end, four times as many at the start; the other
//    way round, and fewer, for causal responses). The dropped
//    content sits at the cut's two ends, and a few taps there replace it from
//    DC up to the corner; sinusoids of the stop band's bins would have to
//    cancel each other over the whole filter to do that, and leave a hump
//    where they stop. A bin's allowed error is deepMargin times the
//    magnitude half a filter resolution higher (at least depthLimit) within
//    a resolution of DC; stopMargin times the larger of bandLevel (-40 dB)
//    and the smaller of the magnitude there plus 3 dB half a resolution
//    higher and relativeLevel times the magnitude, in the rest of the stop
//    band; from errorLevel up passAccuracy times the magnitude, the
//    correction's target there being 0, the cut as it was. Each bin weighs
//    1 / allowed^2.
// The chosen form's system depends on the magnitude and the lengths only: it
// is factored once (Cholesky, double precision) and serves every channel; a
// channel then costs the remainder's spectrum on the stop band's bins and a
// triangular solve.
//
// Threads: an instance is immutable after construction; apply() writes only
// its arguments, so one fit may serve several threads at once.

#include "dsp/Vector.h"

#include <complex>
#include <vector>

namespace zarn::audio
{
class LowFrequencyFit
{
public:
    /** The level, relative to the passband, below which a bin is corrected:
        a margin above the cut's own error of about -30 dB. */
    static constexpr double errorLevel = 0.1;

    /** The smallest magnitude the weights distinguish (-120 dB): the depth
        to which the fit follows a magnitude towards 0. */
    static constexpr double depthLimit = 1.0e-6;

    /** The level, relative to the passband, at which the passband begins (-3 dB). */
    static constexpr double passLevel = 0.70710678118654752;

    /** A stop band at least stopBandResolutions filter resolutions wide
        whose passband begins passBandResolutions or more above DC (8 and
        20 Hz for the tail's 0.1 s) gives the tail's filters the magnitude's
        minimum phase, and their fit the cut ends' taps. Otherwise the
        filters are zero phase: a corner below 20 Hz rings for longer than
        the filters as minimum phase, and a narrower stop band (a 3 or 6
        dB/oct slope with a corner of up to a few tens of Hz) holds nothing
        the lowest bins' fit cannot. */
    static constexpr double stopBandResolutions = 0.8;
    static constexpr double passBandResolutions = 2.0;

    /** The widest stop band the tapered sinusoids correct in a zero-phase
        response (the early reflections'), in filter resolutions and in bins
        at least; a wider one gets the cut ends' taps. (A zero-phase tail
        filter's stop band is always narrower.) */
    static constexpr double lowestResolutions = 2.34;
    static constexpr int minLowestBins = 8;

    /** The most taps at the filter's end that the taps' correction changes
        (four times as many at its start; causal filters: a quarter as many
        at the start, at most four times as many at the end): bounds its
        system at 160 unknowns. */
    static constexpr int maxEdgeTaps = 32;

    /** The fraction of what a stop band may keep that the taps' correction aims at. */
    static constexpr double stopMargin = 0.35;

    /** The same within a filter resolution of DC, where the filters follow the high pass deepest. */
    static constexpr double deepMargin = 0.1;

    /** The floor a stop band must reach (-40 dB). */
    static constexpr double bandLevel = 0.01;

    /** The most the taps' correction may move a stop-band bin, relative to the magnitude there. */
    static constexpr double relativeLevel = 0.5;

    /** How far, relative to the magnitude, the taps' correction may move a bin above the stop band. */
    static constexpr double passAccuracy = 0.1;

    /** How filters cut from the circular responses of a magnitude are made,
        by the width of its stop band from DC (getStopBandBins) in filter
        resolutions of transformLength / filterLength bins. */
    struct Regime
    {
        /** The tail's filters carry the magnitude's minimum phase (causal
            filters) and their fit corrects the cut ends' taps; otherwise
            they are zero phase. The equalised early reflections are linear
            phase whatever this says. */
        bool minimumPhase = false;

        /** The fit of a zero-phase response (the early reflections', or a
            zero-phase tail filter's) corrects the cut ends' taps; otherwise
            the lowest bins' tapered sinusoids. */
        bool zeroPhaseEdgeTaps = false;

        /** Whether the fit of a response, `causal` or zero phase, corrects the cut ends' taps. */
        bool edgeTaps (bool causal) const noexcept { return causal ? minimumPhase : zeroPhaseEdgeTaps; }
    };

    /** The one rule for both uses: the tail's filters take their phase and
        their fit's form from it, the early reflections their fit's form.
        All false for a magnitude without a stop band. */
    static Regime chooseRegime (const float* magnitude, int transformLength, int filterLength);

    /** Prepares the fit for filters of `filterLength` taps cut from circular
        responses of `transformLength` points (a power of two above
        filterLength) with the linear `magnitude` on the transform's
        transformLength / 2 + 1 bins, in the form chooseRegime() gives. `edgeTaps` is the number of taps at the
        end of the filter (four times as many at its start) that the
        correction of a wide stop band may change: about 0.7 ms. For
        `causal` responses (nothing before the kept taps, all that the cut
        drops after them) the correction changes a quarter as many taps at the
        start and three times edgeTaps (up to 4 maxEdgeTaps) at the end.
        Allocates. */
    LowFrequencyFit (const float* magnitude, int transformLength, int filterLength, int edgeTaps, bool causal = false);

    /** Where the passband begins, in bins: where the `magnitude` on the
        transformLength / 2 + 1 bins of a real transform first reaches
        passLevel, between bins by linear interpolation (the bin at half the
        sample rate when it never does). */
    static double getPassBandStart (const float* magnitude, int transformLength);

    /** The stop band's width in bins: the run of bins from DC below
        errorLevel in the `magnitude` on the transformLength / 2 + 1 bins of a
        real transform (the bin at half the sample rate never counts). */
    static int getStopBandBins (const float* magnitude, int transformLength);

    /** The number of bins from DC on that the fit corrects (the stop band);
        0 when the magnitude does not fall below errorLevel at DC (nothing to
        correct), and when the form's system cannot be factored. */
    int getNumBins() const noexcept { return numBins; }

    /** Corrects the cut taps. `response` times `scale` is the response the
        taps were cut from: a circular response of transformLength samples that
        is zero from `responseLength` on. `taps` are its filterLength samples
        from `offset` on, times `scale`, as cut (offset + filterLength must not
        exceed responseLength). Does nothing when getNumBins() is 0. */
    void apply (const float* response, int responseLength, int offset, float scale, float* taps) const;

private:
    using complexd = std::complex<double>;

    int n = 0;
    int length = 0;
    int numBins = 0;       // the stop band: bins below errorLevel from DC
    bool edges = false;    // the taps' correction; otherwise the lowest bins'

    // The taps' correction.
    int head = 0;          // first taps it changes
    int tail = 0;          // last taps it changes
    std::vector<double> edgeWeights; // per stop-band bin: its weight, twice for bins with a mirror
    std::vector<double> edgeScales;  // per unknown: the scale to a unit diagonal
    std::vector<double> edgeFactor;  // Cholesky factor, (head + tail)^2, row-major
    int deepBins = 0;                // the bins within a resolution of DC: summed in double precision

    // The lowest bins' tapered sinusoids, over the whole stop band.
    std::vector<float> taper;        // the half-sine over the filter's taps
    std::vector<double> cosine;      // cos and sin of 2 pi i / transformLength over the taps
    std::vector<double> sine;
    std::vector<double> lowestFactor; // Cholesky factor, (2K - 1)^2, row-major

    /** Each prepares its form's system; false when it cannot be factored. */
    bool prepareEdges (const float* magnitude, int edgeTaps, bool causal);
    bool prepareLowestBins (const float* magnitude);
    void applyEdges (const std::vector<complexd>& remainder, float* taps) const;
    void applyLowestBins (const std::vector<complexd>& remainder, float* taps) const;
};
} // namespace zarn::audio
