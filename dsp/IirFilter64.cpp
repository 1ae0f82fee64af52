#include "IirFilter64.h"

namespace zarn::audio
{
bool IirFilter64::setFilter (int numChannels, const IirCoefficients& coefficients)
{
    if (numChannels < 0 || ! coefficients.isValid())
        return false;

    const int newOrder = coefficients.getOrder();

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

    b.assign (coefficients.b.begin(), coefficients.b.end());
    a.assign (coefficients.a.begin(), coefficients.a.end());
    return true;
}

Signal64 IirFilter64::process (const Signal64& input)
{
    if (channels < 1)
        return {};

    Signal64 output (channels, input.getNumSamples());
    process (input, output);
    return output;
}

namespace
{
template <typename SignalType, typename Sample>
void processGroups (vec::IirState<double>& states, int channels, const SignalType& input, const SignalType& output) noexcept
{
    const int n = input.getNumSamples();
    const int count = channels < input.getNumChannels() ? channels : input.getNumChannels();

    for (int c = 0; c < count; c += 4)
    {
        const int group = count - c < 4 ? count - c : 4;
        const Sample* src[4];
        Sample* dst[4];

        for (int k = 0; k < group; ++k)
        {
            src[k] = input.getChannelData (c + k);
            dst[k] = output.getChannelData (c + k);
        }

        states.process (c, src, dst, group, n);
    }
}
} // namespace

void IirFilter64::process (const Signal64& input, Signal64 output) noexcept
{
    processGroups<Signal64, double> (states, channels, input, output);
}

void IirFilter64::process (const Signal32& input, Signal32 output) noexcept
{
    processGroups<Signal32, float> (states, channels, input, output);
}

void IirFilter64::processChannel (int channel, const double* src, double* dst, int len) noexcept
{
    states.processChannel (channel, src, dst, len);
}

void IirFilter64::processChannel (int channel, const float* src, float* dst, int len) noexcept
{
    states.processChannel (channel, src, dst, len);
}

void IirFilter64::process (const float* const* src, float* const* dst, int count, int len) noexcept
{
    states.process (0, src, dst, count, len);
}

void IirFilter64::reset() noexcept
{
    states.clearHistory();
}

IirCoefficients IirFilter64::getCoefficients() const
{
    return { b, a };
}
} // namespace zarn::audio
