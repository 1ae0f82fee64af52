/*
 * Evaluates the equaliser's magnitude curves point by point. Low and high passes share one
 * Butterworth formula through the ratio r, which is f / cutOff for a low pass and cutOff / f for a
 * high pass. A shelf scales a pass curve by (linear gain - 1) and adds 1, with the pass's corner
 * term recomputed from the shelf's size. Band-stop and peak run a distance from the centre,
 * measured with a Q taken from the bandwidth, through the same square-root shape. The Signal32
 * overloads pack their arguments into a float array and hand a captureless lambda to a helper that
 * allocates a one-channel result and calls the pointer form.
 */
#include "Butterworth.h"

#include "MathEx.h"

#include <cmath>

namespace zarn::audio
{
namespace
{
// |H| = 1 / sqrt (1 + q^n + k q^(n/2)) with q = r^2: the Butterworth magnitude of
// order n, whose corner value k shifts (k = 0 for a plain -3 dB corner).
inline float butterworthMagnitude (float q, double k, double order) noexcept
{
    // The powers are taken in double, so q^order stays finite over a wider range of ratios than
    // float allows.
    const double qd = q;
    double y = std::pow (qd, order) + 1.0;

    // k = 0 drops the term outright, so an infinite q gives 0 rather than NaN.
    if (k != 0.0)
        y += std::pow (qd, 0.5 * order) * k;

    return (float) (1.0 / std::sqrt (y));
}

inline double cornerTerm (float cornerGain) noexcept
{
    // At f = cutOff q is 1, so y = 2 + k = 2 / g and |H| = sqrt (g / 2); a cornerGain of 0 gives g
    // = 1, k = 0 and 1 / sqrt 2.
    const float g = MathEx::fromDecibel (cornerGain + cornerGain);
    return (double) (2.0f / g - 2.0f);
}

enum class Pass { low, high };

void evaluatePass (Pass pass, const float* f, int n, float* out, float cutOff, float order, float cornerGain) noexcept
{
    const double k = cornerTerm (cornerGain);
    const double o = order;

    for (int i = 0; i < n; ++i)
    {
        // The test f > 0 fails for 0, for negatives and for NaN, so these get exactly 0 without
        // the division by f.
        if (pass == Pass::high && ! (f[i] > 0.0f))
        {
            out[i] = 0.0f;
            continue;
        }

        // Example with cutOff 100, order 4 and f 50: the low pass has r = 0.5, q = 0.25, y =
        // 1.0039 and a magnitude of 0.998; the high pass has r = 2, q = 4, y = 257 and a magnitude
        // of 0.0624, about -24 dB.
        const float r = pass == Pass::low ? f[i] / cutOff : cutOff / f[i];
        out[i] = butterworthMagnitude (r * r, k, o);
    }
}

void evaluateShelf (Pass pass, const float* f, int n, float* out, float gain, float cutOff, float order, float cornerGain) noexcept
{
    const float size = std::fabs (gain);
    // The shelf's value is 1 + am1 * pass, so am1 is the full boost above unity, reached where the
    // pass is 1.
    const float am1 = MathEx::fromDecibel (size) - 1.0f;

    // 0 dB (or a gain too small to move the linear value): exactly unity.
    if (am1 == 0.0f)
    {
        for (int i = 0; i < n; ++i)
            out[i] = 1.0f;

        return;
    }

    // The ratio (fromDecibel (size + cornerGain) - 1) / am1 becomes the pass's corner gain in dB;
    // with a cornerGain of 0 it is am1 / am1 = 1, so the pass keeps its plain corner.
    float corner = MathEx::toDecibel ((MathEx::fromDecibel (size + cornerGain) - 1.0f) / am1);

    // y equals (q^(n/2) - 1)^2 + (k + 2) q^(n/2), and a large corner gain drives k toward -2, so y
    // nearly vanishes at the corner; the cap bounds that peak.
    if (corner > 48.0f)
        corner = 48.0f;

    evaluatePass (pass, f, n, out, cutOff, order, corner);

    // A cut is the reciprocal of the boost of the same size.
    if (gain > 0.0f)
        for (int i = 0; i < n; ++i)
            out[i] = 1.0f + am1 * out[i];
    else
        for (int i = 0; i < n; ++i)
            out[i] = 1.0f / (1.0f + am1 * out[i]);
}

// The band-stop and peak shape's distance from the centre: |fc^2 - f^2| Q / (f fc).
inline float bandDistance (float f, float centre, float q) noexcept
{
    // At f = centre t is 0, so a band-stop gives 0 and a peak gives its full gain; at f = 0 t is
    // infinite, so both give 1.
    return std::fabs (centre * centre - f * f) * q / (f * centre);
}

inline float bandQ (float bandwidth) noexcept
{
    // Example: one octave gives w = 2 and Q = 1.414.
    const float w = std::pow (2.0f, bandwidth);
    return std::sqrt (w) / (w - 1.0f);
}

Signal32 evaluated (const std::vector<float>& frequencies, void (*fill) (const float*, int, float*, const float*), const float* args)
{
    const int n = (int) frequencies.size();
    Signal32 result (1, n);

    // An empty frequency list yields a one-channel signal of length 0 without calling fill.
    if (n > 0)
        fill (frequencies.data(), n, result.getChannelData (0), args);

    return result;
}
} // namespace

void Butterworth::evaluateLowPassFilter (const float* f, int n, float* out, float cutOff, float order, float cornerGain) noexcept
{
    evaluatePass (Pass::low, f, n, out, cutOff, order, cornerGain);
}

void Butterworth::evaluateHighPassFilter (const float* f, int n, float* out, float cutOff, float order, float cornerGain) noexcept
{
    evaluatePass (Pass::high, f, n, out, cutOff, order, cornerGain);
}

void Butterworth::evaluateLowShelfFilter (const float* f, int n, float* out, float gain, float cutOff, float order, float cornerGain) noexcept
{
    evaluateShelf (Pass::low, f, n, out, gain, cutOff, order, cornerGain);
}

void Butterworth::evaluateHighShelfFilter (const float* f, int n, float* out, float gain, float cutOff, float order, float cornerGain) noexcept
{
    evaluateShelf (Pass::high, f, n, out, gain, cutOff, order, cornerGain);
}

void Butterworth::evaluateBandStopFilter (const float* f, int n, float* out, float centre, float bandwidth, float order) noexcept
{
    const float q = bandQ (bandwidth);

    for (int i = 0; i < n; ++i)
    {
        const float t = bandDistance (f[i], centre, q);
        // This is one minus a low-pass-like curve of t: 0 at the centre, rising toward 1 away from
        // it.
        out[i] = 1.0f - 1.0f / std::sqrt (std::pow (t, order) + 1.0f);
    }
}

void Butterworth::evaluatePeakFilter (const float* f, int n, float* out, float gain, float centre, float bandwidth, float order) noexcept
{
    const float q = bandQ (bandwidth);
    const float am1 = MathEx::fromDecibel (std::fabs (gain)) - 1.0f;

    for (int i = 0; i < n; ++i)
    {
        const float t = bandDistance (f[i], centre, q);
        const float d = std::sqrt (std::pow (t, order) + 1.0f);
        // At the centre d = 1, so the boost is 1 + am1; a negative gain takes the reciprocal, as
        // the shelves do.
        const float boost = 1.0f + am1 / d;
        out[i] = gain > 0.0f ? boost : 1.0f / boost;
    }
}

Signal32 Butterworth::evaluateLowPassFilter (const std::vector<float>& f, float cutOff, float order, float cornerGain)
{
    const float args[] = { cutOff, order, cornerGain };
    // A captureless lambda converts to the plain function pointer that evaluated takes; args keeps
    // the parameter order of the pointer form.
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluateLowPassFilter (x, n, y, a[0], a[1], a[2]); }, args);
}

