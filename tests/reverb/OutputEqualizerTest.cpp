/*
 * Checks the output equaliser's static helpers against independent references, then the equaliser
 * inside the reverberation engine. getFrequencyResponse gives a one-channel magnitude on an evenly
 * spaced grid from 0 Hz to half the sample rate. That magnitude is compared with Butterworth
 * products and checked for finiteness. It is also the target that createImpulseResponse and
 * PhaseRandomization::getCoefficients must reproduce. applyFilter is checked against a hand-worked
 * one-sample delay and a direct convolution, and the engine tests check finite output and a
 * gapless equaliser change.
 */
#include "reverb/OutputEqualizer.h"
#include "reverb/PhaseRandomization.h"

#include "dsp/Butterworth.h"
#include "dsp/FourierTransform.h"
#include "dsp/NoiseGenerator.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zarn::audio;

namespace
{
using test::magnitudeSpectrum;

/** Settings that exercise every band: both shelves away from 0 dB. */
EqualizerSettings shapedSettings()
{
    EqualizerSettings s;
    s.highPassCutOff = 80.0f;
    s.highPassSlope = 12.0f;
    s.lowShelfGain = 6.0f;
    s.lowShelfCutOff = 300.0f;
    // The low shelf boosts and the high shelf cuts, so both shelves run with non-zero gain, one of
    // each sign.
    s.highShelfGain = -9.0f;
    s.highShelfCutOff = 3000.0f;
    s.lowPassCutOff = 12000.0f;
    s.lowPassSlope = 18.0f;
    return s;
}

// Bin i lies at i × fs / (2 × bins − 2), so the first bin is 0 Hz and the last is fs / 2. With
// 8193 bins at 48 kHz the spacing is 48000 / 16384 ≈ 2.93 Hz and bin 8192 is 24000 Hz. A single
// bin would divide by zero.
std::vector<float> gridFrequencies (double fs, int bins)
{
    std::vector<float> f ((size_t) bins);
    for (int i = 0; i < bins; ++i)
        f[(size_t) i] = (float) ((double) i * fs / (double) (2 * bins - 2));
    return f;
}
} // namespace

TEST (OutputEqualizerTest, defaultSettingsGiveAFiniteMagnitudeThatIsHighPassTimesLowPass)
{
    // Both shelves at 0 dB evaluate 0 x NaN inside; the scaling must give exactly 1.
    const EqualizerSettings defaults;
    const int bins = 8193;
    const Signal32 m = OutputEqualizer::getFrequencyResponse (defaults, 48000.0, bins);
    ASSERT_EQ (m.getNumChannels(), 1);
    ASSERT_EQ (m.getNumSamples(), bins);

    const auto f = gridFrequencies (48000.0, bins);
    // The comparison below is exact, so these arguments (10 Hz and 4 for the high pass, 8000 Hz
    // and 1 for the low pass) are what the default settings must reduce to.
    const Signal32 hp = Butterworth::evaluateHighPassFilter (f, 10.0f, 4.0f, 0.0f);
    const Signal32 lp = Butterworth::evaluateLowPassFilter (f, 8000.0f, 1.0f, 0.0f);

    for (int i = 0; i < bins; ++i)
    {
        ASSERT_TRUE (std::isfinite (m.getChannelData (0)[i])) << i;
        ASSERT_EQ (m.getChannelData (0)[i], hp.getChannelData (0)[i] * lp.getChannelData (0)[i]) << i;
    }

    // At 0 Hz the product is zero, so the default response removes DC.
    EXPECT_EQ (m.getChannelData (0)[0], 0.0f);
}

