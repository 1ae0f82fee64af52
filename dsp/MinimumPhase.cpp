#include "MinimumPhase.h"

#include "RealFft.h"

#include <algorithm>
#include <cmath>

namespace zarn::audio
{
void minimumPhase (const float* magnitude, int n, float* phase, complex32* spectrum, float* cepstrum)
{
    // The logarithm on the fine grid of 2 n points, scaled for the exact inverse.
    const int fine = 2 * n;
    const float scale = 1.0f / (float) fine;
    float previous = std::log (std::max (magnitude[0], 1.0e-9f)) * scale;
    spectrum[0] = { previous, 0.0f };

    for (int k = 1; k <= n / 2; ++k)
    {
        const float logarithm = std::log (std::max (magnitude[k], 1.0e-9f)) * scale;
        spectrum[2 * k - 1] = { 0.5f * (previous + logarithm), 0.0f };
        spectrum[2 * k] = { logarithm, 0.0f };
        previous = logarithm;
    }

    vec::RealFft::get (fine).inverseDestroyingInput (spectrum, cepstrum);

    // The folded cepstrum (c[0], 2 c[1] ... 2 c[n - 1], c[n], then zeros) is
    // wanted on the even bins of its transform only: those are the n-point
    // transform of its two halves added, c[0] + c[n] first.
    cepstrum[0] += cepstrum[n];
    for (int i = 1; i < n; ++i)
        cepstrum[i] *= 2.0f;

    vec::RealFft::get (n).forward (cepstrum, spectrum);

    for (int k = 0; k <= n / 2; ++k)
        phase[k] = spectrum[k].im;
}
} // namespace zarn::audio