Signal32 Butterworth::evaluateHighPassFilter (const std::vector<float>& f, float cutOff, float order, float cornerGain)
{
    const float args[] = { cutOff, order, cornerGain };
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluateHighPassFilter (x, n, y, a[0], a[1], a[2]); }, args);
}

Signal32 Butterworth::evaluateLowShelfFilter (const std::vector<float>& f, float gain, float cutOff, float order, float cornerGain)
{
    const float args[] = { gain, cutOff, order, cornerGain };
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluateLowShelfFilter (x, n, y, a[0], a[1], a[2], a[3]); }, args);
}

Signal32 Butterworth::evaluateHighShelfFilter (const std::vector<float>& f, float gain, float cutOff, float order, float cornerGain)
{
    const float args[] = { gain, cutOff, order, cornerGain };
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluateHighShelfFilter (x, n, y, a[0], a[1], a[2], a[3]); }, args);
}

Signal32 Butterworth::evaluateBandStopFilter (const std::vector<float>& f, float centre, float bandwidth, float order)
{
    const float args[] = { centre, bandwidth, order };
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluateBandStopFilter (x, n, y, a[0], a[1], a[2]); }, args);
}

Signal32 Butterworth::evaluatePeakFilter (const std::vector<float>& f, float gain, float centre, float bandwidth, float order)
{
    const float args[] = { gain, centre, bandwidth, order };
    return evaluated (f, [] (const float* x, int n, float* y, const float* a) { evaluatePeakFilter (x, n, y, a[0], a[1], a[2], a[3]); }, args);
}
} // namespace zarn::audio
