/*
 * Converts between gain and decibels, rounds integers to powers of two and relates a loop's
 * per-pass gain to its 60 dB decay time, computing in double and returning float.
 */
#include "MathEx.h"

#include <cmath>
#include <cstdlib>

namespace zarn::MathEx
{
float toDecibel (float x)
{
    return (float) (20.0 * std::log10 ((double) x));
}

float fromDecibel (float d)
{
    const float exponent = d / 20.0f;
    return (float) std::pow (10.0, (double) exponent);
}

int findNearestPowerOfTwo (int n)
{
    int p = 1;

    while (p < n)
        p *= 2;

    const int h = p / 2;
    // The strict test sends a tie to the smaller power: n = 3 gives p = 4, h = 2 and returns 2;
    // for n <= 0, p stays 1, h is 0, and 0 is returned.
    return std::abs (p - n) < std::abs (h - n) ? p : h;
}

int findLargerPowerOfTwo (int n)
{
    int p = 1;

    while (p < n)
        p *= 2;

    return p;
}

int log2 (int n)
{
    if (n <= 0)
        return 0;

    int r = -1;

    do
    {
        n /= 2;
        ++r;
    } while (n != 0);

    return r;
}

float reverbTimeToGain (float reverbTime, float time)
{
    const float exponent = -time / reverbTime;
    // 1000^(-time / reverbTime) is 10^(-3 time / reverbTime), so a loop of period 0.1 s with
    // reverbTime 1 s gets about 0.501 per pass.
    return (float) std::pow (1000.0, (double) exponent);
}

float gainToReverbTime (float gain, float time)
{
    const float numerator = time * -3.0f;
    return (float) ((double) numerator / std::log10 ((double) gain));
}
} // namespace zarn::MathEx
