// The lowest frequencies through the equaliser's filters: the tail's
// random-phase output filters and the equalised early reflections must block
// DC and follow the high pass below its corner, without moving the response
// above it.
//
// Bounds used throughout:
// - The filters follow the equaliser's magnitude down to about 100 dB below
//   the passband (the fit's weights stop at -120 dB; single-precision taps and
//   the convolution add the rest), so nothing is asked below floorDb = -90 dB.
// - Filters of 0.1 s resolve about 10 Hz: below the high pass's corner their
//   response at f is held to the equaliser's response half that resolution
//   higher, at f + 5 Hz, plus the 2 dB by which the cut filters ripple around
//   the equaliser's curve elsewhere.
// - DC is the one frequency held exactly (the equaliser's magnitude there is
//   0), so it must lie below the floor.
// - Between 20 Hz and the corner, third-octave bands (on a grid far finer than
//   the design transform's) lie at most 3 dB above the equaliser's own level
//   or at -40 dB, whichever is higher.

#include "ReverbTestSupport.h"

#include "tools/fit/StopBandMeasurement.h"

#include "reverb/EarlyReflectionModels.h"
#include "reverb/LowFrequencyFit.h"
#include "reverb/OutputEqualizer.h"
#include "reverb/PhaseRandomization.h"
#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"
#include "dsp/MathEx.h"
#include "dsp/MinimumPhase.h"
#include "dsp/RealFft.h"
#include "dsp/ScratchBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

using namespace zarn::audio;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double floorDb = -90.0;
constexpr double resolutionHz = 5.0;
constexpr double rippleDb = 2.0;

double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-30)); }

struct HighPass
{
    float cutOff, slope;
};

const HighPass highPasses[] = { { 10.0f, 24.0f }, { 20.0f, 24.0f }, { 200.0f, 24.0f } };

EqualizerSettings withHighPass (const HighPass& hp)
{
    EqualizerSettings s;
    s.highPassCutOff = hp.cutOff;
    s.highPassSlope = hp.slope;
    return s;
}

/** The equaliser's magnitude at one frequency: bin 1 of a grid spaced by it. */
double equalizerAt (const EqualizerSettings& s, double frequency)
{
    if (frequency <= 0.0)
        return 0.0;

    return OutputEqualizer::getFrequencyResponse (s, 4.0 * frequency, 3).getChannelData (0)[1];
}

/** The largest response the bounds above allow at `frequency`, in dB. */
double allowedDb (const EqualizerSettings& s, double frequency)
{
    if (frequency <= 0.0)
        return floorDb;

    return std::max (toDb (equalizerAt (s, frequency + resolutionHz)) + rippleDb, floorDb);
}

double responseAt (const float* taps, int length, double frequency, double fs)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double) taps[i] * std::polar (1.0, -2.0 * pi * frequency * i / fs);
    return std::abs (sum);
}

/** The power response of a set of filters on the fine grid: the mean over their channels. */
std::vector<double> channelMeanPower (const Signal32& filters, int fine)
{
    std::vector<double> power ((std::size_t) fine / 2 + 1, 0.0);
    const int channels = filters.getNumChannels();

    for (int c = 0; c < channels; ++c)
    {
        const auto channelPower = StopBandMeasurement::powerResponse (filters.getChannelData (c), filters.getNumSamples(), fine);
        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += channelPower[k] / channels;
    }

    return power;
}

/** Runs `check (phases, settings, fs, fine, corner)` for the high pass at
    each of `corners` with each of `slopes` (6, 12 and 24 dB/oct unless
    given), for stereo and 5.1 tails at 44.1, 48 and 96 kHz; `fine` is the
    fine grid's length for the rate. */
template <typename Check>
void forEveryHighPass (std::initializer_list<double> corners, Check&& check,
                       std::initializer_list<double> slopes = { 6.0, 12.0, 24.0 })
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int channels : { 2, 6 })
        {
            PhaseRandomization phases;
            phases.initPhaseDistribution (AudioFormat (channels, fs), 0.1f, 0.6f, 1);
            const int fine = StopBandMeasurement::fineLength (fs);

            for (double corner : corners)
                for (double slope : slopes)
                {
                    SCOPED_TRACE (std::to_string (fs) + " Hz, " + std::to_string (channels) + " channels, high pass "
                                  + std::to_string (corner) + " Hz " + std::to_string (slope) + " dB/oct");
                    check (phases, withHighPass ({ (float) corner, (float) slope }), fs, fine, corner);
                }
        }
}

