// zarn_fit_measure: how the tail's output filters and the equalised early
// reflections follow the output equaliser's high pass, measured on a fine
// frequency grid in third-octave bands against the equaliser's own magnitude
// and against the plain cut. Built against an earlier library, the same
// source measures that build's filters: run it on both and compare.
//
//   zarn_fit_measure summary [rates] [channels]   one line per setting
//   zarn_fit_measure bands RATE CORNER SLOPE [CHANNELS]   the band table of one setting
//   zarn_fit_measure er RATE CORNER SLOPE [MODEL]   the early reflections' bands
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
// and 2,6,8). The summary's columns: the worst excess of any band from 40 Hz to
// below the corner over max (target + 3 dB, -40 dB), for the plain cut and the
// fit (worst channel); the most any such band of the fit lies above the plain
// cut's; DC; the largest deviation from the plain cut of a band from the
// corner up (mean over channels, then worst channel); the worst excess at 1,
// 2.5 and 5 Hz over the equaliser 5 Hz higher plus 2 dB (floor -90 dB); the
// largest distance from the equaliser's level of a band from the corner up
// (mean over channels) for the plain cut and for the fit; the most by which a
// channel's band from the corner up lies further from the equaliser's level
// than the plain cut's.

#include "tools/fit/StopBandMeasurement.h"

#include "reverb/EarlyReflectionModels.h"
#include "reverb/OutputEqualizer.h"
#include "reverb/PhaseRandomization.h"
#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"
#include "dsp/MathEx.h"
#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

bool inStopBand (double centre, double corner)
{
    return centre >= 40.0 * std::pow (2.0, -1.0 / 12.0) && centre < corner;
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

void summary (const std::vector<double>& rates, const std::vector<double>& channelCounts)
{
    const double corners[] = { 1, 10, 20, 40, 60, 80, 120, 200, 300, 400, 600, 1000, 1500, 2000, 3000, 5000 };
    const double slopes[] = { 3, 6, 12, 18, 24 };
    std::printf ("rate\tchannels\tslope\tcorner\tplain excess\tfit excess\tabove plain\tDC\tpass dev mean\tpass dev worst\tlow excess"
                 "\tplain from target\tfit from target\tfurther from target\n");

    for (double fs : rates)
        for (double channelCount : channelCounts)
            for (double slope : slopes)
                for (double corner : corners)
                {
                    const int channels = (int) channelCount;
                    const EqualizerSettings s = highPass (corner, slope);
                    const Filters f = tailFilters (fs, channels, s);
                    const int length = f.fitted.getNumSamples();
                    double plainExcess = -999.0, fitExcess = -999.0, abovePlain = -999.0, dc = -999.0, low = -999.0, worstDev = 0.0;
                    double furtherFromTarget = 0.0;
                    std::vector<double> meanDev (f.plainBands[0].size(), 0.0);
                    std::vector<double> plainPower (f.plainBands[0].size(), 0.0), fitPower = plainPower;

                    for (int c = 0; c < channels; ++c)
                    {
                        for (std::size_t b = 0; b < f.plainBands[(std::size_t) c].size(); ++b)
                        {
                            const auto& p = f.plainBands[(std::size_t) c][b];
                            const auto& q = f.fittedBands[(std::size_t) c][b];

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

                    double meanWorst = 0.0, plainFromTarget = 0.0, fitFromTarget = 0.0;
                    for (double d : meanDev)
                        meanWorst = std::max (meanWorst, std::abs (10.0 * std::log10 (1.0 + d)));

                    for (std::size_t b = 0; b < plainPower.size(); ++b)
                        if (f.plainBands[0][b].centre >= corner)
                        {
                            const double target = f.plainBands[0][b].target;
                            plainFromTarget = std::max (plainFromTarget, std::abs (measure::toDecibels (plainPower[b]) - target));
                            fitFromTarget = std::max (fitFromTarget, std::abs (measure::toDecibels (fitPower[b]) - target));
                        }

                    std::printf ("%g\t%d\t%g\t%g\t%+.1f\t%+.1f\t%+.1f\t%.0f\t%.2f\t%.2f\t%+.0f\t%.2f\t%.2f\t%.2f\n", fs, channels, slope,
                                 corner, plainExcess, fitExcess, abovePlain, dc, meanWorst, worstDev, low, plainFromTarget, fitFromTarget,
                                 furtherFromTarget);
                    std::fflush (stdout);
                }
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

void earlyReflections (double fs, double corner, double slope, int modelIndex)
{
    // A stereo pair of layouts; the bands of the equalised responses relative
    // to the raw ones, power summed over every response.
    const EqualizerSettings s = highPass (corner, slope);
    const auto* model = EarlyReflectionModels::getModel (modelIndex);
    if (model == nullptr)
        return;

    const AudioFormat format (2, fs);
    const std::vector<Signal32> raw = EarlyReflectionModels::render (*model, EarlyReflectionSettings(), format, format);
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

    const auto rawBands = measure::thirdOctaveBands (rawPower, fine, fs, s);
    const auto plainBands = measure::thirdOctaveBands (plainPower, fine, fs, s);
    const auto fittedBands = measure::thirdOctaveBands (fittedPower, fine, fs, s);
    std::printf ("early reflections, model %d, %g Hz, high pass %g Hz / %g dB/oct; DC of the fit %.0f dB of the raw responses' largest\n",
                 modelIndex, fs, corner, slope, 20.0 * std::log10 (std::max (dc, 1.0e-15) / std::max (rawDc, 1.0e-15)));
    std::printf ("band (Hz)\ttarget\tplain\tfit\n");

    for (std::size_t b = 0; b < rawBands.size(); ++b)
        std::printf ("%.1f\t%.1f\t%.1f\t%.1f\n", rawBands[b].centre, rawBands[b].target, plainBands[b].level - rawBands[b].level,
                     fittedBands[b].level - rawBands[b].level);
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
        summary (parseList (argc > 2 ? argv[2] : nullptr, { 44100, 48000, 96000 }), parseList (argc > 3 ? argv[3] : nullptr, { 2, 6, 8 }));
    else if (mode == "bands" && argc > 4)
        bandTable (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atoi (argv[5]) : 2);
    else if (mode == "engine" && argc > 4)
        lateReverb (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]));
    else if (mode == "decay" && argc > 4)
        decay (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atof (argv[5]) : 16.0,
               argc > 6 ? std::atoi (argv[6]) : 3);
    else if (mode == "er" && argc > 4)
        earlyReflections (std::atof (argv[2]), std::atof (argv[3]), std::atof (argv[4]), argc > 5 ? std::atoi (argv[5]) : 5);
    else
    {
        std::fprintf (stderr, "usage: zarn_fit_measure summary [RATES [CHANNELS]] | bands RATE CORNER SLOPE [CHANNELS]\n"
                              "       | er RATE CORNER SLOPE [MODEL] | engine RATE CORNER SLOPE | decay RATE CORNER SLOPE [SECONDS [RENDERS]]\n");
        return 1;
    }

    return 0;
}
