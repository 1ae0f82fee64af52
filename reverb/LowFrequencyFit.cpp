#include "LowFrequencyFit.h"

#include "dsp/RealFft.h"
#include "dsp/ScratchBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace zarn::audio
{
namespace
{
    using complexd = std::complex<double>;

    constexpr double pi = 3.14159265358979323846;

    /** sum_{i = 0}^{length - 1} e^{j x i}, the Dirichlet kernel in its stable form. */
    complexd dirichlet (double x, int length)
    {
        const double s = std::sin (0.5 * x);

        if (std::abs (s) < 1.0e-12)
            return { (double) length, 0.0 };

        return std::polar (std::sin (0.5 * x * length) / s, 0.5 * x * (length - 1));
    }

    /** The magnitude between bins, by linear interpolation (clamped to the last bin). */
    double magnitudeAt (const float* magnitude, int bins, double bin)
    {
        if (bin >= (double) (bins - 1))
            return (double) magnitude[bins - 1];

        const int k = (int) bin;
        const double t = bin - (double) k;
        return (1.0 - t) * (double) magnitude[k] + t * (double) magnitude[k + 1];
    }

    /** Two doubles side by side (the GCC and Clang vector extension): the
        factorisation's unit of arithmetic. */
    using pair = double __attribute__ ((vector_size (16)));

    pair loadPair (const double* p) noexcept
    {
        pair v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    /** sum_p a[p] b[p] over n terms, in four interleaved partial sums (which
        the vectoriser keeps in registers side by side). */
    double dot (const double* a, const double* b, int n) noexcept
    {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int p = 0;

        for (; p + 4 <= n; p += 4)
        {
            s0 += a[p] * b[p];
            s1 += a[p + 1] * b[p + 1];
            s2 += a[p + 2] * b[p + 2];
            s3 += a[p + 3] * b[p + 3];
        }

        for (; p < n; ++p)
            s0 += a[p] * b[p];

        return (s0 + s1) + (s2 + s3);
    }

    /** Cholesky factorisation in place of the m x m row-major matrix's lower
        triangle, L L^T; false when it is not positive definite. The strict
        upper triangle receives L^T, so that both triangular solves run along
        rows. */
    bool factorise (std::vector<double>& g, int m)
    {
        for (int j = 0; j < m; ++j)
        {
            double* rowJ = g.data() + (std::size_t) j * m;
            const double pivot = rowJ[j] - dot (rowJ, rowJ, j);

            if (! (pivot > 0.0))
                return false;

            rowJ[j] = std::sqrt (pivot);
            int i = j + 1;

            // Four rows at a time share the loads of row j.
            for (; i + 4 <= m; i += 4)
            {
                double* r0 = g.data() + (std::size_t) i * m;
                double* r1 = r0 + m;
                double* r2 = r1 + m;
                double* r3 = r2 + m;
                // Pairs of terms side by side (the vectoriser's unit), two
                // per row so that eight sums run at once.
                pair a0 {}, a1 {}, a2 {}, a3 {}, b0 {}, b1 {}, b2 {}, b3 {};
                int p = 0;

                for (; p + 4 <= j; p += 4)
                {
                    const pair v = loadPair (rowJ + p), w = loadPair (rowJ + p + 2);
                    a0 += loadPair (r0 + p) * v;
                    b0 += loadPair (r0 + p + 2) * w;
                    a1 += loadPair (r1 + p) * v;
                    b1 += loadPair (r1 + p + 2) * w;
                    a2 += loadPair (r2 + p) * v;
                    b2 += loadPair (r2 + p + 2) * w;
                    a3 += loadPair (r3 + p) * v;
                    b3 += loadPair (r3 + p + 2) * w;
                }

                if (p + 2 <= j)
                {
                    const pair v = loadPair (rowJ + p);
                    a0 += loadPair (r0 + p) * v;
                    a1 += loadPair (r1 + p) * v;
                    a2 += loadPair (r2 + p) * v;
                    a3 += loadPair (r3 + p) * v;
                    p += 2;
                }

                a0 += b0;
                a1 += b1;
                a2 += b2;
                a3 += b3;
                double s0 = a0[0] + a0[1], s1 = a1[0] + a1[1], s2 = a2[0] + a2[1], s3 = a3[0] + a3[1];

                if (p < j)
                {
                    const double v = rowJ[p];
                    s0 += r0[p] * v;
                    s1 += r1[p] * v;
                    s2 += r2[p] * v;
                    s3 += r3[p] * v;
                }

                r0[j] = (r0[j] - s0) / rowJ[j];
                r1[j] = (r1[j] - s1) / rowJ[j];
                r2[j] = (r2[j] - s2) / rowJ[j];
                r3[j] = (r3[j] - s3) / rowJ[j];
                rowJ[i] = r0[j];
                rowJ[i + 1] = r1[j];
                rowJ[i + 2] = r2[j];
                rowJ[i + 3] = r3[j];
            }

            for (; i < m; ++i)
            {
                double* rowI = g.data() + (std::size_t) i * m;
                rowI[j] = (rowI[j] - dot (rowI, rowJ, j)) / rowJ[j];
                rowJ[i] = rowI[j];
            }
        }

        return true;
    }

    /** Solves L L^T x = b in place with the factor of factorise(). */
    void solve (const std::vector<double>& factor, std::vector<double>& x)
    {
        const int m = (int) x.size();

        for (int i = 0; i < m; ++i)
        {
            const double* row = factor.data() + (std::size_t) i * m;
            x[(std::size_t) i] = (x[(std::size_t) i] - dot (row, x.data(), i)) / row[i];
        }

        for (int i = m - 1; i >= 0; --i)
        {
            const double* row = factor.data() + (std::size_t) i * m;
            x[(std::size_t) i] = (x[(std::size_t) i] - dot (row + i + 1, x.data() + i + 1, m - i - 1)) / row[i];
        }
    }
} // namespace

namespace
{
    /** The first of the transformLength / 2 + 1 bins from DC whose magnitude
        reaches `level`; the bin at half the sample rate when none before it does. */
    int firstBinReaching (const float* magnitude, int transformLength, double level)
    {
        const int bins = transformLength / 2 + 1;
        int k = 0;
        while (k < bins - 1 && (double) magnitude[k] < level)
            ++k;

        return k;
    }
} // namespace

int LowFrequencyFit::getStopBandBins (const float* magnitude, int transformLength)
{
    if (magnitude == nullptr || transformLength < 4)
        return 0;

    return firstBinReaching (magnitude, transformLength, errorLevel);
}

double LowFrequencyFit::getPassBandStart (const float* magnitude, int transformLength)
{
    if (magnitude == nullptr || transformLength < 4)
        return 0.0;

    const int k = firstBinReaching (magnitude, transformLength, passLevel);

    if (k == 0 || (double) magnitude[k] < passLevel)
        return (double) k;

    // Between bins k - 1 and k, by linear interpolation.
    const double below = magnitude[k - 1], above = magnitude[k];
    return (double) (k - 1) + (passLevel - below) / (above - below);
}

LowFrequencyFit::Regime LowFrequencyFit::chooseRegime (const float* magnitude, int transformLength, int filterLength)
{
    const int stop = getStopBandBins (magnitude, transformLength);

    if (filterLength < 1 || stop == 0)
        return {};

    // In filter resolutions of transformLength / filterLength bins.
    const double resolution = (double) transformLength / (double) filterLength;
    const int lowestLimit = std::max (minLowestBins, (int) std::lround (lowestResolutions * resolution));

    Regime regime;
    regime.minimumPhase = stop >= stopBandResolutions * resolution
                          && getPassBandStart (magnitude, transformLength) >= passBandResolutions * resolution;
    regime.zeroPhaseEdgeTaps = stop > lowestLimit;
    return regime;
}

LowFrequencyFit::LowFrequencyFit (const float* magnitude, int transformLength, int filterLength, int edgeTaps, bool causal)
    : n (transformLength), length (filterLength)
{
    if (magnitude == nullptr || n < 4 || length < 1 || length >= n)
        return;

    numBins = getStopBandBins (magnitude, n);

    if (numBins == 0)
        return;

    edges = chooseRegime (magnitude, n, length).edgeTaps (causal);

    if (! (edges ? prepareEdges (magnitude, edgeTaps, causal) : prepareLowestBins (magnitude)))
        numBins = 0;
}

//==============================================================================
// The taps' correction of a wide stop band.

bool LowFrequencyFit::prepareEdges (const float* magnitude, int edgeTaps, bool causal)
{
    // More taps at the end that holds most of what the cut dropped: the
    // start of a zero-phase response; the end of a causal one, where the
    // ringing past the last tap lasts the same time at every rate.
    const int taps = std::clamp (edgeTaps, 0, length / 8);

    if (causal)
    {
        head = std::min (taps, maxEdgeTaps) / 4;
        tail = std::min ({ 3 * taps, 4 * maxEdgeTaps, length / 4 });
    }
    else
    {
        tail = std::min (taps, maxEdgeTaps);
        head = std::min (4 * tail, length / 4);
    }

    const int m = head + tail;

    if (m == 0)
        return false;

    // The allowed error per bin (see the header), its weight 1 / allowed^2
    // counted twice for the bins with a mirror above half the sample rate.
    // Half the filter's resolution, in bins: the magnitude that far above a
    // bin is what a filter of this length can follow there.
    const int bins = n / 2 + 1;
    const double halfResolution = 0.5 * (double) n / (double) length;
    const double passWeight = 1.0 / (passAccuracy * passAccuracy);

    auto allowed = [&] (int k) {
        if (k == 0)
            return deepMargin * depthLimit;

        const double ahead = magnitudeAt (magnitude, bins, k + halfResolution);

        if ((double) k <= 2.0 * halfResolution)
            return deepMargin * std::max (ahead, depthLimit);

        const double rule = std::min (std::sqrt (2.0) * ahead, relativeLevel * (double) magnitude[k]);
        return stopMargin * std::max (rule, bandLevel);
    };

    auto twice = [bins] (int k) { return k == 0 || k == bins - 1 ? 1.0 : 2.0; };

    // The weights' excess over the passband's, on every bin; the passband's
    // share of the normal equations is then n passWeight times the identity
    // (Parseval). The stop band's bins by their rule, the rest in a plain
    // loop (it vectorises).
    std::vector<double> excess ((std::size_t) bins);
    for (int k = 0; k < numBins; ++k)
    {
        const double a = allowed (k);
        excess[(std::size_t) k] = twice (k) * (1.0 / (a * a) - passWeight);
    }

    for (int k = numBins; k < bins; ++k)
    {
        const double a = passAccuracy * std::max ((double) magnitude[k], bandLevel);
        excess[(std::size_t) k] = 2.0 * (1.0 / (a * a) - passWeight);
    }

    excess[(std::size_t) bins - 1] *= 0.5; // no mirror
    edgeWeights.resize ((std::size_t) numBins);
    for (int k = 0; k < numBins; ++k)
        edgeWeights[(std::size_t) k] = excess[(std::size_t) k] + twice (k) * passWeight;

    // The normal equations: entry (p, q) is n passWeight [p = q] plus
    // sum_k excess_k cos (2 pi k (p - q) / n), a kernel of the distance
    // between the taps. The bins within a resolution of DC, whose weights
    // reach 1 / (deepMargin depthLimit)^2, in double precision (each run of
    // distances by rotation from its first); the rest, whose weights single
    // precision holds, by one transform.
    const double theta = 2.0 * pi / n;
    std::vector<double> kernel ((std::size_t) length, 0.0);
    const int nearest = std::max (head, tail);
    const int farthest = std::max (nearest, length - head - tail + 1);
    const std::pair<int, int> runs[] = { { 0, nearest }, { farthest, length } };
    deepBins = std::min (numBins, (int) (2.0 * halfResolution) + 1);

    for (int k = 0; k < deepBins; ++k)
    {
        const complexd rotation = std::polar (1.0, theta * (double) k);

        for (const auto& [from, to] : runs)
        {
            complexd turn = std::polar (excess[(std::size_t) k], theta * (double) k * (double) from);
            for (int d = from; d < to; ++d)
            {
                kernel[(std::size_t) d] += turn.real();
                turn *= rotation;
            }
        }
    }

    if (std::any_of (excess.begin() + deepBins, excess.end(), [] (double e) { return e != 0.0; }))
    {
        vec::ScratchBuffer<complex32> spectrum (bins);
        vec::ScratchBuffer<float> time (n);

        for (int k = 0; k < deepBins; ++k)
            spectrum.data[k] = {};

        for (int k = deepBins; k < bins; ++k)
            spectrum.data[k] = { (float) (0.5 * excess[(std::size_t) k]), 0.0f };

        spectrum.data[bins - 1].re *= 2.0f; // no mirror

        vec::RealFft::get (n).inverseDestroyingInput (spectrum.data, time.data);

        for (const auto& [from, to] : runs)
            for (int d = from; d < to; ++d)
                kernel[(std::size_t) d] += (double) time.data[d];
    }

    auto position = [this] (int u) { return u < head ? u : length - head - tail + u; };
    std::vector<double> g ((std::size_t) m * (std::size_t) m, 0.0);

    for (int u = 0; u < m; ++u)
        for (int v = 0; v <= u; ++v)
            g[(std::size_t) u * m + v] = kernel[(std::size_t) std::abs (position (u) - position (v))]
                                         + (u == v ? passWeight * n : 0.0);

    // Solved in unknowns scaled to a unit diagonal (the weights span many
    // orders of magnitude).
    edgeScales.resize ((std::size_t) m);
    for (int u = 0; u < m; ++u)
        edgeScales[(std::size_t) u] = 1.0 / std::sqrt (g[(std::size_t) u * m + u]);

    for (int u = 0; u < m; ++u)
        for (int v = 0; v <= u; ++v)
            g[(std::size_t) u * m + v] *= edgeScales[(std::size_t) u] * edgeScales[(std::size_t) v];

    if (! factorise (g, m))
        return false;

    edgeFactor = std::move (g);
    return true;
}

void LowFrequencyFit::applyEdges (const std::vector<complexd>& remainder, float* taps) const
{
    const int m = head + tail;

    // The right-hand side sum_k weight_k Re (e^{j theta k p} r_k) over the
    // stop band's bins (the correction's target is 0 above them), directly
    // for a few bins; for many, the bins beyond the deep ones by one
    // transform (as for the system's kernel).
    std::vector<double> x ((std::size_t) m, 0.0);
    const int direct = (double) (numBins - deepBins) * m <= 2.0 * n ? numBins : deepBins;

    if (direct < numBins)
    {
        vec::ScratchBuffer<complex32> spectrum (n / 2 + 1);
        vec::ScratchBuffer<float> time (n);
        vec::zero (spectrum.data, n / 2 + 1);

        for (int k = direct; k < numBins; ++k)
        {
            const complexd z = edgeWeights[(std::size_t) k] * remainder[(std::size_t) k];
            spectrum.data[k] = { (float) z.real(), (float) z.imag() };
        }

        // The inverse transform doubles each bin (its mirror above half the sample rate).
        vec::RealFft::get (n).inverseDestroyingInput (spectrum.data, time.data);

        for (int u = 0; u < head; ++u)
            x[(std::size_t) u] = 0.5 * (double) time.data[u];

        for (int u = 0; u < tail; ++u)
            x[(std::size_t) (head + u)] = 0.5 * (double) time.data[length - tail + u];
    }

    for (int k = 0; k < direct; ++k)
    {
        const double theta = 2.0 * pi * k / n;
        const complexd rotation = std::polar (1.0, theta);
        const complexd z = edgeWeights[(std::size_t) k] * remainder[(std::size_t) k];

        complexd turn = z;
        for (int u = 0; u < head; ++u)
        {
            x[(std::size_t) u] += turn.real();
            turn *= rotation;
        }

        turn = z * std::polar (1.0, theta * (double) (length - tail));
        for (int u = head; u < m; ++u)
        {
            x[(std::size_t) u] += turn.real();
            turn *= rotation;
        }
    }

    for (int u = 0; u < m; ++u)
        x[(std::size_t) u] *= edgeScales[(std::size_t) u];

    solve (edgeFactor, x);

    for (int u = 0; u < m; ++u)
        x[(std::size_t) u] *= edgeScales[(std::size_t) u];

    for (int u = 0; u < head; ++u)
        taps[u] += (float) x[(std::size_t) u];

    for (int u = 0; u < tail; ++u)
        taps[length - tail + u] += (float) x[(std::size_t) (head + u)];
}

//==============================================================================
// The lowest bins' tapered sinusoids.

bool LowFrequencyFit::prepareLowestBins (const float* magnitude)
{
    const int k = numBins;
    const int numRows = 2 * k - 1;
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
    // imaginary part for even q > 0. Solved in the kernel form: with R the
    // rows over the taps, D the taper and Lambda the bins' weights, the
    // correction is D R^T (R D R^T + n Lambda^-1)^-1 r for the remainder's
    // spectrum r.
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

    if (! factorise (g, numRows))
        return false;

    lowestFactor = std::move (g);
    return true;
}

void LowFrequencyFit::applyLowestBins (const std::vector<complexd>& remainder, float* taps) const
{
    std::vector<double> x ((std::size_t) (2 * numBins - 1));
    x[0] = remainder[0].real();
    for (int k = 1; k < numBins; ++k)
    {
        x[(std::size_t) (2 * k - 1)] = remainder[(std::size_t) k].real();
        x[(std::size_t) (2 * k)] = remainder[(std::size_t) k].imag();
    }

    solve (lowestFactor, x);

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

//==============================================================================

void LowFrequencyFit::apply (const float* response, int responseLength, int offset, float scale, float* taps) const
{
    if (numBins == 0 || offset < 0 || responseLength > n || offset + length > responseLength)
        return;

    // The spectrum of what the cut dropped (the response before `offset` and
    // after the kept taps), with the time origin at the first kept sample:
    // what the correction restores, on the stop band's bins.
    const int dropped = responseLength - length;
    std::vector<complexd> remainder ((std::size_t) numBins);

    // The lowest bins' fit follows the magnitude to -120 dB from sums in
    // double precision over a few bins; the end taps' correction, fitted to
    // no such depth beyond its deep bins, takes the transform's spectrum as
    // soon as that is cheaper.
    if ((double) numBins * dropped <= (edges ? 0.25 : 4.0) * n)
    {
        // A few bins: summed directly in double precision.
        for (int k = 0; k < numBins; ++k)
        {
            const double theta = -2.0 * pi * k / n;
            const complexd rotation = std::polar (1.0, theta);
            complexd sum = 0.0;

            auto accumulate = [&] (int from, int to) {
                complexd turn = std::polar (1.0, theta * (from - offset));

                for (int j = from; j < to; ++j)
                {
                    sum += (double) response[j] * turn;
                    turn *= rotation;
                }
            };

            accumulate (0, offset);
            accumulate (offset + length, responseLength);
            remainder[(std::size_t) k] = (double) scale * sum;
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

        for (int k = 0; k < numBins; ++k)
            remainder[(std::size_t) k] = (double) scale * complexd (spectrum.data[k].re, spectrum.data[k].im);
    }

    if (edges)
        applyEdges (remainder, taps);
    else
        applyLowestBins (remainder, taps);
}
} // namespace zarn::audio