/** The tail's filters as the construction gives them before the fit: the
    circular inverse transform of the magnitude with each channel's random
    phases, plus the magnitude's minimum phase where the regime adds it, its
    first taps kept. */
Signal32 plainCutInItsPhase (const PhaseRandomization& phases, const Signal32& magnitude)
{
    const int bins = magnitude.getNumSamples(), n = 2 * bins - 2;

    if (! LowFrequencyFit::chooseRegime (magnitude.getChannelData (0), n, phases.getFilterLength()).minimumPhase)
        return StopBandMeasurement::plainCut (phases, magnitude);

    vec::ScratchBuffer<complex32> spectrum (n + 1);
    vec::ScratchBuffer<float> work (2 * n);
    std::vector<float> added ((std::size_t) bins);
    minimumPhase (magnitude.getChannelData (0), n, added.data(), spectrum.data, work.data);

    const Signal32 random = phases.getPhaseSpectrum();
    Signal32 result (random.getNumChannels(), phases.getFilterLength());
    std::vector<float> phase ((std::size_t) bins);

    for (int c = 0; c < random.getNumChannels(); ++c)
    {
        vec::add (random.getChannelData (c), added.data(), phase.data(), bins);
        vec::polarToCart (magnitude.getChannelData (0), phase.data(), spectrum.data, bins);
        spectrum.data[0].im = 0.0f;
        spectrum.data[bins - 1].im = 0.0f;
        vec::RealFft::get (n).inverseDestroyingInput (spectrum.data, work.data);
        vec::mulC (work.data, 1.0f / (float) n, result.getChannelData (c), result.getNumSamples());
    }

    return result;
}

/** Power in third-octave bands from 40 Hz, on a fine grid. */
std::vector<double> thirdOctaveBands (const float* taps, int length, double fs)
{
    const int n = 1 << 17;
    Signal32 padded (1, n, 0.0f);
    vec::copy (taps, padded.getChannelData (0), length);
    ComplexSignal32 spectrum (1, n / 2 + 1);
    vec::RealFft::get (n).forward (padded.getChannelData (0), spectrum.getChannelData (0));

    std::vector<double> bands;
    for (double centre = 40.0; centre < 16000.0; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        const int lo = (int) std::ceil (centre / std::pow (2.0, 1.0 / 6.0) * n / fs);
        const int hi = (int) (centre * std::pow (2.0, 1.0 / 6.0) * n / fs);
        double power = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            const auto& b = spectrum.getChannelData (0)[k];
            power += (double) b.re * b.re + (double) b.im * b.im;
        }
        bands.push_back (power);
    }

    return bands;
}
} // namespace

//==============================================================================
// The tail's output filters.

TEST (LowFrequencyFitTest, theTailFiltersBlockDcAndFollowTheHighPassBelowItsCorner)
{
    // The engine's high passes, and 60 and 80 Hz at 24 dB/oct: the narrowest
    // stop bands whose filters are causal, where the correction has the
    // fewest taps for the most ringing past their end.
    std::vector<HighPass> cases (std::begin (highPasses), std::end (highPasses));
    cases.push_back ({ 60.0f, 24.0f });
    cases.push_back ({ 80.0f, 24.0f });

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution (AudioFormat (6, fs), 0.1f, 0.6f, 1);
        const int bins = phases.getNumOfBins();

        for (const auto& hp : cases)
        {
            const EqualizerSettings s = withHighPass (hp);
            const Signal32 filters = phases.getCoefficients (OutputEqualizer::getFrequencyResponse (s, fs, bins));
            ASSERT_EQ (filters.getNumChannels(), 6);

            for (int c = 0; c < 6; ++c)
                for (double f : { 0.0, 1.0, 2.5, 5.0 })
                {
                    const double measured = toDb (responseAt (filters.getChannelData (c), filters.getNumSamples(), f, fs));
                    EXPECT_LE (measured, allowedDb (s, f))
                        << fs << " Hz, high pass " << hp.cutOff << "/" << hp.slope << ", channel " << c << ", at " << f << " Hz";
                }
        }
    }
}

