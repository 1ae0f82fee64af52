/*
 * Measures how a set of FIR taps realises the equaliser's stop band. powerResponse zero-pads the
 * taps onto a grid sized by fineLength and squares each bin. thirdOctaveBands averages that power,
 * and the equaliser's own squared magnitude, over the same third-octave bin ranges. magnitudeAt
 * checks single frequencies by a direct sum, and plainCut builds starting taps from a magnitude
 * and per-channel phases by an inverse real transform.
 */
#include "StopBandMeasurement.h"

#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zarn::audio::StopBandMeasurement
{
double toDecibels (double power)
{
    // Zero power, as in a band of exact nulls, would give negative infinity; the floor keeps every
    // result finite.
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

int fineLength (double sampleRate)
{
    // Doubling the points with the rate keeps the bin spacing near 0.183 Hz: 48000 / 262144 and
    // 96000 / 524288 give the same width.
    return sampleRate > 48000.0 ? 1 << 19 : 1 << 18;
}

std::vector<double> powerResponse (const float* taps, int length, int fineLength)
{
    Signal32 padded (1, fineLength, 0.0f);
    // Taps past fineLength are dropped, so they never run past the padded buffer.
    vec::copy (taps, padded.getChannelData (0), std::min (length, fineLength));
    ComplexSignal32 spectrum (1, fineLength / 2 + 1);
    vec::RealFft::get (fineLength).forward (padded.getChannelData (0), spectrum.getChannelData (0));

    std::vector<double> power ((std::size_t) fineLength / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
    {
        const auto& b = spectrum.getChannelData (0)[k];
        // The squared magnitude is formed in double, so tiny stop-band values are not rounded in
        // float.
        power[k] = (double) b.re * b.re + (double) b.im * b.im;
    }

    return power;
}

std::vector<Band> thirdOctaveBands (const std::vector<double>& power, int fineLength, double sampleRate,
                                    const EqualizerSettings& settings, double lowest)
{
    const int bins = fineLength / 2 + 1;
    const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (settings, sampleRate, bins);
    const double spacing = sampleRate / fineLength;
    std::vector<Band> bands;

    // k spans centres from 1000 * 2^-10, about 0.98 Hz, to 1000 * 2^(13/3), about 20.2 kHz; the
    // checks below trim that span.
    for (int k = -30; k < 14; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        const double top = centre * std::pow (2.0, 1.0 / 6.0);

        // The margin of a twelfth of an octave admits a centre just under lowest: with the default
        // 15 Hz the limit is about 14.2 Hz, so the first band is 15.625 Hz.
        if (centre < lowest * std::pow (2.0, -1.0 / 12.0))
            continue;

        // At 44.1 kHz the 20.2 kHz band's upper edge, about 22.6 kHz, reaches Nyquist, so the last
        // band kept is 16 kHz.
        if (top >= 0.5 * sampleRate)
            break;

        // The range covers bins from the lower edge (centre / 2^(1/6)) up to, not including, the
        // upper edge, with to capped at the last bin.
        const int from = (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) / spacing);
        const int to = std::min (bins - 1, (int) std::ceil (top / spacing));
        double measured = 0.0, wanted = 0.0;

        for (int i = from; i < to; ++i)
        {
            const double m = magnitude.getChannelData (0)[i];
            measured += power[(std::size_t) i];
            wanted += m * m;
        }

        // An empty range still divides by one and gives the -300 dB floor instead of a division by
        // zero.
        const int count = std::max (1, to - from);
        bands.push_back ({ centre, toDecibels (measured / count), toDecibels (wanted / count) });
    }

    return bands;
}

double magnitudeAt (const float* taps, int length, double frequency, double sampleRate)
{
    const double pi = 3.14159265358979323846;
    const std::complex<double> rotation = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    std::complex<double> turn = 1.0, sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // The phasor advances by one multiplication per tap; every 1024 taps it is recomputed from
        // the tap index, so rounding from repeated multiplication cannot build up over long
        // filters.
        if ((i & 1023) == 0)
            turn = std::polar (1.0, -2.0 * pi * frequency * i / sampleRate);

        sum += (double) taps[i] * turn;
        turn *= rotation;
    }

    return std::abs (sum);
}

Signal32 plainCut (const PhaseRandomization& phases, const Signal32& magnitude)
{
    const Signal32 phase = phases.getPhaseSpectrum();
    const int bins = phase.getNumSamples();
    // This is the real transform length for which bins = n / 2 + 1.
    const int n = 2 * bins - 2;
    const int length = phases.getFilterLength();
    Signal32 result (phase.getNumChannels(), length);
    ComplexSignal32 spectrum (1, bins);
    Signal32 impulse (1, n);

    for (int c = 0; c < phase.getNumChannels(); ++c)
    {
        // Every channel shares the magnitude's first channel and takes its own phases.
        vec::polarToCart (magnitude.getChannelData (0), phase.getChannelData (c), spectrum.getChannelData (0), bins);
        // A real signal's spectrum is real at DC and at Nyquist, so those imaginary parts are
        // cleared before the inverse.
        spectrum.getChannelData (0)[0].im = 0.0f;
        spectrum.getChannelData (0)[bins - 1].im = 0.0f;
        // The inverse destroys its input, which is why polarToCart rebuilds the spectrum for every
        // channel.
        vec::RealFft::get (n).inverseDestroyingInput (spectrum.getChannelData (0), impulse.getChannelData (0));
        // Only the first length taps are kept, each scaled by 1 / n.
        vec::mulC (impulse.getChannelData (0), 1.0f / (float) n, result.getChannelData (c), length);
    }

    return result;
}
} // namespace zarn::audio::StopBandMeasurement
