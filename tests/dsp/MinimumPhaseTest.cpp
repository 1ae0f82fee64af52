// The minimum phase of sampled magnitudes: a causal response, energy as early
// as the magnitude allows.

#include <dsp/Butterworth.h>
#include <dsp/MinimumPhase.h>
#include <dsp/RealFft.h>
#include <dsp/ScratchBuffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zarn::audio;

namespace
{
/** The response (n samples) of `magnitude` with its minimum phase. */
std::vector<float> minimumPhaseResponse (const std::vector<float>& magnitude, int n)
{
    const int bins = n / 2 + 1;
    vec::ScratchBuffer<complex32> spectrum (n + 1);
    vec::ScratchBuffer<float> work (2 * n);
    std::vector<float> phase ((std::size_t) bins);
    minimumPhase (magnitude.data(), n, phase.data(), spectrum.data, work.data);

    vec::polarToCart (magnitude.data(), phase.data(), spectrum.data, bins);
    spectrum.data[0].im = 0.0f;
    spectrum.data[bins - 1].im = 0.0f;
    vec::RealFft::get (n).inverseDestroyingInput (spectrum.data, work.data);
    return std::vector<float> (work.data, work.data + n);
}

/** The sampled magnitude of a Butterworth high pass (order slope / 6) times a first-order low pass at 8 kHz. */
std::vector<float> highPass (double corner, double slope, double fs, int n)
{
    const int bins = n / 2 + 1;
    std::vector<float> frequencies ((std::size_t) bins);
    for (int k = 0; k < bins; ++k)
        frequencies[(std::size_t) k] = (float) (k * fs / n);

    Signal32 h = Butterworth::evaluateHighPassFilter (frequencies, (float) corner, (float) (slope / 6.0), 0.0f);
    const Signal32 l = Butterworth::evaluateLowPassFilter (frequencies, 8000.0f, 1.0f, 0.0f);
    vec::mul (l.getChannelData (0), h.getChannelData (0), bins);
    return std::vector<float> (h.getChannelData (0), h.getChannelData (0) + bins);
}
} // namespace

TEST (MinimumPhase, theResponseOfAHighPassHoldsItsEnergyAfterTimeZero)
{
    // The second half of the circular response is time before 0: a minimum
    // phase leaves nothing there but rounding. On the magnitude's own grid the
    // homomorphic method left 30 to 40 dB there (an onset at half the length).
    const int n = 16384;
    const double fs = 48000.0;

    for (double slope : { 6.0, 12.0, 24.0 })
        for (double corner : { 20.0, 40.0, 200.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (std::to_string (corner) + " Hz, " + std::to_string (slope) + " dB/oct");
            const auto h = minimumPhaseResponse (highPass (corner, slope, fs, n), n);
            double total = 0.0, before = 0.0;
            for (int i = 0; i < n; ++i)
            {
                total += (double) h[(std::size_t) i] * h[(std::size_t) i];
                if (i >= n / 2)
                    before += (double) h[(std::size_t) i] * h[(std::size_t) i];
            }

            EXPECT_LT (10.0 * std::log10 (before / total), -45.0);
        }
}

TEST (MinimumPhase, aFirstOrderRecursiveFilterGetsItsOwnPhase)
{
    // 1 / (1 - a e^-jw) with |a| < 1 is minimum phase: the phase found from
    // its magnitude is its own, -atan2 (a sin w, 1 - a cos w).
    const int n = 4096;
    const int bins = n / 2 + 1;

    for (double a : { 0.5, 0.9, -0.7 })
    {
        std::vector<float> magnitude ((std::size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const double w = 2.0 * 3.141592653589793 * k / n;
            magnitude[(std::size_t) k] = (float) (1.0 / std::hypot (1.0 - a * std::cos (w), a * std::sin (w)));
        }

        vec::ScratchBuffer<complex32> spectrum (n + 1);
        vec::ScratchBuffer<float> work (2 * n);
        std::vector<float> phase ((std::size_t) bins);
        minimumPhase (magnitude.data(), n, phase.data(), spectrum.data, work.data);

        double worst = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            const double w = 2.0 * 3.141592653589793 * k / n;
            worst = std::max (worst, std::abs (phase[(std::size_t) k] + std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w))));
        }

        EXPECT_LT (worst, 1.0e-3) << "a = " << a;
    }
}
