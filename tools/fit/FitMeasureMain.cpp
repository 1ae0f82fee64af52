// zarn_fit_measure: how the tail's output filters and the equalised early
// reflections follow the output equaliser's high pass, measured on a fine
// frequency grid in third-octave bands against the equaliser's own magnitude
// and against the plain cut. Built against an earlier library, the same
// source measures that build's filters: run it on both and compare (the
// `regimes` mode needs LowFrequencyFit::chooseRegime; leave it out for
// libraries without it).
//
//   zarn_fit_measure summary [RATES [CHANNELS [CORNERS]]]   one line per setting
//   zarn_fit_measure dump [RATES [CHANNELS [CORNERS [SLOPES]]]]   every band of every channel
//   zarn_fit_measure bands RATE CORNER SLOPE [CHANNELS]   the band table of one setting
//   zarn_fit_measure sweep RATE SLOPE FROM TO STEP [CHANNELS]   the lowest octave over corners
//   zarn_fit_measure regimes [RATES [SLOPES [CORNERS]]]   the tail's regime and where it switches
//   zarn_fit_measure programs PRESET...   a fingerprint of each preset file's tail filters
//   zarn_fit_measure er RATE CORNER SLOPE [MODEL]   the early reflections' bands
//   zarn_fit_measure ersummary [RATES [CORNERS]]   one line per rate, model and setting
//   zarn_fit_measure engine RATE CORNER SLOPE   the late reverberation's bands
//   zarn_fit_measure decay RATE CORNER SLOPE [SECONDS [RENDERS]]   its T30 per octave
//
// `engine` renders an impulse through the engine at its defaults with the dry
// signal and the early reflections off, 6 s of stereo tail, once with the
// high pass at (CORNER, SLOPE) and once at 1 Hz, 24 dB/oct, and prints the
// ratio of the two in third-octave bands: both renders share the random
// phases and the modulation, so the ratio is the equaliser's effect alone.
// `decay` renders the 5.1 tail (with the high pass at CORNER, SLOPE) for
// SECONDS (16) several times (3), the impulse at other phases of the
// modulation, and prints its T30 per octave from 63 Hz to 8 kHz over all
// renders and channels: a short octave band pass run backwards in time,
// Schroeder's backward integral, a least-squares line from -5 to -35 dB.
//
// Rates and channel counts are comma-separated lists (default 44100,48000,96000
// and 2,6,8; corners 1 Hz to 5 kHz in 16 steps; slopes 3 to 24 dB/oct). The
// summary's columns: the worst excess of any band from 40 Hz to below the
// corner over max (target + 3 dB, -40 dB), for the plain cut and the fit
// (worst channel); the most any such band of the fit lies above the plain
// cut's; DC; the largest deviation from the plain cut of a band from the
// corner up (mean over channels, then worst channel); the worst excess at 1,
// 2.5 and 5 Hz over the equaliser 5 Hz higher plus 2 dB (floor -90 dB); the
// largest distance from the equaliser's level of a band from the corner up
// (mean over channels) for the plain cut and for the fit; the most by which a
// channel's band from the corner up lies further from the equaliser's level
// than the plain cut's; the worst excess from 20 Hz for the plain cut and the
// fit (worst channel) and for the fit's mean over the channels; the tail's
// regime. The plain cut is the zero-phase construction's, whatever the regime.

#include "tools/fit/StopBandMeasurement.h"

#include "reverb/EarlyReflectionModels.h"
#include "reverb/LowFrequencyFit.h"
#include "reverb/OutputEqualizer.h"
#include "reverb/PhaseRandomization.h"
#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"
#include "dsp/MathEx.h"
#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace zarn::audio;
namespace measure = zarn::audio::StopBandMeasurement;

namespace
{
std::vector<double> parseList (const char* text, std::vector<double> fallback)
{
    if (text == nullptr)
        return fallback;

    std::vector<double> values;
    std::stringstream stream (text);
    std::string item;
    while (std::getline (stream, item, ','))
        values.push_back (std::atof (item.c_str()));
    return values;
}

EqualizerSettings highPass (double corner, double slope)
{
    EqualizerSettings s;
    s.highPassCutOff = (float) corner;
    s.highPassSlope = (float) slope;
    return s;
}

/** A band from `lowest` Hz up to below the corner. */
bool inStopBand (double centre, double corner, double lowest = 40.0)
{
    return centre >= lowest * std::pow (2.0, -1.0 / 12.0) && centre < corner;
}

double ruleExcess (const measure::Band& b)
{
    return b.level - std::max (b.target + 3.0, -40.0);
}

struct Filters
{
    Signal32 plain, fitted;
    std::vector<std::vector<measure::Band>> plainBands, fittedBands;
};

Filters tailFilters (double fs, int channels, const EqualizerSettings& s)
{
    PhaseRandomization phases;
    phases.initPhaseDistribution (AudioFormat (channels, fs), 0.1f, 0.6f, 1);
    const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins());
    Filters f { measure::plainCut (phases, magnitude), phases.getCoefficients (magnitude), {}, {} };
    const int fine = measure::fineLength (fs);

