#include "LowFrequencyFit.h"

#include "dsp/RealFft.h"
#include "dsp/ScratchBuffer.h"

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
    cosine.resize ((std::size_t) length);
    sine.resize ((std::size_t) length);

    // By rotation, with the angles recomputed every 1024 taps.
    const double step = 2.0 * pi / n;
    const double stepCos = std::cos (step), stepSin = std::sin (step);
    const double betaCos = std::cos (beta), betaSin = std::sin (beta);
    double c = 1.0, s = 0.0, tc = 1.0, ts = 0.0;

    for (int i = 0; i < length; ++i)
    {
        if ((i & 1023) == 0)
        {
            c = std::cos (step * i);
            s = std::sin (step * i);
            tc = std::cos (beta * (i + 0.5));
            ts = std::sin (beta * (i + 0.5));
        }

        taper[(std::size_t) i] = (float) ts;
        cosine[(std::size_t) i] = c;
        sine[(std::size_t) i] = s;

        const double nextC = c * stepCos - s * stepSin;
        s = c * stepSin + s * stepCos;
        c = nextC;
        const double nextTc = tc * betaCos - ts * betaSin;
        ts = tc * betaSin + ts * betaCos;
        tc = nextTc;
    }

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
            return;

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

void LowFrequencyFit::apply (const float* response, int responseLength, int offset, float scale, float* taps) const
{
    if (numBins == 0 || offset < 0 || responseLength > n || offset + length > responseLength)
        return;

    // The spectrum of what the cut dropped (the response before `offset` and
    // after the kept taps), on the corrected bins, with the time origin at the
    // first kept sample.
    const int dropped = responseLength - length;
    std::vector<double> x ((std::size_t) (2 * numBins - 1));

    if ((double) numBins * dropped <= 4.0 * n)
    {
        // A few bins: summed directly in double precision.
        for (int k = 0; k < numBins; ++k)
        {
            const double theta = -2.0 * 3.14159265358979323846 * k / n;
            const double rotationRe = std::cos (theta), rotationIm = std::sin (theta);
            double sumRe = 0.0, sumIm = 0.0;

            auto accumulate = [&] (int from, int to) {
                double re = std::cos (theta * (from - offset)), im = std::sin (theta * (from - offset));

                for (int j = from; j < to; ++j)
                {
                    sumRe += (double) response[j] * re;
                    sumIm += (double) response[j] * im;
                    const double next = re * rotationRe - im * rotationIm;
                    im = re * rotationIm + im * rotationRe;
                    re = next;
                }
            };

            accumulate (0, offset);
            accumulate (offset + length, responseLength);

            if (k == 0)
                x[0] = (double) scale * sumRe;
            else
            {
                x[(std::size_t) (2 * k - 1)] = (double) scale * sumRe;
                x[(std::size_t) (2 * k)] = (double) scale * sumIm;
            }
        }
    }
    else
    {
        // Many bins: one transform of the dropped samples, rotated to the origin.
        vec::ScratchBuffer<float> time (n);
        vec::ScratchBuffer<complex32> spectrum (n / 2 + 1);
        vec::zero (time.data, n);
        vec::copy (response + offset + length, time.data + length, responseLength - offset - length);
        vec::copy (response, time.data + n - offset, offset);
        vec::RealFft::get (n).forward (time.data, spectrum.data);

        x[0] = (double) scale * spectrum.data[0].re;
        for (int k = 1; k < numBins; ++k)
        {
            x[(std::size_t) (2 * k - 1)] = (double) scale * spectrum.data[k].re;
            x[(std::size_t) (2 * k)] = (double) scale * spectrum.data[k].im;
        }
    }

    solve (x);

    // The correction: the bins' sinusoids with the solved weights, under the
    // taper, summed in double precision (the weights of neighbouring bins
    // largely cancel; a single-precision transform would lose the depth), by
    // Clenshaw's recurrence for sum_k (x_re,k cos k phi - x_im,k sin k phi),
    // run for all taps at once.
    std::vector<double> b1 ((std::size_t) length, 0.0), b2 ((std::size_t) length, 0.0);
    std::vector<double> d1 ((std::size_t) length, 0.0), d2 ((std::size_t) length, 0.0);
    const double* c = cosine.data();

    for (int k = numBins - 1; k >= 1; --k)
    {
        const double re = x[(std::size_t) (2 * k - 1)], im = x[(std::size_t) (2 * k)];

        for (int i = 0; i < length; ++i)
        {
            const double b = re + 2.0 * c[i] * b1[(std::size_t) i] - b2[(std::size_t) i];
            b2[(std::size_t) i] = b1[(std::size_t) i];
            b1[(std::size_t) i] = b;
            const double d = im + 2.0 * c[i] * d1[(std::size_t) i] - d2[(std::size_t) i];
            d2[(std::size_t) i] = d1[(std::size_t) i];
            d1[(std::size_t) i] = d;
        }
    }

    // sum_{k >= 1} a_k cos k phi = b1 cos phi - b2, sum_{k >= 1} b_k sin k phi = d1 sin phi.
    for (int i = 0; i < length; ++i)
    {
        const double value = x[0] + b1[(std::size_t) i] * c[i] - b2[(std::size_t) i] - d1[(std::size_t) i] * sine[(std::size_t) i];
        taps[i] += (float) ((double) taper[(std::size_t) i] * value);
    }
}
} // namespace zarn::audio
