#include "LowFrequencyFit.h"

#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace zarn::audio
{
namespace
{
    using complexd = std::complex<double>;

    /** sum_{i = 0}^{length - 1} e^{j x i}, the Dirichlet kernel in its stable form. */
    complexd dirichlet (double x, int length)
    {
        const double s = std::sin (0.5 * x);

        if (std::abs (s) < 1.0e-12)
            return { (double) length, 0.0 };

        return std::polar (std::sin (0.5 * x * length) / s, 0.5 * x * (length - 1));
    }
} // namespace

LowFrequencyFit::LowFrequencyFit (const float* magnitude, int transformLength, int filterLength)
    : n (transformLength), length (filterLength)
{
    if (magnitude == nullptr || n < 4 || length < 1 || length >= n)
        return;

    // The run of bins from DC below the error level; the bin at half the
    // sample rate is never part of it.
    const int bins = n / 2 + 1;
    int k = 0;
    while (k < std::min (maxBins, bins - 1) && (double) magnitude[k] < errorLevel)
        ++k;

    if (k == 0)
        return;

    const int numRows = 2 * k - 1;
    const double pi = 3.14159265358979323846;
    const double beta = pi / length;

    taper.resize ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        taper[(std::size_t) i] = (float) std::sin (beta * (i + 0.5));

    // W(m) = sum_i taper_i e^{-j 2 pi m i / n} for m = 0 ... 2k - 2, in closed
    // form: the half sine is two complex exponentials.
    std::vector<complexd> w ((std::size_t) (2 * k - 1));
    const complexd halfStep = std::polar (1.0, 0.5 * beta);
    for (int m = 0; m < 2 * k - 1; ++m)
    {
        const double theta = 2.0 * pi * m / n;
        w[(std::size_t) m] = (halfStep * dirichlet (beta - theta, length)
                              - std::conj (halfStep) * dirichlet (-beta - theta, length))
                             / complexd (0.0, 2.0);
    }

    auto transform = [&w] (int m) { return m >= 0 ? w[(std::size_t) m] : std::conj (w[(std::size_t) -m]); };

    // Row q: bin (q + 1) / 2, its real part for odd q and for q = 0, its
    // imaginary part for even q > 0.
    auto binOf = [] (int q) { return (q + 1) / 2; };
    auto isImaginary = [] (int q) { return q > 0 && q % 2 == 0; };

    std::vector<double> g ((std::size_t) numRows * (std::size_t) numRows);

    for (int a = 0; a < numRows; ++a)
    {
        for (int b = 0; b <= a; ++b)
        {
            const complexd sum = transform (binOf (a) + binOf (b));
            const complexd difference = transform (binOf (a) - binOf (b));
            double value;

            if (! isImaginary (a) && ! isImaginary (b))
                value = 0.5 * (sum.real() + difference.real());
            else if (isImaginary (a) && isImaginary (b))
                value = 0.5 * (difference.real() - sum.real());
            else if (! isImaginary (a))
                value = 0.5 * (sum.imag() - difference.imag());
            else
                value = 0.5 * (sum.imag() + difference.imag());

            g[(std::size_t) a * numRows + b] = value;
        }

        // The bin's weight: 1 + d in the least-squares sum over all bins (d for
        // this bin and its mirror above half the sample rate, once for DC).
        const int bin = binOf (a);
        const double m = std::max ((double) magnitude[bin], depthLimit);
        const double d = std::max ((errorLevel / m) * (errorLevel / m) - 1.0, 1.0e-12);
        g[(std::size_t) a * numRows + a] += (double) n / ((bin == 0 ? 1.0 : 2.0) * d);
    }

    // Cholesky factorisation in place (lower triangle).
    for (int j = 0; j < numRows; ++j)
    {
        double* rowJ = g.data() + (std::size_t) j * numRows;
        double pivot = rowJ[j];
        for (int p = 0; p < j; ++p)
            pivot -= rowJ[p] * rowJ[p];

        if (! (pivot > 0.0))
        {
            taper.clear();
            return;
        }

        rowJ[j] = std::sqrt (pivot);

        for (int i = j + 1; i < numRows; ++i)
        {
            double* rowI = g.data() + (std::size_t) i * numRows;
            double value = rowI[j];
            for (int p = 0; p < j; ++p)
                value -= rowI[p] * rowJ[p];
            rowI[j] = value / rowJ[j];
        }
    }

    factor = std::move (g);
    numBins = k;
}

void LowFrequencyFit::solve (std::vector<double>& x) const
{
    const int numRows = 2 * numBins - 1;

    for (int i = 0; i < numRows; ++i)
    {
        const double* row = factor.data() + (std::size_t) i * numRows;
        double value = x[(std::size_t) i];
        for (int p = 0; p < i; ++p)
            value -= row[p] * x[(std::size_t) p];
        x[(std::size_t) i] = value / row[i];
    }

    for (int i = numRows - 1; i >= 0; --i)
    {
        double value = x[(std::size_t) i];
        for (int p = i + 1; p < numRows; ++p)
            value -= factor[(std::size_t) p * numRows + i] * x[(std::size_t) p];
        x[(std::size_t) i] = value / factor[(std::size_t) i * numRows + i];
    }
}

void LowFrequencyFit::apply (const float* response, int offset, float scale, float* taps, float* time,
                             complex32* spectrum) const
{
    if (numBins == 0 || offset < 0 || offset >= n)
        return;

    const auto& fft = vec::RealFft::get (n);

    // The spectrum of what the cut dropped, on the corrected bins, with the
    // time origin at the first kept sample.
    vec::zero (time, length);
    const int tail = std::min (n - length, n - offset - length);

    if (tail > 0)
    {
        vec::copy (response + offset + length, time + length, tail);
        vec::copy (response, time + length + tail, n - length - tail);
    }
    else
    {
        vec::copy (response + (offset + length - n), time + length, n - length);
    }

    fft.forward (time, spectrum);

    std::vector<double> x ((std::size_t) (2 * numBins - 1));
    x[0] = (double) scale * spectrum[0].re;
    for (int k = 1; k < numBins; ++k)
    {
        x[(std::size_t) (2 * k - 1)] = (double) scale * spectrum[k].re;
        x[(std::size_t) (2 * k)] = (double) scale * spectrum[k].im;
    }

    solve (x);

    // The correction: the bins' sinusoids with the solved weights, under the
    // taper, summed in double precision (the weights of neighbouring bins
    // largely cancel; a single-precision transform would lose the depth).
    const double step = 2.0 * 3.14159265358979323846 / n;

    for (int i = 0; i < length; ++i)
    {
        // Clenshaw's recurrence for sum_k (x_re,k cos k phi - x_im,k sin k phi).
        const double phi = step * i;
        const double c1 = std::cos (phi), twoC1 = 2.0 * c1, s1 = std::sin (phi);
        double b1 = 0.0, b2 = 0.0, d1 = 0.0, d2 = 0.0;

        for (int k = numBins - 1; k >= 1; --k)
        {
            const double b0 = x[(std::size_t) (2 * k - 1)] + twoC1 * b1 - b2;
            b2 = b1;
            b1 = b0;
            const double d0 = x[(std::size_t) (2 * k)] + twoC1 * d1 - d2;
            d2 = d1;
            d1 = d0;
        }

        // sum_{k>=1} a_k cos k phi = b1 cos phi - b2, sum_{k>=1} b_k sin k phi = d1 sin phi.
        const double value = x[0] + (b1 * c1 - b2) - d1 * s1;
        taps[i] += (float) ((double) taper[(std::size_t) i] * value);
    }
}
} // namespace zarn::audio