    for (int c = 0; c < channels; ++c)
    {
        const int length = f.fitted.getNumSamples();
        f.plainBands.push_back (measure::thirdOctaveBands (measure::powerResponse (f.plain.getChannelData (c), length, fine), fine, fs, s));
        f.fittedBands.push_back (measure::thirdOctaveBands (measure::powerResponse (f.fitted.getChannelData (c), length, fine), fine, fs, s));
    }

    return f;
}

/** Runs `measure (fs, channels, slope, corner, settings, filters)` for every
    combination, the tail's filters and their bands made for each. */
template <typename Measure>
void forEverySetting (const std::vector<double>& rates, const std::vector<double>& channelCounts, const std::vector<double>& slopes,
                      const std::vector<double>& corners, Measure&& measure)
{
    for (double fs : rates)
        for (double channelCount : channelCounts)
            for (double slope : slopes)
                for (double corner : corners)
                {
                    const EqualizerSettings s = highPass (corner, slope);
                    measure (fs, (int) channelCount, slope, corner, s, tailFilters (fs, (int) channelCount, s));
                }
}

/** The tail's regime for a setting: "zero" or "minimum" phase, and "(no fit)"
    where the magnitude has a stop band but the fit could not be prepared. */
std::string regimeName (double fs, const EqualizerSettings& s)
{
    PhaseRandomization phases;
    phases.initPhaseDistribution (AudioFormat (1, fs), 0.1f, 0.6f, 1);
    const int bins = phases.getNumOfBins(), n = 2 * bins - 2, length = phases.getFilterLength();
    const Signal32 m = OutputEqualizer::getFrequencyResponse (s, fs, bins);
    const auto regime = LowFrequencyFit::chooseRegime (m.getChannelData (0), n, length);
    const LowFrequencyFit fit (m.getChannelData (0), n, length, length / 150, regime.minimumPhase);
    const bool failed = LowFrequencyFit::getStopBandBins (m.getChannelData (0), n) > 0 && fit.getNumBins() == 0;
    return std::string (regime.minimumPhase ? "minimum" : "zero") + (failed ? " (no fit)" : "");
}

void summary (const std::vector<double>& rates, const std::vector<double>& channelCounts, const std::vector<double>& corners)
{
    std::printf ("rate\tchannels\tslope\tcorner\tplain excess\tfit excess\tabove plain\tDC\tpass dev mean\tpass dev worst\tlow excess"
                 "\tplain from target\tfit from target\tfurther from target\tplain excess 20\tfit excess 20\tfit excess 20 mean\tregime\n");

    forEverySetting (rates, channelCounts, { 3, 6, 12, 18, 24 }, corners,
                     [] (double fs, int channels, double slope, double corner, const EqualizerSettings& s, const Filters& f)
                {
                    const int length = f.fitted.getNumSamples();
                    double plainExcess = -999.0, fitExcess = -999.0, abovePlain = -999.0, dc = -999.0, low = -999.0, worstDev = 0.0;
                    double furtherFromTarget = 0.0, plainExcess20 = -999.0, fitExcess20 = -999.0;
                    std::vector<double> meanDev (f.plainBands[0].size(), 0.0);
                    std::vector<double> plainPower (f.plainBands[0].size(), 0.0), fitPower = plainPower;

                    for (int c = 0; c < channels; ++c)
                    {
                        for (std::size_t b = 0; b < f.plainBands[(std::size_t) c].size(); ++b)
                        {
                            const auto& p = f.plainBands[(std::size_t) c][b];
                            const auto& q = f.fittedBands[(std::size_t) c][b];

                            if (inStopBand (p.centre, corner, 20.0))
                            {
                                plainExcess20 = std::max (plainExcess20, ruleExcess (p));
                                fitExcess20 = std::max (fitExcess20, ruleExcess (q));
                            }

                            if (inStopBand (p.centre, corner))
                            {
                                plainExcess = std::max (plainExcess, ruleExcess (p));
                                fitExcess = std::max (fitExcess, ruleExcess (q));
                                abovePlain = std::max (abovePlain, q.level - p.level);
                            }

                            if (p.centre >= corner)
                            {
                                worstDev = std::max (worstDev, std::abs (q.level - p.level));
                                meanDev[b] += (std::pow (10.0, 0.1 * (q.level - p.level)) - 1.0) / channels;
                                furtherFromTarget = std::max (furtherFromTarget, std::abs (q.level - q.target) - std::abs (p.level - p.target));
                                plainPower[b] += std::pow (10.0, 0.1 * p.level) / channels;
                                fitPower[b] += std::pow (10.0, 0.1 * q.level) / channels;
                            }
                        }

                        const float* taps = f.fitted.getChannelData (c);
                        dc = std::max (dc, 20.0 * std::log10 (std::max (1.0e-15, measure::magnitudeAt (taps, length, 0.0, fs))));

                        for (double hz : { 1.0, 2.5, 5.0 })
                        {
                            const double above = OutputEqualizer::getFrequencyResponse (s, 4.0 * (hz + 5.0), 3).getChannelData (0)[1];
                            const double bound = std::max (20.0 * std::log10 (std::max (above, 1.0e-15)) + 2.0, -90.0);
                            low = std::max (low, 20.0 * std::log10 (std::max (1.0e-15, measure::magnitudeAt (taps, length, hz, fs))) - bound);
                        }
                    }

                    double meanWorst = 0.0, plainFromTarget = 0.0, fitFromTarget = 0.0, fitMeanExcess20 = -999.0;
                    for (double d : meanDev)
                        meanWorst = std::max (meanWorst, std::abs (10.0 * std::log10 (1.0 + d)));

                    for (std::size_t b = 0; b < f.fittedBands[0].size(); ++b)
                    {
                        const auto& band = f.fittedBands[0][b];
                        if (inStopBand (band.centre, corner, 20.0))
                        {
                            double power = 0.0;
                            for (int c = 0; c < channels; ++c)
                                power += std::pow (10.0, 0.1 * f.fittedBands[(std::size_t) c][b].level) / channels;
                            fitMeanExcess20 = std::max (fitMeanExcess20, measure::toDecibels (power) - std::max (band.target + 3.0, -40.0));
                        }
                    }

                    for (std::size_t b = 0; b < plainPower.size(); ++b)
                        if (f.plainBands[0][b].centre >= corner)
                        {
                            const double target = f.plainBands[0][b].target;
                            plainFromTarget = std::max (plainFromTarget, std::abs (measure::toDecibels (plainPower[b]) - target));
                            fitFromTarget = std::max (fitFromTarget, std::abs (measure::toDecibels (fitPower[b]) - target));
                        }

                    std::printf ("%g\t%d\t%g\t%g\t%+.1f\t%+.1f\t%+.1f\t%.0f\t%.2f\t%.2f\t%+.0f\t%.2f\t%.2f\t%.2f\t%+.1f\t%+.1f\t%+.1f\t%s\n", fs,
                                 channels, slope, corner, plainExcess, fitExcess, abovePlain, dc, meanWorst, worstDev, low, plainFromTarget,
                                 fitFromTarget, furtherFromTarget, plainExcess20, fitExcess20, fitMeanExcess20, regimeName (fs, s).c_str());
                    std::fflush (stdout);
                });
}