TEST (OutputEqualizerTest, binZeroIsExactlyZeroAndEveryValueFiniteForAnySetting)
{
    // extremes[0] stays at the defaults. [2] uses wide gains and slopes and puts the low pass
    // above Nyquist at 44.1 kHz. [3] crosses the bands, with the high pass above the low pass and
    // the low shelf's cutoff above the high shelf's.
    EqualizerSettings extremes[4];
    extremes[1] = shapedSettings();
    extremes[2].highPassCutOff = 1.0f;
    extremes[2].highPassSlope = 3.0f;
    extremes[2].lowShelfGain = 12.0f;
    extremes[2].lowShelfSlope = 3.0f;
    extremes[2].highShelfGain = -12.0f;
    extremes[2].highShelfSlope = 24.0f;
    extremes[2].lowPassCutOff = 25000.0f;
    extremes[2].lowPassSlope = 3.0f;
    extremes[3].highPassCutOff = 5000.0f;
    extremes[3].lowShelfCutOff = 20000.0f;
    extremes[3].lowShelfGain = -12.0f;
    extremes[3].highShelfCutOff = 20.0f;
    extremes[3].highShelfGain = 12.0f;
    extremes[3].lowPassCutOff = 200.0f;
    extremes[3].lowPassSlope = 24.0f;

    for (const auto& s : extremes)
        for (double fs : { 44100.0, 192000.0 })
        {
            // With 4097 bins the spacing is fs / 8192: about 5.4 Hz at 44.1 kHz and about 23.4 Hz
            // at 192 kHz.
            const Signal32 m = OutputEqualizer::getFrequencyResponse (s, fs, 4097);
            EXPECT_EQ (m.getChannelData (0)[0], 0.0f);

            for (int i = 0; i < m.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (m.getChannelData (0)[i])) << i;
        }
}

TEST (OutputEqualizerTest, theLinearPhaseResponseIsSymmetricSumsToZeroAndHasTheDesignedMagnitude)
{
    for (const auto& s : { EqualizerSettings(), shapedSettings() })
    {
        const int n = 2048;
        // Three channels are requested to check that every channel carries the same response.
        const Signal32 r = OutputEqualizer::createImpulseResponse (s, 48000.0, n, 3);
        ASSERT_EQ (r.getNumChannels(), 3);
        ASSERT_EQ (r.getNumSamples(), n);

        const float* h = r.getChannelData (0);
        const float peak = vec::maxAbs (h, n);
        EXPECT_EQ (std::fabs (h[n / 2]), peak); // the centre is the main lobe
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += h[i];

        // The taps' sum is the response at 0 Hz, which is zero here; 1e-5 allows for float
        // rounding over 2048 taps.
        EXPECT_NEAR (sum, 0.0, 1e-5);

        // Even symmetry about n / 2. Tap 0 has no partner in an even-length response and is left
        // out.
        for (int k = 1; k < n / 2; ++k)
            ASSERT_NEAR (h[n / 2 + k], h[n / 2 - k], 1e-6f * peak) << k;

        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (r.getChannelData (c)[i], h[i]);

        // A rotation only adds linear phase: the N-point magnitude is the design.
        const auto measured = magnitudeSpectrum (h, n, n);
        // n / 2 + 1 = 1025 bins puts the design on the grid of a 2048-point transform, since 2 ×
        // 1025 − 2 = 2048, so bin k means the same frequency in both.
        const Signal32 design = OutputEqualizer::getFrequencyResponse (s, 48000.0, n / 2 + 1);

        for (int k = 0; k <= n / 2; ++k)
            ASSERT_NEAR (measured[(size_t) k], design.getChannelData (0)[k], 1e-5f) << k;
    }
}

TEST (OutputEqualizerTest, zeroPhaseFilteringWithACentredImpulseDelaysByOneSample)
{
    // An even response of R taps has its centre at R / 2, one sample behind the
    // (R - 1) / 2 samples that the filtering advances by.
    Signal32 impulse (2, 16, 0.0f);
    impulse.getChannelData (0)[8] = 1.0f;
    impulse.getChannelData (1)[8] = 1.0f;

    // Each channel is a distinct ramp (1, 2, 3, … and −0.5, −1, −1.5, …), so every output sample
    // shows which input sample it came from.
    Signal32 x (2, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            x.getChannelData (c)[i] = (float) (i + 1) * (c == 0 ? 1.0f : -0.5f);

    // 16 taps put the centre at 8, while the filtering advances by (16 − 1) / 2 = 7 in integer
    // division. So y[i] = x[i − 1], and y[0] has nothing before it.
    const Signal32 y = OutputEqualizer::applyFilter (x, impulse);
    ASSERT_EQ (y.getNumChannels(), 2);
    ASSERT_EQ (y.getNumSamples(), 100);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (y.getChannelData (c)[0], 0.0f, 1e-4f);

        for (int i = 1; i < 100; ++i)
            ASSERT_NEAR (y.getChannelData (c)[i], x.getChannelData (c)[i - 1], 1e-4f) << i;
    }
}