TEST (LowFrequencyFitTest, everyBandBelowTheCornerLiesAtMostThreeDecibelsAboveTheHighPassOrFortyDecibelsDown)
{
    // Third-octave bands from 20 Hz up to the last one below the corner: the
    // tail's power there (the mean over its output channels; a single channel's
    // random phases ripple a band spanning few filter resolutions by a few dB
    // around any level) on a grid of 0.18 Hz, so that a rise between the design
    // transform's bins (2.7 to 2.9 Hz apart) counts too, against the
    // equaliser's own magnitude averaged the same way. The plain cut leaves a
    // floor of -25 to -45 dB here; the fit must bring every band to the larger
    // of the equaliser's level plus 3 dB and -40 dB, and DC far below. The
    // corners include both sides of where the filters turn minimum phase (20 Hz
    // from 12 dB/oct up, 55 to 60 Hz at 6 dB/oct, 530 to 580 Hz at 3 dB/oct):
    // just below it, with zero phase, a 31 Hz, 24 dB/oct high pass left the
    // 20 Hz band at -6 dB against a target of -15 dB.
    forEveryHighPass ({ 20.0, 25.0, 31.0, 40.0, 60.0, 120.0, 200.0, 600.0, 1000.0, 5000.0 },
                      [] (const PhaseRandomization& phases, const EqualizerSettings& s, double fs, int fine, double corner) {
                          const Signal32 filters = phases.getCoefficients (OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins()));
                          ASSERT_EQ (filters.getNumChannels(), phases.getNumChannels());
                          const int length = filters.getNumSamples();

                          for (int c = 0; c < filters.getNumChannels(); ++c)
                              EXPECT_LE (toDb (StopBandMeasurement::magnitudeAt (filters.getChannelData (c), length, 0.0, fs)), floorDb)
                                  << "channel " << c;

                          for (const auto& band : StopBandMeasurement::thirdOctaveBands (channelMeanPower (filters, fine), fine, fs, s, 20.0))
                          {
                              if (band.centre >= corner)
                                  break;

                              EXPECT_LE (band.level, std::max (band.target + 3.0, -40.0)) << "band " << band.centre << " Hz";
                          }
                      },
                      { 3.0, 6.0, 12.0, 18.0, 24.0 });
}

TEST (LowFrequencyFitTest, fromTheCornerUpTheTailLiesNoFurtherFromTheHighPassThanThePlainCut)
{
    // The plain cut keeps the passband on the equaliser's level (its
    // channels' mean within a few tenths of a dB); what the fit does below
    // the corner must not pull the bands from the corner up away from it.
    // Each such band (the mean over the channels, on the fine grid) lies no
    // further from the equaliser's level than the plain cut's, plus 0.25 dB.
    // A correction made of the filters' first and last few milliseconds
    // spreads over a few hundred Hz and moved bands up to four times the
    // corner by 0.3 to 0.7 dB (60 to 200 Hz corners).
    const double marginDb = 0.25;

    forEveryHighPass (
        { 40.0, 60.0, 80.0, 120.0, 200.0, 400.0, 1000.0, 2000.0, 5000.0 },
        [marginDb] (const PhaseRandomization& phases, const EqualizerSettings& s, double fs, int fine, double corner) {
            const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins());
            const auto fitted = StopBandMeasurement::thirdOctaveBands (channelMeanPower (phases.getCoefficients (magnitude), fine), fine, fs, s, corner);
            const auto plain = StopBandMeasurement::thirdOctaveBands (channelMeanPower (StopBandMeasurement::plainCut (phases, magnitude), fine),
                                                                      fine, fs, s, corner);
            ASSERT_EQ (fitted.size(), plain.size());

            for (std::size_t b = 0; b < fitted.size(); ++b)
            {
                if (fitted[b].centre < corner)
                    continue;

                EXPECT_LE (std::abs (fitted[b].level - fitted[b].target), std::abs (plain[b].level - plain[b].target) + marginDb)
                    << "band " << fitted[b].centre << " Hz, plain cut " << plain[b].level << " dB, fit " << fitted[b].level
                    << " dB, equaliser " << fitted[b].target << " dB";
            }
        });
}