void dump (const std::vector<double>& rates, const std::vector<double>& channelCounts, const std::vector<double>& corners,
           const std::vector<double>& slopes)
{
    // Every setting's third-octave bands from 15 Hz, channel by channel and as
    // the channels' mean (channel -1), with the response at DC, 1, 2.5 and 5 Hz
    // (per channel) as bands of their own: for comparing two builds band by band.
    std::printf ("rate\tchannels\tslope\tcorner\tchannel\tband\ttarget\tlevel\n");

    forEverySetting (rates, channelCounts, slopes, corners,
                     [] (double fs, int channels, double slope, double corner, const EqualizerSettings& s, const Filters& f)
                {
                    const int length = f.fitted.getNumSamples();
                    std::vector<double> mean (f.fittedBands[0].size(), 0.0);

                    for (int c = 0; c < channels; ++c)
                    {
                        for (std::size_t b = 0; b < mean.size(); ++b)
                        {
                            const auto& q = f.fittedBands[(std::size_t) c][b];
                            mean[b] += std::pow (10.0, 0.1 * q.level) / channels;
                            std::printf ("%g\t%d\t%g\t%g\t%d\t%.1f\t%.2f\t%.2f\n", fs, channels, slope, corner, c, q.centre, q.target, q.level);
                        }

                        for (double hz : { 0.0, 1.0, 2.5, 5.0 })
                        {
                            const double target = hz > 0.0 ? OutputEqualizer::getFrequencyResponse (s, 4.0 * hz, 3).getChannelData (0)[1] : 0.0;
                            const double level = measure::magnitudeAt (f.fitted.getChannelData (c), length, hz, fs);
                            std::printf ("%g\t%d\t%g\t%g\t%d\t%.1f\t%.2f\t%.2f\n", fs, channels, slope, corner, c, hz,
                                         20.0 * std::log10 (std::max (target, 1.0e-15)), 20.0 * std::log10 (std::max (level, 1.0e-15)));
                        }
                    }

                    for (std::size_t b = 0; b < mean.size(); ++b)
                        std::printf ("%g\t%d\t%g\t%g\t-1\t%.1f\t%.2f\t%.2f\n", fs, channels, slope, corner, f.fittedBands[0][b].centre,
                                     f.fittedBands[0][b].target, measure::toDecibels (mean[b]));
                    std::fflush (stdout);
                });
}

