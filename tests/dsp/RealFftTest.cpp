// The real transform pair against direct transforms in double precision, at
// the lengths that run as half-length complex transforms with a split step.

#include <dsp/RealFft.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

using namespace zarn::audio;

namespace
{
// Uniform samples in [-1, 1) from a seeded mt19937, so each length gets its own repeatable input.
// The caller passes n as the seed.
std::vector<float> randomSamples (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((std::size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

double twoPi() { return 2.0 * 3.141592653589793; }
} // namespace

TEST (RealFft, forwardAndInverseMatchDirectTransformsAtEveryLength)
{
    for (int n : { 32, 64, 128, 256, 2048, 8192 })
    {
        SCOPED_TRACE (n);
        const auto& fft = vec::RealFft::get (n);
        const int bins = n / 2 + 1;

        float* x = vec::allocate<float> (n);
        float* y = vec::allocate<float> (n);
        // A real input of length n has n / 2 + 1 distinct bins, from 0 up to the Nyquist bin n /
        // 2.
        auto* spectrum = vec::allocate<complex32> (bins);
        const auto samples = randomSamples (n, (unsigned) n);
        std::memcpy (x, samples.data(), (std::size_t) n * sizeof (float));

        // forward must leave its input untouched; x is compared byte for byte with the samples
        // afterwards.
        fft.forward (x, spectrum);
        EXPECT_EQ (std::memcmp (x, samples.data(), (std::size_t) n * sizeof (float)), 0) << "the input stays";

        double worst = 0.0;
        for (int k = 0; k < bins; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += (double) samples[(std::size_t) i] * std::polar (1.0, -twoPi() * (double) k * (double) i / (double) n);
            worst = std::max (worst, std::abs (sum - std::complex<double> (spectrum[k].re, spectrum[k].im)));
        }
        EXPECT_EQ (spectrum[0].im, 0.0f);
        EXPECT_EQ (spectrum[n / 2].im, 0.0f);
        // The bound grows with sqrt (n) log2 (n). For n = 2048 it is 2e-6 × 45.25 × 11, about
        // 0.001.
        EXPECT_LT (worst, 2e-6 * std::sqrt ((double) n) * std::log2 ((double) n));

        // Written split (real parts, imaginary parts) instead: the same bins.
        float* scratch = vec::allocate<float> (n + 2);
        std::vector<float> re ((std::size_t) bins), im ((std::size_t) bins);
        // The split form takes a scratch of n + 2 floats and writes real and imaginary parts to
        // separate arrays.
        fft.forward (x, scratch, re.data(), im.data());
        for (int k = 0; k < bins; ++k)
        {
            ASSERT_NEAR (re[(std::size_t) k], spectrum[k].re, 1e-6f * (float) n) << k;
            ASSERT_NEAR (im[(std::size_t) k], spectrum[k].im, 1e-6f * (float) n) << k;
        }

        // A Hermitian spectrum with stray imaginary parts at the edges, which
        // the inverse ignores: the result is n times the inverse DFT.
        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<std::complex<double>> X ((std::size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            // Bins 0 and n / 2 get zero imaginary parts in the reference X, so X is a true
            // Hermitian half spectrum.
            X[(std::size_t) k] = { dist (rng), (k == 0 || k == n / 2) ? 0.0 : dist (rng) };
            spectrum[k] = { (float) X[(std::size_t) k].real(), (float) X[(std::size_t) k].imag() };
        }
        spectrum[0].im = 7.0f;
        spectrum[n / 2].im = -3.0f;

        // From split bins, which stay as they are.
        for (int k = 0; k < bins; ++k)
        {
            re[(std::size_t) k] = spectrum[k].re;
            im[(std::size_t) k] = spectrum[k].im;
        }
        const auto keptIm = im;
        float* fromSplit = vec::allocate<float> (n);
        fft.inverse (re.data(), im.data(), scratch, fromSplit);
        // inverse from split arrays must leave im as it was, stray edge values included.
        EXPECT_EQ (im, keptIm);

        // inverseDestroyingInput may overwrite spectrum, so it runs after every other use of those
        // bins.
        fft.inverseDestroyingInput (spectrum, y);

        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (fromSplit[i], y[i], 1e-6f * (float) n) << i;
        vec::free (fromSplit);
        vec::free (scratch);

        worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // This is an unnormalised inverse: DC, plus the Nyquist bin times (-1)^i, plus twice
            // the real part of each interior bin's term. So y is n times the inverse DFT.
            double sum = X[0].real() + X[(std::size_t) (n / 2)].real() * ((i % 2) ? -1.0 : 1.0);
            for (int k = 1; k < n / 2; ++k)
                sum += 2.0 * (X[(std::size_t) k] * std::polar (1.0, twoPi() * (double) k * (double) i / (double) n)).real();
            worst = std::max (worst, std::abs (sum - (double) y[i]));
        }
        EXPECT_LT (worst, 2e-6 * std::sqrt ((double) n) * std::log2 ((double) n));

        vec::free (x);
        vec::free (y);
        vec::free (spectrum);
    }
}