TEST (LowFrequencyFitTest, theTailFiltersAbove40HzStayAsThePlainCutMadeThem)
{
    // The default equaliser (zero phase, the lowest bins' correction) and the
    // 40 Hz, 12 dB/oct high pass of most factory programs (minimum phase, the
    // end taps' correction), in third-octave bands from 40 Hz up, each channel
    // against the same filter before the fit. The correction reaches about
    // 15 Hz beyond the high pass's stop band: it may move the 40 Hz band by a
    // third of the 1 dB to which the filters follow the equaliser there, and
    // the bands from 50 Hz up by a fifth of it.
    EqualizerSettings common;
    common.highPassCutOff = 40.0f;
    common.highPassSlope = 12.0f;

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution (AudioFormat (6, fs), 0.1f, 0.6f, 1);

        for (const auto& s : { EqualizerSettings(), common })
        {
            const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins());
            const Signal32 fitted = phases.getCoefficients (magnitude);
            const Signal32 cut = plainCutInItsPhase (phases, magnitude);

            for (int c = 0; c < 6; ++c)
            {
                const auto a = thirdOctaveBands (cut.getChannelData (c), cut.getNumSamples(), fs);
                const auto b = thirdOctaveBands (fitted.getChannelData (c), fitted.getNumSamples(), fs);

                for (std::size_t band = 0; band < a.size(); ++band)
                    EXPECT_NEAR (10.0 * std::log10 (b[band] / a[band]), 0.0, band == 0 ? 0.35 : 0.2)
                        << fs << " Hz, high pass " << s.highPassCutOff << ", channel " << c << ", band " << band;
            }
        }
    }
}

TEST (LowFrequencyFitTest, aMagnitudeThatStopsNothingLeavesThePlainCut)
{
    // A flat magnitude (and any magnitude above the error level at DC) gets no
    // correction: the filters are the cut as it was.
    PhaseRandomization phases;
    phases.initPhaseDistribution (AudioFormat (2, 48000.0), 0.1f, 0.6f, 1);
    const Signal32 flat (1, phases.getNumOfBins(), 1.0f);
    const Signal32 fitted = phases.getCoefficients (flat);
    const Signal32 cut = StopBandMeasurement::plainCut (phases, flat);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < cut.getNumSamples(); ++i)
            ASSERT_EQ (fitted.getChannelData (c)[i], cut.getChannelData (c)[i]) << c << ", " << i;

    const LowFrequencyFit none (flat.getChannelData (0), 2 * phases.getNumOfBins() - 2, phases.getFilterLength(),
                                phases.getFilterLength() / 150);
    EXPECT_EQ (none.getNumBins(), 0);
}

TEST (LowFrequencyFitTest, oneRuleTurnsTheTailMinimumPhaseAtTheSameCornersAtEveryRate)
{
    // Minimum phase and the end taps' correction together, from a 20 Hz corner
    // at 12 to 24 dB/oct; gentle slopes, whose stop band is narrower, from
    // 55 to 60 Hz (6 dB/oct) and 530 to 580 Hz (3 dB/oct); the default 10 Hz
    // high pass stays zero phase with the lowest bins' fit, and a magnitude
    // without a stop band has no regime at all.
    struct Case
    {
        float corner, slope;
        bool minimumPhase;
    };

    const Case cases[] = {
        { 10.0f, 24.0f, false }, { 19.5f, 24.0f, false }, { 20.5f, 24.0f, true }, { 19.5f, 12.0f, false },
        { 20.5f, 12.0f, true },  { 20.5f, 18.0f, true },  { 50.0f, 6.0f, false }, { 62.0f, 6.0f, true },
        { 500.0f, 3.0f, false }, { 600.0f, 3.0f, true },  { 40.0f, 12.0f, true }, { 5000.0f, 24.0f, true },
        { 1.0f, 3.0f, false },
    };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution (AudioFormat (1, fs), 0.1f, 0.6f, 1);
        const int bins = phases.getNumOfBins(), n = 2 * bins - 2;

        for (const auto& c : cases)
        {
            const Signal32 m = OutputEqualizer::getFrequencyResponse (withHighPass ({ c.corner, c.slope }), fs, bins);
            const auto regime = LowFrequencyFit::chooseRegime (m.getChannelData (0), n, phases.getFilterLength());
            EXPECT_EQ (regime.minimumPhase, c.minimumPhase) << fs << " Hz, " << c.corner << " Hz / " << c.slope << " dB/oct";
            EXPECT_EQ (regime.edgeTaps (regime.minimumPhase), c.minimumPhase) << fs << " Hz, " << c.corner << " Hz / " << c.slope << " dB/oct";
        }

        const Signal32 flat (1, bins, 1.0f);
        const auto none = LowFrequencyFit::chooseRegime (flat.getChannelData (0), n, phases.getFilterLength());
        EXPECT_FALSE (none.minimumPhase || none.zeroPhaseEdgeTaps);

        // Early reflections 0.3 s long, zero phase: the lowest bins' fit up to
        // a stop band of 8 bins or 2.34 resolutions, the end taps beyond.
        const int length = (int) (0.3 * fs), transform = zarn::MathEx::findLargerPowerOfTwo (length + 2047);
        for (const auto& [corner, edges] : { std::pair { 10.0f, false }, std::pair { 200.0f, true }, std::pair { 1000.0f, true } })
        {
            const Signal32 m = OutputEqualizer::getFrequencyResponse (withHighPass ({ corner, 24.0f }), fs, transform / 2 + 1);
            EXPECT_EQ (LowFrequencyFit::chooseRegime (m.getChannelData (0), transform, length).zeroPhaseEdgeTaps, edges)
                << fs << " Hz, early reflections, " << corner << " Hz / 24 dB/oct";
        }
    }
}