void bandTable (double fs, double corner, double slope, int channels)
{
    const EqualizerSettings s = highPass (corner, slope);
    const Filters f = tailFilters (fs, channels, s);
    std::printf ("band (Hz)\ttarget\tplain\tfit\tfit worst channel\n");

    for (std::size_t b = 0; b < f.plainBands[0].size(); ++b)
    {
        double plain = 0.0, fitted = 0.0, worst = -999.0;
        for (int c = 0; c < channels; ++c)
        {
            plain += std::pow (10.0, 0.1 * f.plainBands[(std::size_t) c][b].level) / channels;
            fitted += std::pow (10.0, 0.1 * f.fittedBands[(std::size_t) c][b].level) / channels;
            worst = std::max (worst, f.fittedBands[(std::size_t) c][b].level);
        }

        std::printf ("%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", f.plainBands[0][b].centre, f.plainBands[0][b].target,
                     measure::toDecibels (plain), measure::toDecibels (fitted), worst);
    }
}

/** The mean power between two frequencies on the fine grid, in dB. */
double rangeLevel (const std::vector<double>& power, int fine, double fs, double from, double to)
{
    const double spacing = fs / fine;
    const int first = (int) std::ceil (from / spacing), last = (int) std::ceil (to / spacing);
    double sum = 0.0;
    for (int k = first; k < last; ++k)
        sum += power[(std::size_t) k];
    return measure::toDecibels (sum / std::max (1, last - first));
}

void sweep (double fs, double slope, double from, double to, double step, int channels)
{
    // The high pass's corner in small steps: the 22-44 Hz octave (the mean
    // over the channels) against the equaliser's own level there, and the
    // worst band from 20 Hz to below the corner over max (target + 3 dB,
    // -40 dB), for the worst channel and for the channels' mean.
    PhaseRandomization phases;
    phases.initPhaseDistribution (AudioFormat (channels, fs), 0.1f, 0.6f, 1);
    const int fine = measure::fineLength (fs);
    std::printf ("corner\toctave 22-44\ttarget\tfrom target\texcess 20 worst\texcess 20 mean\n");

    for (double corner = from; corner <= to + 1.0e-9; corner += step)
    {
        const EqualizerSettings s = highPass (corner, slope);
        const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins());
        const Signal32 filters = phases.getCoefficients (magnitude);
        std::vector<double> mean ((std::size_t) fine / 2 + 1, 0.0);
        double worst = -999.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto p = measure::powerResponse (filters.getChannelData (c), filters.getNumSamples(), fine);
            for (std::size_t k = 0; k < p.size(); ++k)
                mean[k] += p[k] / channels;
            for (const auto& b : measure::thirdOctaveBands (p, fine, fs, s, 20.0))
                if (b.centre < corner)
                    worst = std::max (worst, ruleExcess (b));
        }

        double worstMean = -999.0;
        for (const auto& b : measure::thirdOctaveBands (mean, fine, fs, s, 20.0))
            if (b.centre < corner)
                worstMean = std::max (worstMean, ruleExcess (b));

        const Signal32 target = OutputEqualizer::getFrequencyResponse (s, fs, fine / 2 + 1);
        std::vector<double> targetPower ((std::size_t) fine / 2 + 1);
        for (std::size_t k = 0; k < targetPower.size(); ++k)
            targetPower[k] = std::pow ((double) target.getChannelData (0)[k], 2.0);

        const double level = rangeLevel (mean, fine, fs, 22.0, 44.0), wanted = rangeLevel (targetPower, fine, fs, 22.0, 44.0);
        std::printf ("%g\t%.2f\t%.2f\t%+.2f\t%+.1f\t%+.1f\n", corner, level, wanted, level - wanted, worst, worstMean);
        std::fflush (stdout);
    }
}

void regimes (const std::vector<double>& rates, const std::vector<double>& slopes, const std::vector<double>& corners)
{
    // The tail's stop band and regime per setting, and for each rate and
    // slope the lowest corners (to 0.1 Hz) from which the tail's filters
    // take the minimum phase and the fit the end taps.
    std::printf ("rate\tslope\tcorner\tstop bins\tresolutions\tminimum phase\tedge taps\n");

    for (double fs : rates)
    {
        PhaseRandomization phases;
        phases.initPhaseDistribution (AudioFormat (1, fs), 0.1f, 0.6f, 1);
        const int bins = phases.getNumOfBins(), n = 2 * bins - 2, length = phases.getFilterLength();

        for (double slope : slopes)
        {
            const auto regimeAt = [&] (double corner) {
                const Signal32 m = OutputEqualizer::getFrequencyResponse (highPass (corner, slope), fs, bins);
                return std::make_pair (LowFrequencyFit::getStopBandBins (m.getChannelData (0), n),
                                       LowFrequencyFit::chooseRegime (m.getChannelData (0), n, length));
            };

            for (double corner : corners)
            {
                const auto [stop, regime] = regimeAt (corner);
                std::printf ("%g\t%g\t%g\t%d\t%.2f\t%d\t%d\n", fs, slope, corner, stop, (double) stop * length / n, (int) regime.minimumPhase,
                             (int) regime.edgeTaps (regime.minimumPhase));
            }

            double minimumPhaseFrom = -1.0, edgeTapsFrom = -1.0;
            for (int tenths = 10; tenths <= 50000 && (minimumPhaseFrom < 0.0 || edgeTapsFrom < 0.0); ++tenths)
            {
                const auto regime = regimeAt (0.1 * tenths).second;
                if (regime.minimumPhase && minimumPhaseFrom < 0.0)
                    minimumPhaseFrom = 0.1 * tenths;
                if (regime.edgeTaps (regime.minimumPhase) && edgeTapsFrom < 0.0)
                    edgeTapsFrom = 0.1 * tenths;
            }

            std::printf ("# %g Hz, %g dB/oct: minimum phase from %.1f Hz, end taps from %.1f Hz\n", fs, slope, minimumPhaseFrom, edgeTapsFrom);
        }
    }
}

