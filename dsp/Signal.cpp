/*
 * Conversions between sample types and between real, complex and polar forms, plus the shared
 * empty constants. Each conversion allocates a new signal with the source's channel and sample
 * counts and fills it one channel at a time with a vec routine.
 */
#include "Signal.h"

namespace zarn::audio
{
// Default-constructed: 0 channels, 0 samples, no storage.
const Signal32 Signal32::empty;
const Signal64 Signal64::empty;
const ComplexSignal32 ComplexSignal32::empty;
const ComplexSignal64 ComplexSignal64::empty;

Signal64 Signal32::toSignal64() const
{
    Signal64 result (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        vec::convert (getChannelData (c), result.getChannelData (c), numSamples);

    return result;
}

ComplexSignal32 Signal32::toComplex() const
{
    ComplexSignal32 result (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        vec::realToComplex (getChannelData (c), result.getChannelData (c), numSamples);

    return result;
}

Signal32 Signal64::toSignal32() const
{
    Signal32 result (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        vec::convert (getChannelData (c), result.getChannelData (c), numSamples);

    return result;
}

// The magnitude signal sets the shape, so the phase signal must have at least as many channels and
// samples.
ComplexSignal32::ComplexSignal32 (const Signal<float>& magnitude, const Signal<float>& phase)
    : Signal<complex32> (magnitude.getNumChannels(), magnitude.getNumSamples())
{
    for (int c = 0; c < numChannels; ++c)
        vec::polarToCart (magnitude.getChannelData (c), phase.getChannelData (c), getChannelData (c), numSamples);
}

Signal32 ComplexSignal32::getPhaseSignal() const
{
    Signal32 result (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        vec::phase (getChannelData (c), result.getChannelData (c), numSamples);

    return result;
}
} // namespace zarn::audio