TEST (LowFrequencyFitTest, theLowestOctaveMovesSmoothlyAcrossTheSwitchToMinimumPhase)
{
    // The 22-44 Hz octave of the tail (the mean over a stereo pair's
    // channels, against the equaliser's own level there) as the corner moves
    // in small steps across the switch: no step between neighbouring corners
    // stands out. Where zero phase gave way to minimum phase at a wider stop
    // band, the octave stepped by 1.5 dB at 6 dB/oct and 1.1 dB at 12 dB/oct.
    struct Sweep
    {
        float slope, from, to, step;
    };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution (AudioFormat (2, fs), 0.1f, 0.6f, 1);
        const int bins = phases.getNumOfBins(), n = 2 * bins - 2;
        const int fine = StopBandMeasurement::fineLength (fs);

        auto octave = [&] (const std::vector<double>& power) {
            const double spacing = fs / fine;
            double sum = 0.0;
            int count = 0;
            for (int k = (int) std::ceil (22.0 / spacing); k < (int) std::ceil (44.0 / spacing); ++k, ++count)
                sum += power[(std::size_t) k];
            return 10.0 * std::log10 (sum / count);
        };

        for (const auto& sweep : { Sweep { 6.0f, 48.0f, 66.0f, 1.0f }, Sweep { 12.0f, 17.0f, 23.0f, 0.5f }, Sweep { 24.0f, 17.0f, 23.0f, 0.5f } })
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, " + std::to_string (sweep.slope) + " dB/oct");
            double previous = 0.0, largestStep = 0.0;
            bool first = true, zeroSeen = false, minimumSeen = false;

            for (float corner = sweep.from; corner <= sweep.to; corner += sweep.step)
            {
                const EqualizerSettings s = withHighPass ({ corner, sweep.slope });
                const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (s, fs, bins);
                const bool minimum = LowFrequencyFit::chooseRegime (magnitude.getChannelData (0), n, phases.getFilterLength()).minimumPhase;
                (minimum ? minimumSeen : zeroSeen) = true;

                const Signal32 target = OutputEqualizer::getFrequencyResponse (s, fs, fine / 2 + 1);
                std::vector<double> targetPower ((std::size_t) fine / 2 + 1);
                for (std::size_t k = 0; k < targetPower.size(); ++k)
                    targetPower[k] = std::pow ((double) target.getChannelData (0)[k], 2.0);

                const double level = octave (channelMeanPower (phases.getCoefficients (magnitude), fine)) - octave (targetPower);

                if (! first)
                    largestStep = std::max (largestStep, std::abs (level - previous));

                previous = level;
                first = false;
            }

            EXPECT_TRUE (zeroSeen && minimumSeen); // the sweep crosses the switch
            EXPECT_LE (largestStep, 0.4);
        }
    }
}

//==============================================================================
// A steady input and a 5 Hz sine through the engine.