/** The ten equaliser values of a preset file (the first number after each name's "value"). */
EqualizerSettings readEqualizer (const char* path)
{
    std::FILE* file = std::fopen (path, "rb");
    std::string text;
    if (file != nullptr)
    {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            text.append (buffer, got);
        std::fclose (file);
    }

    EqualizerSettings s;
    const std::pair<const char*, float*> fields[] = {
        { "PostHPCutOff", &s.highPassCutOff }, { "PostHPSlope", &s.highPassSlope },   { "PostLSCutOff", &s.lowShelfCutOff },
        { "PostLSGain", &s.lowShelfGain },     { "PostLSSlope", &s.lowShelfSlope },   { "PostHSCutOff", &s.highShelfCutOff },
        { "PostHSGain", &s.highShelfGain },    { "PostHSSlope", &s.highShelfSlope },  { "PostLPCutOff", &s.lowPassCutOff },
        { "PostLPSlope", &s.lowPassSlope },
    };

    for (const auto& [name, value] : fields)
    {
        const auto at = text.find (std::string ("name=\"") + name + "\"");
        const auto start = at == std::string::npos ? at : text.rfind ("value=\"", at);
        if (start != std::string::npos)
            *value = (float) std::atof (text.c_str() + start + 7);
    }

    return s;
}

void programs (int count, char** paths)
{
    // A fingerprint (FNV-1a of the taps' bits) of the tail's filters of each
    // preset file at 44.1, 48 and 96 kHz in stereo, 5.1 and 7.1: two builds
    // print the same line for a program whose tail filters they build bit for bit.
    for (int i = 0; i < count; ++i)
    {
        const EqualizerSettings s = readEqualizer (paths[i]);
        std::uint64_t hash = 1469598103934665603ull;

        for (double fs : { 44100.0, 48000.0, 96000.0 })
            for (int channels : { 2, 6, 8 })
            {
                PhaseRandomization phases;
                phases.initPhaseDistribution (AudioFormat (channels, fs), 0.1f, 0.6f, 1);
                const Signal32 filters = phases.getCoefficients (OutputEqualizer::getFrequencyResponse (s, fs, phases.getNumOfBins()));

                for (int c = 0; c < filters.getNumChannels(); ++c)
                    for (int k = 0; k < filters.getNumSamples(); ++k)
                    {
                        std::uint32_t bits = 0;
                        std::memcpy (&bits, filters.getChannelData (c) + k, sizeof (bits));
                        hash = (hash ^ bits) * 1099511628211ull;
                    }
            }

        std::printf ("%016llx\t%g/%g\t%s\n", (unsigned long long) hash, s.highPassCutOff, s.highPassSlope, paths[i]);
        std::fflush (stdout);
    }
}

/** The early reflections' responses of one model (a stereo pair of layouts,
    default room), raw, equalised by the plain cut and with the fit, in
    third-octave bands of their power summed over every response, and the
    fit's largest response at DC relative to the raw responses' largest, in dB. */
struct EarlyReflectionBands
{
    std::vector<measure::Band> raw, plain, fitted;
    double dc = 0.0;
};

EarlyReflectionBands earlyReflectionBands (double fs, const EqualizerSettings& s, const EarlyReflectionModel& model)
{
    const AudioFormat format (2, fs);
    const std::vector<Signal32> raw = EarlyReflectionModels::render (model, EarlyReflectionSettings(), format, format);
    const int equalizerLength = zarn::MathEx::findNearestPowerOfTwo ((int) (fs / 25.0));
    const Signal32 eq = OutputEqualizer::createImpulseResponse (s, fs, equalizerLength, format.numChannels);
    std::vector<Signal32> plain = raw, fitted = raw;
    for (auto* set : { &plain, &fitted })
        for (auto& r : *set)
            r = r.copy();
    OutputEqualizer::applyFilter (plain, eq, false);
    OutputEqualizer::applyFilter (fitted, eq, true);

    const int length = raw.front().getNumSamples();
    const int fine = std::max (measure::fineLength (fs), zarn::MathEx::findLargerPowerOfTwo (length));
    std::vector<double> rawPower ((std::size_t) fine / 2 + 1, 0.0), plainPower = rawPower, fittedPower = rawPower;
    double dc = 0.0, rawDc = 0.0;

    for (std::size_t o = 0; o < raw.size(); ++o)
        for (int c = 0; c < raw[o].getNumChannels(); ++c)
        {
            const auto add = [&] (const Signal32& x, std::vector<double>& into) {
                const auto p = measure::powerResponse (x.getChannelData (c), length, fine);
                for (std::size_t k = 0; k < p.size(); ++k)
                    into[k] += p[k];
            };
            add (raw[o], rawPower);
            add (plain[o], plainPower);
            add (fitted[o], fittedPower);
            dc = std::max (dc, measure::magnitudeAt (fitted[o].getChannelData (c), length, 0.0, fs));
            rawDc = std::max (rawDc, measure::magnitudeAt (raw[o].getChannelData (c), length, 0.0, fs));
        }

    return { measure::thirdOctaveBands (rawPower, fine, fs, s), measure::thirdOctaveBands (plainPower, fine, fs, s),
             measure::thirdOctaveBands (fittedPower, fine, fs, s),
             20.0 * std::log10 (std::max (dc, 1.0e-15) / std::max (rawDc, 1.0e-15)) };
}