TEST (OutputEqualizerTest, zeroPhaseFilteringMatchesADirectConvolution)
{
    NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed (7);
    // Channel c of x is filtered by channel c of h, as the reference below indexes both by c.
    const Signal32 x = noise.generate (3000);
    const Signal32 h = noise.generate (301); // odd length: advance by 150

    const Signal32 y = OutputEqualizer::applyFilter (x, h);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; i += 7)
        {
            double reference = 0.0;

            for (int k = 0; k < 301; ++k)
            {
                // Tap k meets input sample i + 150 − k, so the centre tap 150 meets sample i. Taps
                // reaching before the start or past the end of x count as zero.
                const int j = i + 150 - k;
                if (j >= 0 && j < 3000)
                    reference += (double) h.getChannelData (c)[k] * x.getChannelData (c)[j];
            }

            // 1e-3 allows for float accumulation over up to 301 products against the double
            // reference.
            ASSERT_NEAR (y.getChannelData (c)[i], reference, 1e-3) << c << ", " << i;
        }

    // The input is left as it was and silent channels stay exactly silent.
    std::vector<Signal32> batch { Signal32 (2, 3000, 0.0f), x.copy() };
    // The batch overload works on each signal in place. Its second entry must come out
    // bit-identical to the returning overload's result, and the all-zero first entry must stay
    // exactly zero.
    OutputEqualizer::applyFilter (batch, h);
    EXPECT_EQ (vec::maxAbs (batch[0].getChannelData (0), 3000), 0.0f);
    EXPECT_EQ (vec::maxAbs (batch[0].getChannelData (1), 3000), 0.0f);

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (batch[1].getChannelData (1)[i], y.getChannelData (1)[i]);
}

TEST (OutputEqualizerTest, theTailFiltersFollowTheEqualiserCurveWithinAboutOneDecibel)
{
    PhaseRandomization phases;
    // 0.1 s at 48 kHz gives 4800 taps over 8193 bins.
    phases.initPhaseDistribution (AudioFormat (2, 48000.0), 0.1f, 0.6f, 1);
    const int bins = phases.getNumOfBins();

    for (const auto& s : { EqualizerSettings(), shapedSettings() })
    {
        const Signal32 m = OutputEqualizer::getFrequencyResponse (s, 48000.0, bins);
        const Signal32 filters = phases.getCoefficients (m);
        ASSERT_EQ (filters.getNumChannels(), 2);
        ASSERT_EQ (filters.getNumSamples(), 4800);

        for (int c = 0; c < 2; ++c)
        {
            // Measured on the design grid from 40 Hz up, smoothed over a third
            // of an octave and at least nine bins: the random phases ripple
            // single bins, and 0.1 s of taps cannot follow the steep high pass
            // below a few times their 10 Hz resolution.
            const auto measured = magnitudeSpectrum (filters.getChannelData (c), 4800, 2 * bins - 2);
            int checked = 0;

            // Bin 14 is 14 × 48000 / 16384 ≈ 41 Hz; every fifth bin is checked from there up to
            // Nyquist.
            for (int k = 14; k < bins; k += 5)
            {
                const float target = m.getChannelData (0)[k];

                // Bins where the target lies below −40 dB, an amplitude of 0.01, are skipped.
                if (20.0f * std::log10 (target) < -40.0f)
                    continue;

                // 1.122 is about the sixth root of two, so lo..hi spans a third of an octave
                // around k, widened to k ± 4 where that is wider, and clamped to bins 1 to bins −
                // 1. At k = 14, lo = min(10, 12) = 10 and hi = max(18, 16) = 18, nine bins; at k =
                // 1000, lo = 891 and hi = 1123.
                const int lo = std::max (1, std::min (k - 4, (int) (k / 1.122)));
                const int hi = std::min (bins - 1, std::max (k + 4, (int) (k * 1.122) + 1));
                double measuredPower = 0.0, targetPower = 0.0;

                for (int j = lo; j <= hi; ++j)
                {
                    measuredPower += (double) measured[(size_t) j] * measured[(size_t) j];
                    targetPower += (double) m.getChannelData (0)[j] * m.getChannelData (0)[j];
                }

                // The band powers are compared, not single bins, and their ratio must stay within
                // ±1 dB.
                ASSERT_NEAR (10.0 * std::log10 (measuredPower / targetPower), 0.0, 1.0) << "bin " << k << ", channel " << c;
                ++checked;
            }

            // From bin 14 to 8192 in steps of 5 there are 1636 candidates. More than 1000 must
            // survive the −40 dB check, so the test cannot pass by skipping most bins.
            EXPECT_GT (checked, 1000);
        }
    }
}

