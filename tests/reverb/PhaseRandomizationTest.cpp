/*
 * Checks that PhaseRandomization turns one magnitude curve into per-channel filters whose length
 * and bin count follow the sample rate. It also checks that phase designs are cached and reused.
 * initPhaseDistribution sizes the grid before getCoefficients can give filters, and shares one
 * design between instances of the same format; unusable formats leave the previous design in
 * place. getCoefficients takes a one-channel magnitude on that grid and gives one filter per
 * channel. It is tested for energy, flatness, decorrelation, reproducibility and concurrent calls
 * on a shared const instance.
 */
#include "reverb/PhaseRandomization.h"

#include "dsp/FourierTransform.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace zarn::audio;

namespace
{
using test::magnitudeSpectrum;

double energy (const float* x, int n)
{
    // Accumulates in double so that thousands of float squares keep their precision.
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += (double) x[i] * x[i];
    return e;
}

/** A mono-to-8-channel design at 48 kHz shared by the tests below (designed once). */
const PhaseRandomization& eightChannels48k()
{
    // Function-local statics with call_once design the eight-channel filters a single time, even
    // if several threads reach this first. The const reference lets tests only read the instance.
    static PhaseRandomization instance;
    static std::once_flag once;
    std::call_once (once, [] { instance.initPhaseDistribution (AudioFormat (8, 48000.0), 0.1f, 0.6f, 1); });
    return instance;
}
} // namespace