void earlyReflections (double fs, double corner, double slope, int modelIndex)
{
    // The bands of the equalised responses relative to the raw ones.
    const auto* model = EarlyReflectionModels::getModel (modelIndex);
    if (model == nullptr)
        return;

    const auto b = earlyReflectionBands (fs, highPass (corner, slope), *model);
    std::printf ("early reflections, model %d, %g Hz, high pass %g Hz / %g dB/oct; DC of the fit %.0f dB of the raw responses' largest\n",
                 modelIndex, fs, corner, slope, b.dc);
    std::printf ("band (Hz)\ttarget\tplain\tfit\n");

    for (std::size_t k = 0; k < b.raw.size(); ++k)
        std::printf ("%.1f\t%.1f\t%.1f\t%.1f\n", b.raw[k].centre, b.raw[k].target, b.plain[k].level - b.raw[k].level,
                     b.fitted[k].level - b.raw[k].level);
}

void earlyReflectionSummary (const std::vector<double>& rates, const std::vector<double>& corners)
{
    // One line per rate, model, slope and corner: the fit's DC, the worst
    // excess over max (target + 3 dB, -40 dB) of a band below the corner from
    // 20 and from 40 Hz for the plain cut and the fit, and the most a band
    // from the corner up (from 40 Hz up) lies further from the equaliser's
    // level than the plain cut's. The bands are the equalised responses'
    // power over the raw responses'.
    std::printf ("rate\tmodel\tslope\tcorner\tDC\tplain excess 20\tfit excess 20\tplain excess\tfit excess\tfurther from target\tfurther from target 40\n");

    for (double fs : rates)
        for (int m = 0; m < EarlyReflectionModels::numModels; ++m)
            for (double slope : { 3.0, 6.0, 12.0, 18.0, 24.0 })
                for (double corner : corners)
                {
                    const auto b = earlyReflectionBands (fs, highPass (corner, slope), *EarlyReflectionModels::getModel (m));
                    double plain20 = -999.0, fit20 = -999.0, plain40 = -999.0, fit40 = -999.0, further = -999.0, further40 = -999.0;

                    for (std::size_t k = 0; k < b.raw.size(); ++k)
                    {
                        const double target = b.raw[k].target, centre = b.raw[k].centre;
                        const double p = b.plain[k].level - b.raw[k].level, q = b.fitted[k].level - b.raw[k].level;
                        const double limit = std::max (target + 3.0, -40.0);

                        if (inStopBand (centre, corner, 20.0))
                            plain20 = std::max (plain20, p - limit), fit20 = std::max (fit20, q - limit);
                        if (inStopBand (centre, corner))
                            plain40 = std::max (plain40, p - limit), fit40 = std::max (fit40, q - limit);
                        if (centre >= corner)
                        {
                            const double d = std::abs (q - target) - std::abs (p - target);
                            further = std::max (further, d);
                            if (centre >= 40.0 * std::pow (2.0, -1.0 / 12.0))
                                further40 = std::max (further40, d);
                        }
                    }

                    std::printf ("%g\t%d\t%g\t%g\t%.0f\t%+.1f\t%+.1f\t%+.1f\t%+.1f\t%.2f\t%.2f\n", fs, m, slope, corner, b.dc, plain20, fit20,
                                 plain40, fit40, further, further40);
                    std::fflush (stdout);
                }
}

/** The late reverberation of an impulse into every input, `seconds` long,
    channel by channel, for `channels` inputs and outputs; the impulse comes
    after `silence` seconds of silent input (so that the modulation starts
    the impulse at another phase). */
