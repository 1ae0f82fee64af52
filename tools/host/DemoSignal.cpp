/*
 * Builds a ten-second stereo buffer that is silent except for clicks, three faded noise bursts and
 * a panned sine sweep from 5 s to 8 s. Every time goes through one rounding helper, so positions
 * scale with the rate, and the fixed seed makes the noise the same on each call.
 */
#include "DemoSignal.h"

#include <cmath>

namespace zarn::host
{
juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    // Rounds to the nearest sample: at 48 kHz, 1.96 s is sample 94080.
    const auto at = [sampleRate] (double seconds) { return (int) std::lround (seconds * sampleRate); };

    juce::AudioBuffer<float> signal (2, at (10.0));
    // A new buffer's samples are not initialised, so clearing makes every gap silent.
    signal.clear();

    // Clicks: left, right, both; then a fast pair.
    const struct { double time; bool left, right; } clicks[] = {
        { 0.10, true, false }, { 0.70, false, true }, { 1.30, true, true }, { 1.90, true, true }, { 1.96, true, true },
    };

    for (const auto& click : clicks)
    {
        if (click.left)
            signal.setSample (0, at (click.time), 0.9f);
        if (click.right)
            signal.setSample (1, at (click.time), 0.9f);
    }

    // Noise bursts of 60 ms with 5 ms fades: left, right, both (independent noise).
    juce::Random random (0x5a524e);
    const double bursts[] = { 2.6, 3.2, 3.8 };

    for (int b = 0; b < 3; ++b)
    {
        const int start = at (bursts[b]);
        const int length = at (0.060);
        const int fade = at (0.005);

        for (int i = 0; i < length; ++i)
        {
            // Linear fade in and out: at 48 kHz the fade is 240 samples, so sample 120 gets 0.5.
            const float envelope = (float) juce::jmin (1.0, juce::jmin (i, length - 1 - i) / (double) fade);

            // Burst 0 goes left, 1 goes right and 2 goes to both, with separate noise for each
            // channel.
            for (int c = 0; c < 2; ++c)
                if (b == 2 || b == c)
                    signal.setSample (c, start + i, 0.5f * envelope * (2.0f * random.nextFloat() - 1.0f));
        }
    }

    // A logarithmic sine sweep from 40 Hz to 16 kHz over 3 s at -12 dBFS,
    // moving from left to right, with 10 ms fades.
    {
        const int start = at (5.0);
        const int length = at (3.0);
        const int fade = at (0.010);
        const double f0 = 40.0, f1 = 16000.0;
        const double duration = length / sampleRate;
        const double k = std::log (f1 / f0);

        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // The phase integrates a frequency of f0·exp(t/duration·k), which rises from f0 to f1
            // because exp(k) is f1/f0.
            const double phase = 2.0 * juce::MathConstants<double>::pi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
            const double envelope = juce::jmin (1.0, juce::jmin (i, length - 1 - i) / (double) fade);
            // Constant-power pan: at the midpoint both gains are about 0.707.
            const double pan = (double) i / length;
            const float s = (float) (0.25 * envelope * std::sin (phase));

            signal.setSample (0, start + i, s * (float) std::cos (pan * juce::MathConstants<double>::halfPi));
            signal.setSample (1, start + i, s * (float) std::sin (pan * juce::MathConstants<double>::halfPi));
        }
    }

    return signal;
}
} // namespace zarn::host