namespace
{
struct Layout
{
    const char* name;
    int channels;
};

const Layout layouts[] = { { "stereo", 2 }, { "5.1", 6 } };

void prepare (Reverberation& engine, int channels, const HighPass& hp, bool lateReverb)
{
    ASSERT_TRUE (engine.setFormat (AudioFormat (channels, 48000.0), AudioFormat (channels, 48000.0)));
    test::setParameters (engine, { { Reverberation::BypassDrySignal, 1.0f },
                                   { Reverberation::BypassER, lateReverb ? 1.0f : 0.0f },
                                   { Reverberation::BypassLateReverb, lateReverb ? 0.0f : 1.0f },
                                   { Reverberation::ModulationDepth, 0.0f },
                                   { Reverberation::ReverbLevel, 0.0f },
                                   { Reverberation::PostHPCutOff, hp.cutOff },
                                   { Reverberation::PostHPSlope, hp.slope } });
    engine.reset();
}

/** The amplitude of the component at `frequency` (the mean at 0 Hz) of the
    last `samples` of x, over whole periods. */
double componentAt (const float* x, int total, int samples, double frequency, double fs)
{
    double c = 0.0, s = 0.0;
    for (int i = total - samples; i < total; ++i)
    {
        const double phase = 2.0 * pi * frequency * i / fs;
        c += (double) x[i] * std::cos (phase);
        s += (double) x[i] * std::sin (phase);
    }

    return frequency > 0.0 ? 2.0 * std::hypot (c, s) / samples : std::abs (c) / samples;
}
} // namespace

TEST (LowFrequencyFitTest, aSteadyInputAndA5HzSineThroughTheTailFollowTheHighPass)
{
    // The engine's tail is linear and time-invariant with the modulation off,
    // so an output channel's component at f is the tail network's output at f
    // through that channel's filter (with the up-mix weights w, sum w^2 = 1, in
    // 5.1): at most the network's components' root-sum-square times the
    // filter's response, which the bounds above hold.
    ScopedFlushDenormals flush;
    const double fs = 48000.0;
    const int block = 480;
    const int settle = 4 * 48000; // 2 s reverberation time: 120 dB down
    const int measure = 2 * 48000; // ten periods of 5 Hz
    const int total = settle + measure;

    for (const auto& layout : layouts)
        for (const auto& hp : highPasses)
            for (double f : { 0.0, 5.0 })
            {
                SCOPED_TRACE (std::string (layout.name) + ", high pass " + std::to_string (hp.cutOff) + ", at "
                              + std::to_string (f) + " Hz");

                Reverberation engine, network;
                prepare (engine, layout.channels, hp, true);
                prepare (network, layout.channels, hp, true);

                test::Buffer input = test::makeBuffer (layout.channels, total);
                for (auto& channel : input)
                    for (int i = 0; i < total; ++i)
                        channel[(std::size_t) i] = (float) (0.1 * (f > 0.0 ? std::sin (2.0 * pi * f * i / fs) : 1.0));

                const test::Buffer output = test::render (engine, input, block);

                // The network alone, fed as the engine feeds it.
                const int internal = network.getInternalChannels();
                std::vector<std::vector<float>> tail ((std::size_t) internal, std::vector<float> ((std::size_t) total));
                for (int done = 0; done < total; done += block)
                {
                    Signal32 x (layout.channels, block);
                    for (int c = 0; c < layout.channels; ++c)
                        vec::copy (input[(std::size_t) c].data() + done, x.getChannelData (c), block);

                    const Signal32 tailIn = network.isConvertingChannels() ? network.downMixSignal (x) : x;
                    const Signal32 t = network.processTail (tailIn);
                    for (int k = 0; k < internal; ++k)
                        vec::copy (t.getChannelData (k), tail[(std::size_t) k].data() + done, block);
                }

                double networkLevel = 0.0;
                for (const auto& t : tail)
                    networkLevel += std::pow (componentAt (t.data(), total, measure, f, fs), 2.0);
                networkLevel = std::sqrt (networkLevel);
                ASSERT_GT (networkLevel, 1.0e-3);

                const double allowed = allowedDb (withHighPass (hp), f);

                for (int o = 0; o < layout.channels; ++o)
                {
                    const double level = componentAt (output[(std::size_t) o].data(), total, measure, f, fs);
                    EXPECT_LE (toDb (level / networkLevel), allowed) << "output " << o;
                }
            }
}