std::vector<std::vector<float>> renderLateReverb (double fs, double corner, double slope, double seconds, int channels = 2,
                                                  double silence = 0.0)
{
    Reverberation engine;
    const AudioFormat format (channels, fs);
    engine.maxBlockSize = 512;
    engine.setFormat (format, format);
    engine.setParameterValue (Reverberation::BypassDrySignal, 1.0f, true);
    engine.setParameterValue (Reverberation::BypassER, 1.0f, true);
    engine.setParameterValue (Reverberation::PostHPCutOff, (float) corner, true);
    engine.setParameterValue (Reverberation::PostHPSlope, (float) slope, true);
    engine.reset();

    const int delay = (int) (silence * fs);
    const int total = (int) (seconds * fs);
    std::vector<std::vector<float>> out ((std::size_t) channels, std::vector<float> ((std::size_t) total, 0.0f));

    for (int done = -delay; done < total; done += 512)
    {
        Signal32 block (channels, 512, 0.0f);
        if (done <= 0 && done + 512 > 0)
            for (int c = 0; c < channels; ++c)
                block.getChannelData (c)[-done] = 1.0f;

        const Signal32 y = engine.process (block);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 512; ++i)
                if (done + i >= 0 && done + i < total)
                    out[(std::size_t) c][(std::size_t) (done + i)] = y.getChannelData (c)[i];
    }

    return out;
}

std::vector<double> lateReverbPower (double fs, double corner, double slope, int fine)
{
    std::vector<double> power ((std::size_t) fine / 2 + 1, 0.0);
    for (const auto& x : renderLateReverb (fs, corner, slope, 6.0))
    {
        const auto p = measure::powerResponse (x.data(), (int) x.size(), fine);
        for (std::size_t k = 0; k < p.size(); ++k)
            power[k] += p[k];
    }

    return power;
}

/** A second-order section (direct form I, double precision). */
struct Biquad
{
    double b0, b1, b2, a1, a2;

    void run (std::vector<double>& x) const
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : x)
        {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = v; y2 = y1; y1 = y;
            v = y;
        }
    }
};

/** A Butterworth low or high pass section at `frequency` with quality `q` (bilinear transform). */
Biquad butterworthSection (double frequency, double q, double fs, bool highPass)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / fs;
    const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
    const double b1 = highPass ? -(1.0 + c) : 1.0 - c;
    const double b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    return { b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** T30 (s) of one energy decay curve: the least-squares line through it from -5 to -35 dB. */
double reverberationTime (const std::vector<double>& energy, double fs)
{
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < energy.size(); ++i)
    {
        const double level = 10.0 * std::log10 (std::max (energy[i] / energy[0], 1.0e-30));
        if (level <= -5.0 && level >= -35.0)
        {
            const double t = (double) i / fs;
            sx += t; sy += level; sxx += t * t; sxy += t * level;
            ++count;
        }
    }

    return -60.0 * (count * sxx - sx * sx) / (count * sxy - sx * sy);
}

void decay (double fs, double corner, double slope, double seconds, int renders)
{
    // Several renders of the 5.1 tail, the impulse at other phases of the
    // modulation; each channel through an octave band pass (fourth-order
    // Butterworth high and low passes at the band's edges, run backwards in
    // time so that the filter's own ringing precedes the decay instead of
    // lengthening it), then Schroeder's backward integral per channel. The
    // T30 of each decay curve, their mean and spread, and the T30 of their
    // mean (the ensemble's decay), next to the network's own reverberation
    // time at the band's centre (the mean over the delay lines).
    const int channels = 6;
    std::vector<std::vector<std::vector<float>>> takes;
    for (int r = 0; r < renders; ++r)
        takes.push_back (renderLateReverb (fs, corner, slope, seconds, channels, 0.37 * r));

    Reverberation reference;
    reference.setFormat (AudioFormat (channels, fs), AudioFormat (channels, fs));

    std::printf ("late reverberation, %g Hz, high pass %g Hz / %g dB/oct, %g s, %d renders x %d channels: T30 per octave (s)\n",
                 fs, corner, slope, seconds, renders, channels);
    std::printf ("octave\tnetwork\tmean\tspread\tlowest\thighest\tensemble\n");

    for (double centre = 62.5; centre < 0.35 * fs && centre < 9000.0; centre *= 2.0)
    {
        const Biquad sections[] = { butterworthSection (centre / std::sqrt (2.0), 0.54119610, fs, true),
                                    butterworthSection (centre / std::sqrt (2.0), 1.30656296, fs, true),
                                    butterworthSection (centre * std::sqrt (2.0), 0.54119610, fs, false),
                                    butterworthSection (centre * std::sqrt (2.0), 1.30656296, fs, false) };
        std::vector<double> times, ensemble;

        for (const auto& take : takes)
            for (const auto& x : take)
            {
                std::vector<double> y (x.rbegin(), x.rend());
                for (const auto& s : sections)
                    s.run (y);

                std::vector<double> energy (y.size());
                double sum = 0.0;
                for (std::size_t i = 0; i < y.size(); ++i)
                {
                    // y is reversed: its first sample is the render's last.
                    sum += y[i] * y[i];
                    energy[y.size() - 1 - i] = sum;
                }

                if (! (sum > 0.0))
                    continue; // a channel without reverberation (the LFE)

                times.push_back (reverberationTime (energy, fs));
                if (ensemble.empty())
                    ensemble.assign (energy.size(), 0.0);
                for (std::size_t i = 0; i < energy.size(); ++i)
                    ensemble[i] += energy[i] / energy[0];
            }

        double mean = 0.0, square = 0.0;
        for (double t : times)
        {
            mean += t / (double) times.size();
            square += t * t / (double) times.size();
        }

        double network = 0.0;
        for (int line = 0; line < Reverberation::numLines; ++line)
            network += reference.evaluateReverbTime ((float) centre, line) / Reverberation::numLines;

        std::printf ("%g\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", centre, network, mean, std::sqrt (std::max (0.0, square - mean * mean)),
                     *std::min_element (times.begin(), times.end()), *std::max_element (times.begin(), times.end()),
                     reverberationTime (ensemble, fs));
    }
}