//==============================================================================
// The equaliser inside the engine.

#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"

TEST (ReverberationEqualizerTest, defaultSettingsGiveFiniteResponsesAndOutput)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    ASSERT_TRUE (engine.setFormat (AudioFormat (2, 48000.0), AudioFormat (2, 48000.0)));

    // The engine's response uses its own settings and rate; at default settings bin 0 is zero, as
    // with the static helper.
    const Signal32 m = engine.getEqFrequencyResponse (8193);
    EXPECT_EQ (m.getChannelData (0)[0], 0.0f);
    for (int i = 0; i < 8193; ++i)
        ASSERT_TRUE (std::isfinite (m.getChannelData (0)[i]));

    const Signal32 r = engine.createEqualizerImpulseResponse (2048);
    EXPECT_EQ (r.getNumChannels(), 2);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (std::isfinite (r.getChannelData (0)[i]));

    NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 0.3f, 0.0f);
    noise.setSeed (1);
    float peak = 0.0f;

    for (int block = 0; block < 200; ++block)
    {
        // 200 blocks of 480 samples is 2 s at 48 kHz. The peak check requires the output to be
        // audible as well as finite.
        const Signal32 y = engine.process (noise.generate (480));
        for (int c = 0; c < 2; ++c)
        {
            for (int s = 0; s < 480; ++s)
                ASSERT_TRUE (std::isfinite (y.getChannelData (c)[s]));
            peak = std::max (peak, vec::maxAbs (y.getChannelData (c), 480));
        }
    }

    EXPECT_GT (peak, 0.0f);
}

TEST (ReverberationEqualizerTest, anEqualiserChangeWhileAudioRunsKeepsTheTailWithoutAGap)
{
    // Two engines on the same input; one gets a barely different high shelf in
    // the middle. The rebuilt filters take over the running history, so the two
    // outputs stay close instead of one dropping out for the filters' length.
    ScopedFlushDenormals flush;
    Reverberation steady, changed;
    for (auto* e : { &steady, &changed })
    {
        ASSERT_TRUE (e->setFormat (AudioFormat (2, 48000.0), AudioFormat (2, 48000.0)));
        // Both engines get the same setup, so any difference comes only from the shelf change.
        e->setParameterValue (Reverberation::BypassDrySignal, 1.0f, true);
        e->reset();
    }

    NoiseGenerator noise (2, NoiseGenerator::gaussianDistribution, 0.3f, 0.0f);
    noise.setSeed (2);
    double signal = 0.0, difference = 0.0;

    for (int block = 0; block < 60; ++block)
    {
        // Block 30 starts at sample 7680, 160 ms in; the last argument effectuates the change at
        // once.
        if (block == 30)
            changed.setParameterValue (Reverberation::PostHSGain, 0.05f, true);

        const Signal32 x = noise.generate (256);
        const Signal32 a = steady.process (x).copy();
        const Signal32 b = changed.process (x);

        // Only the 20 blocks after the change are compared: 5120 samples, about 107 ms, the span
        // where a gap would show.
        if (block >= 30 && block < 50)
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 256; ++s)
                {
                    const double d = (double) a.getChannelData (c)[s] - b.getChannelData (c)[s];
                    signal += (double) a.getChannelData (c)[s] * a.getChannelData (c)[s];
                    difference += d * d;
                }
    }

    ASSERT_GT (signal, 0.0);
    // The difference energy must be at least 30 dB below the steady output's energy, under a
    // thousandth of it.
    EXPECT_LT (10.0 * std::log10 (difference / signal), -30.0);
}