TEST (LowFrequencyFitTest, theEarlyReflectionsBlockASteadyInput)
{
    // The early reflections carry the equaliser's linear-phase response inside
    // their responses, cut back to the responses' length: with the default
    // 10 Hz high pass a steady input leaves them at no more than the floor.
    ScopedFlushDenormals flush;
    const int total = 48000;

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        Reverberation engine;
        prepare (engine, layout.channels, highPasses[0], false);

        test::Buffer input = test::makeBuffer (layout.channels, total);
        for (auto& channel : input)
            std::fill (channel.begin(), channel.end(), 0.1f);

        const test::Buffer output = test::render (engine, input, 480);
        double peak = 0.0;

        for (int o = 0; o < layout.channels; ++o)
        {
            // Past the longest response (well under 0.5 s), the output is the
            // responses' sums times the input.
            const double level = componentAt (output[(std::size_t) o].data(), total, total / 2, 0.0, 48000.0);
            EXPECT_LE (toDb (level / 0.1), floorDb) << "output " << o;
            peak = std::max (peak, (double) vec::maxAbs (output[(std::size_t) o].data(), total / 10));
        }

        EXPECT_GT (peak, 1.0e-3); // the early reflections themselves are there
    }
}

TEST (LowFrequencyFitTest, theEqualisedEarlyReflectionsFollowTheHighPassBelowItsCornerWithoutAHump)
{
    // The mono plate's first burst starts at time 0, so the equaliser's
    // linear-phase response spreads half its length before the response's
    // start, where the cut drops it: the worst case for the early reflections.
    // Their bands from 40 Hz up to the corner (the equalised responses' power
    // over the raw ones', summed over all speaker pairs) follow the band rule,
    // and their DC lies far below the raw responses'.
    const auto* plate = EarlyReflectionModels::getModel (5);
    ASSERT_NE (plate, nullptr);

    for (double fs : { 48000.0, 96000.0 })
    {
        const AudioFormat format (2, fs);
        const std::vector<Signal32> raw = EarlyReflectionModels::render (*plate, EarlyReflectionSettings(), format, format);
        const int length = raw.front().getNumSamples();
        const int fine = std::max (StopBandMeasurement::fineLength (fs), zarn::MathEx::findLargerPowerOfTwo (length));

        for (const HighPass hp : { HighPass { 200.0f, 24.0f }, HighPass { 1000.0f, 12.0f }, HighPass { 5000.0f, 24.0f } })
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, high pass " + std::to_string (hp.cutOff) + " Hz " + std::to_string (hp.slope) + " dB/oct");
            const EqualizerSettings s = withHighPass (hp);
            std::vector<Signal32> equalised;
            for (const auto& r : raw)
                equalised.push_back (r.copy());

            OutputEqualizer::applyFilter (equalised, OutputEqualizer::createImpulseResponse (s, fs, zarn::MathEx::findNearestPowerOfTwo ((int) (fs / 25.0)), 2), true);

            std::vector<double> rawPower ((std::size_t) fine / 2 + 1, 0.0), power = rawPower;
            double rawDc = 0.0, dc = 0.0;

            for (std::size_t o = 0; o < raw.size(); ++o)
                for (int c = 0; c < 2; ++c)
                {
                    const auto p = StopBandMeasurement::powerResponse (raw[o].getChannelData (c), length, fine);
                    const auto q = StopBandMeasurement::powerResponse (equalised[o].getChannelData (c), length, fine);
                    for (std::size_t k = 0; k < p.size(); ++k)
                    {
                        rawPower[k] += p[k];
                        power[k] += q[k];
                    }

                    rawDc = std::max (rawDc, StopBandMeasurement::magnitudeAt (raw[o].getChannelData (c), length, 0.0, fs));
                    dc = std::max (dc, StopBandMeasurement::magnitudeAt (equalised[o].getChannelData (c), length, 0.0, fs));
                }

            const auto before = StopBandMeasurement::thirdOctaveBands (rawPower, fine, fs, s, 40.0);
            const auto after = StopBandMeasurement::thirdOctaveBands (power, fine, fs, s, 40.0);

            for (std::size_t b = 0; b < after.size() && after[b].centre < hp.cutOff; ++b)
                EXPECT_LE (after[b].level - before[b].level, std::max (after[b].target + 3.0, -40.0)) << "band " << after[b].centre << " Hz";

            EXPECT_LE (toDb (dc / rawDc), floorDb);
        }
    }
}
