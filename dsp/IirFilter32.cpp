/*
 * Installs one coefficient set on a history per channel and hands Signal32 channels, in groups of
 * up to four pointers, to the shared vec::IirState kernels.
 */
#include "IirFilter32.h"

namespace zarn::audio
{
bool IirFilter32::setFilter (int numChannels, const IirCoefficients& coefficients)
{
    // Both checks run before anything changes, so a rejected set leaves the taps, histories, order
    // and channel count as they were.
    if (numChannels < 0 || ! coefficients.isValid())
        return false;

    const int newOrder = coefficients.getOrder();

    // Replacing a second-order set with another second-order set on the same channel count takes
    // the setTaps branch and keeps every history.
    if (newOrder != order || numChannels != channels)
    {
        order = newOrder;
        channels = numChannels;
        states.init (coefficients.b.data(), coefficients.a.data(), order, channels);
    }
    else
    {
        states.setTaps (coefficients.b.data(), coefficients.a.data());
    }

    // Same length as before on a tap exchange: no allocation.
    b.assign (coefficients.b.begin(), coefficients.b.end());
    a.assign (coefficients.a.begin(), coefficients.a.end());
    return true;
}

void IirFilter32::process (const Signal32& input, Signal32 output) noexcept
{
    const int n = input.getNumSamples();
    // Channels beyond the installed count, or beyond input's channel count, are left untouched in
    // output.
    const int count = channels < input.getNumChannels() ? channels : input.getNumChannels();

    // Groups of channel pointers keep the interleaved kernels busy without a heap array.
    for (int c = 0; c < count; c += 4)
    {
        const int group = count - c < 4 ? count - c : 4;
        const float* src[4];
        float* dst[4];

        for (int k = 0; k < group; ++k)
        {
            src[k] = input.getChannelData (c + k);
            dst[k] = output.getChannelData (c + k);
        }

        // c is passed as the first state index, so signal channel c + k always runs on history c +
        // k.
        states.process (c, src, dst, group, n);
    }
}

void IirFilter32::processInPlace (const Signal32& signal) noexcept
{
    // Passing one signal as both input and output is allowed because every kernel reads sample i
    // before it writes sample i.
    process (signal, signal);
}

void IirFilter32::processChannel (int channel, const float* src, float* dst, int len) noexcept
{
    states.processChannel (channel, src, dst, len);
}

void IirFilter32::process (const float* const* src, float* const* dst, int count, int len) noexcept
{
    states.process (0, src, dst, count, len);
}

void IirFilter32::reset() noexcept
{
    states.clearHistory();
}

IirCoefficients IirFilter32::getCoefficients() const
{
    return { b, a };
}
} // namespace zarn::audio