TEST (PhaseRandomizationTest, filterLengthAndBinCountFollowTheSampleRate)
{
    struct Case
    {
        double fs;
        int filterLength, bins;
    };

    // The bin counts match a transform of the next power of two at or above twice the filter
    // length: 2 × 4800 = 9600 → 16384 → 8193 bins; 2 × 9600 = 19200 → 32768 → 16385 bins.
    const Case cases[] = { { 48000.0, 4800, 8193 }, { 44100.0, 4410, 8193 }, { 96000.0, 9600, 16385 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        PhaseRandomization p;
        p.initPhaseDistribution (AudioFormat (1, c.fs), 0.1f, 0.6f, 1);
        EXPECT_EQ (p.getFilterLength(), c.filterLength);
        EXPECT_EQ (p.getNumOfBins(), c.bins);
        EXPECT_EQ (p.getNumChannels(), 1);

        const Signal32 flat (1, c.bins, 1.0f);
        const Signal32 filters = p.getCoefficients (flat);
        EXPECT_EQ (filters.getNumChannels(), 1);
        EXPECT_EQ (filters.getNumSamples(), c.filterLength);
    }
}

TEST (PhaseRandomizationTest, aSurroundFormatGetsOneFilterPerChannelLfeIncluded)
{
    PhaseRandomization p;
    p.initPhaseDistribution (AudioFormat (6, 48000.0), 0.1f, 0.6f, 1);
    // One magnitude channel yields six filters.
    const Signal32 filters = p.getCoefficients (Signal32 (1, p.getNumOfBins(), 1.0f));
    EXPECT_EQ (filters.getNumChannels(), 6);
}

TEST (PhaseRandomizationTest, flatMagnitudeGivesUnitEnergyFrontLoadedFiltersWithAFlatSpectrum)
{
    const auto& p = eightChannels48k();
    const int bins = p.getNumOfBins();
    const Signal32 filters = p.getCoefficients (Signal32 (1, bins, 1.0f));
    ASSERT_EQ (filters.getNumChannels(), 8);
    const int length = filters.getNumSamples();

    for (int c = 0; c < 8; ++c)
    {
        SCOPED_TRACE (c);
        const float* h = filters.getChannelData (c);
        // A flat unit magnitude gives filter energy 1 within 5%.
        EXPECT_NEAR (energy (h, length), 1.0, 0.05);

        // The window emphasises the start: the first half holds more energy.
        EXPECT_GT (energy (h, length / 2), 1.2 * energy (h + length / 2, length - length / 2));

        // Magnitude on the design grid: flat within a dB or two, on average within 0.2 dB.
        const auto m = magnitudeSpectrum (filters.getChannelData (c), filters.getNumSamples(), 2 * bins - 2);
        double sumDb = 0.0;
        int outliers = 0;

        // Bins 0 and bins − 1 (0 Hz and Nyquist) are left out. The max with 1e-9 keeps log10 away
        // from zero, where it would give minus infinity.
        for (int k = 1; k < bins - 1; ++k)
        {
            const double db = 20.0 * std::log10 (std::max (m[(size_t) k], 1e-9f));
            sumDb += db;
            outliers += std::fabs (db) > 2.0 ? 1 : 0;
        }

        EXPECT_NEAR (sumDb / (bins - 2), 0.0, 0.2);
        // Fewer than 81 bins (1% of 8193) may stray beyond ±2 dB.
        EXPECT_LT (outliers, bins / 100);
    }
}

TEST (PhaseRandomizationTest, channelsAreMutuallyDecorrelated)
{
    const auto& p = eightChannels48k();
    const Signal32 filters = p.getCoefficients (Signal32 (1, p.getNumOfBins(), 1.0f));
    const int n = filters.getNumSamples();

    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
        {
            const float* x = filters.getChannelData (a);
            const float* y = filters.getChannelData (b);

            // Normalised cross-correlation at lags up to +-1 ms.
            double worst = 0.0;

            for (int lag = -48; lag <= 48; ++lag)
            {
                double xy = 0.0;

                // The bounds keep both i and i + lag inside 0..n − 1: for lag −48, i runs 48..n −
                // 1; for lag 48, 0..n − 49.
                for (int i = std::max (0, -lag); i < std::min (n, n - lag); ++i)
                    xy += (double) x[i] * y[i + lag];

                // Dividing by the root of both energies scales the sum into −1..1. The worst
                // absolute value over all lags must stay below 0.2 for each of the 28 pairs.
                worst = std::max (worst, std::fabs (xy) / std::sqrt (energy (x, n) * energy (y, n)));
            }

            EXPECT_LT (worst, 0.2) << a << " and " << b;
        }
}

TEST (PhaseRandomizationTest, theDesignIsReproducibleAndDependsOnTheSeed)
{
    const AudioFormat format (2, 44100.0);
    // Two channels of 4410 taps, the size of 0.1 s at 44.1 kHz, giving 8193 bins.
    const Signal32 a = PhaseRandomization::designPhaseSpectrum (2, 4410, 0.6f, 1);
    const Signal32 b = PhaseRandomization::designPhaseSpectrum (2, 4410, 0.6f, 1);
    const Signal32 other = PhaseRandomization::designPhaseSpectrum (2, 4410, 0.6f, 2);
    ASSERT_EQ (a.getNumSamples(), 8193);

    int differences = 0;

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
        {
            ASSERT_EQ (a.getChannelData (c)[k], b.getChannelData (c)[k]);
            differences += a.getChannelData (c)[k] != other.getChannelData (c)[k] ? 1 : 0;
        }

    // More than 8193 of the 16386 values, over a whole channel's worth, must change with the seed.
    EXPECT_GT (differences, a.getNumSamples());

    // Two instances with the same format share one design.
    PhaseRandomization first, second;
    first.initPhaseDistribution (format, 0.1f, 0.6f, 1);
    second.initPhaseDistribution (format, 0.1f, 0.6f, 1);
    // sharesStorageWith checks for the same memory, not just equal values.
    EXPECT_TRUE (first.getPhaseSpectrum().sharesStorageWith (second.getPhaseSpectrum()));

    // The instance's design matches designPhaseSpectrum with 2 channels, 4410 taps, 0.6 and seed
    // 1, bit for bit.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            ASSERT_EQ (first.getPhaseSpectrum().getChannelData (c)[k], a.getChannelData (c)[k]);
}

TEST (PhaseRandomizationTest, aRepeatedFormatReusesTheDesignAndANewOneReplacesIt)
{
    PhaseRandomization p;
    p.initPhaseDistribution (AudioFormat (2, 48000.0), 0.1f, 0.6f, 1);
    const Signal32 before = p.getPhaseSpectrum();
    p.initPhaseDistribution (AudioFormat (2, 48000.0), 0.1f, 0.6f, 1);
    // The same format again reuses the stored design rather than building a new one.
    EXPECT_TRUE (p.getPhaseSpectrum().sharesStorageWith (before));

    p.initPhaseDistribution (AudioFormat (2, 96000.0), 0.1f, 0.6f, 1);
    EXPECT_EQ (p.getNumOfBins(), 16385);
    EXPECT_EQ (p.getFilterLength(), 9600);
    // A new rate gives a design of the new size (9600 taps, 16385 bins) in fresh storage.
    EXPECT_FALSE (p.getPhaseSpectrum().sharesStorageWith (before));
}

TEST (PhaseRandomizationTest, unusableRequestsChangeNothingAndGiveNoFilters)
{
    PhaseRandomization p;
    // Before any init there is no grid, and getCoefficients gives an empty signal.
    EXPECT_EQ (p.getNumOfBins(), 0);
    EXPECT_FALSE (p.getCoefficients (Signal32 (1, 8193, 1.0f)).hasStorage());

    p.initPhaseDistribution (AudioFormat (2, 48000.0), 0.1f, 0.6f, 1);
    // Zero channels, a zero rate and a NaN rate are each ignored, leaving the 2-channel, 48 kHz
    // design from the line above.
    p.initPhaseDistribution (AudioFormat (0, 48000.0), 0.1f, 0.6f, 1);
    p.initPhaseDistribution (AudioFormat (2, 0.0), 0.1f, 0.6f, 1);
    p.initPhaseDistribution (AudioFormat (2, std::nan ("")), 0.1f, 0.6f, 1);
    EXPECT_EQ (p.getNumChannels(), 2);
    EXPECT_EQ (p.getNumOfBins(), 8193);

    // A magnitude on the wrong grid gives no filters rather than reading past its end.
    EXPECT_FALSE (p.getCoefficients (Signal32 (1, 4097, 1.0f)).hasStorage());
    // An empty magnitude is rejected the same way.
    EXPECT_FALSE (p.getCoefficients (Signal32()).hasStorage());
}

TEST (PhaseRandomizationTest, concurrentCallsGiveTheSameFiltersAsOneAtATime)
{
    const auto& p = eightChannels48k();
    const Signal32 magnitude (1, p.getNumOfBins(), 0.5f);
    const Signal32 expected = p.getCoefficients (magnitude);

    // Sized before the threads start, so each thread writes only its own slot and the vector never
    // reallocates while they run.
    std::vector<Signal32> results (4);
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 5; ++i)
                results[(size_t) t] = p.getCoefficients (magnitude);
        });

    for (auto& t : threads)
        t.join();

    for (const auto& r : results)
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < r.getNumSamples(); ++i)
                ASSERT_EQ (r.getChannelData (c)[i], expected.getChannelData (c)[i]);
}