void lateReverb (double fs, double corner, double slope)
{
    const int fine = zarn::MathEx::findLargerPowerOfTwo ((int) (6.0 * fs));
    const EqualizerSettings s = highPass (corner, slope);
    const auto with = measure::thirdOctaveBands (lateReverbPower (fs, corner, slope, fine), fine, fs, s);
    const auto without = measure::thirdOctaveBands (lateReverbPower (fs, 1.0, 24.0, fine), fine, fs, highPass (1.0, 24.0));
    std::printf ("late reverberation, %g Hz, high pass %g Hz / %g dB/oct, relative to 1 Hz / 24 dB/oct\n", fs, corner, slope);
    std::printf ("band (Hz)\ttarget\tmeasured\n");

    for (std::size_t b = 0; b < with.size(); ++b)
        std::printf ("%.1f\t%.1f\t%.1f\n", with[b].centre, with[b].target, with[b].level - without[b].level);
}
} // namespace

int main (int argc, char** argv)
{
    ScopedFlushDenormals flush;
    const std::string mode = argc > 1 ? argv[1] : "summary";

    if (mode == "summary")
        summary (parseList (argc > 2 ? argv[2] : nullptr, { 44100, 48000, 96000 }), parseList (argc > 3 ? argv[3] : nullptr, { 2, 6, 8 }),
                 parseList (argc > 4 ? argv[4] : nullptr, { 1, 10, 20, 40, 60, 80, 120, 200, 300, 400, 600, 1000, 1500, 2000, 3000, 5000 }));
    else if (mode == "dump")
        dump (parseList (argc > 2 ? argv[2] : nullptr, { 44100, 48000, 96000 }), parseList (argc > 3 ? argv[3] : nullptr, { 2, 6, 8 }),
              parseList (argc > 4 ? argv[4] : nullptr, { 1, 10, 20, 40, 60, 80, 120, 200, 300, 400, 600, 1000, 1500, 2000, 3000, 5000 }),
              parseList (argc > 5 ? argv[5] : nullptr, { 3, 6, 12, 18, 24 }));
    else if (mode == "bands" && argc > 4)
        bandTable (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atoi (argv[5]) : 2);
    else if (mode == "engine" && argc > 4)
        lateReverb (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]));
    else if (mode == "decay" && argc > 4)
        decay (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atof (argv[5]) : 16.0,
               argc > 6 ? std::atoi (argv[6]) : 3);
    else if (mode == "sweep" && argc > 6)
        sweep (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), std::atof (argv[5]), std::atof (argv[6]),
               argc > 7 ? std::atoi (argv[7]) : 2);
    else if (mode == "regimes")
        regimes (parseList (argc > 2 ? argv[2] : nullptr, { 44100, 48000, 96000 }), parseList (argc > 3 ? argv[3] : nullptr, { 3, 6, 12, 18, 24 }),
                 parseList (argc > 4 ? argv[4] : nullptr, {}));
    else if (mode == "programs")
        programs (argc - 2, argv + 2);
    else if (mode == "ersummary")
        earlyReflectionSummary (parseList (argc > 2 ? argv[2] : nullptr, { 44100, 48000, 96000 }),
                                parseList (argc > 3 ? argv[3] : nullptr, { 1, 10, 20, 40, 60, 80, 120, 200, 300, 400, 600, 1000, 1500, 2000, 3000, 5000 }));
    else if (mode == "er" && argc > 4)
        earlyReflections (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atoi (argv[5]) : 5);
    else
    {
        std::fprintf (stderr, "usage: zarn_fit_measure summary [RATES [CHANNELS [CORNERS]]] | bands RATE CORNER SLOPE [CHANNELS]\n"
                              "       | er RATE CORNER SLOPE [MODEL] | engine RATE CORNER SLOPE | decay RATE CORNER SLOPE [SECONDS [RENDERS]]\n"
                              "       | sweep RATE SLOPE FROM TO STEP [CHANNELS] | programs PRESET... | dump [RATES [CHANNELS [CORNERS [SLOPES]]]]\n"
                              "       | ersummary [RATES [CORNERS]] | regimes [RATES [SLOPES [CORNERS]]]\n");
        return 1;
    }

    return 0;
}
