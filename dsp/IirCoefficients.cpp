/*
 * Builds and checks coefficient sets. The low pass and high shelf follow the bilinear-transform
 * biquad formulas with Q fixed at 1/sqrt 2, the smoothing set is written out directly, and isValid
 * decides whether a filter may take a set.
 */
#include "IirCoefficients.h"

#include <cmath>
#include <utility>

namespace zarn::audio
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;

double angularFrequency (double frequency, double sampleRate)
{
    // Radians per sample: 1000 Hz at 48000 Hz gives 1000 * 2 pi / 48000, about 0.1309.
    return frequency * (2.0 * pi) / sampleRate;
}
} // namespace

IirCoefficients::IirCoefficients (std::vector<double> bIn, std::vector<double> aIn)
    : b (std::move (bIn)), a (std::move (aIn))
{
}

IirCoefficients IirCoefficients::createLowPass (double frequency, double sampleRate)
{
    IirCoefficients coefficients;
    coefficients.designLowPass (frequency, sampleRate);
    return coefficients;
}

void IirCoefficients::designLowPass (double frequency, double sampleRate)
{
    const double w0 = angularFrequency (frequency, sampleRate);
    // alpha is sin(w0) / (2Q) with Q = 1/sqrt 2. At a quarter of the rate w0 = pi/2, so c = 0 and
    // alpha is about 0.7071. That gives b = 0.5, 1, 0.5 and a = 1.7071, 0, 0.2929; both sums are
    // 2, hence gain 1 at 0 Hz.
    const double alpha = std::sin (w0) * sqrt2 * 0.5;
    const double c = std::cos (w0);

    b.resize (3);
    a.resize (3);
    b[0] = (1.0 - c) * 0.5;
    b[1] = 1.0 - c;
    b[2] = (1.0 - c) * 0.5;
    a[0] = 1.0 + alpha;
    a[1] = -2.0 * c;
    a[2] = 1.0 - alpha;
}

IirCoefficients IirCoefficients::createSmoothing (double p)
{
    // p = 0.9 gives b = {0.1, 0} and a = {1, -0.9}, so the gain at 0 Hz is 0.1 / 0.1 = 1.
    return { { 1.0 - p, 0.0 }, { 1.0, -p } };
}

IirCoefficients IirCoefficients::createHighShelf (double frequency, double gain, double sampleRate)
{
    const double w0 = angularFrequency (frequency, sampleRate);
    const double A = std::sqrt (gain);
    const double alpha = std::sin (w0) * sqrt2 * 0.5;
    const double c = std::cos (w0);
    const double k = (std::sqrt (A) + std::sqrt (A)) * alpha;

    return { { A * ((A + 1.0) + (A - 1.0) * c + k),
               -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
               A * ((A + 1.0) + (A - 1.0) * c - k) },
             { (A + 1.0) - (A - 1.0) * c + k,
               2.0 * ((A - 1.0) - (A + 1.0) * c),
               (A + 1.0) - (A - 1.0) * c - k } };
}

bool IirCoefficients::isValid() const noexcept
{
    // The emptiness and size checks come first, so a[0] exists whenever it is read.
    if (b.empty() || b.size() != a.size() || a[0] == 0.0)
        return false;

    for (std::size_t k = 0; k < b.size(); ++k)
        if (! std::isfinite (b[k]) || ! std::isfinite (a[k]))
            return false;

    return true;
}
} // namespace zarn::audio
