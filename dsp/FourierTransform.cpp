/*
 * Keeps one real-FFT set-up and a work buffer sized for the most recent length, rebuilding them
 * only when a call brings another length. forwardReal transforms each channel directly, while
 * inverseReal first copies each spectrum into the work buffer.
 */
#include "FourierTransform.h"

#include "MathEx.h"

#include <algorithm>

namespace zarn::audio
{
FourierTransform::~FourierTransform()
{
    vec::free (workBuffer);
}

void FourierTransform::allocate (int newLength)
{
    vec::free (workBuffer);
    workBuffer = nullptr;
    setup = nullptr;
    length = newLength;

    // The transform covers 2^order points, order = floor (log2 n).
    const int points = newLength >= 1 ? 1 << MathEx::log2 (newLength) : 0;

    // Lengths 0 and 1 leave no set-up, and a length such as 100 runs on 64 points; `length` still
    // records 100, so later calls with 100 reuse the set-up.
    if (points >= 2)
    {
        setup = &vec::RealFft::get (points);
        workBuffer = vec::allocate<complex32> (points / 2 + 1);
    }
}

void FourierTransform::forwardReal (const Signal32& input, ComplexSignal32& output)
{
    const int n = input.getNumSamples();

    // Reallocating only on a length change keeps a run of same-length calls free of allocation.
    if (setup == nullptr || length != n)
        allocate (n);

    if (setup == nullptr)
    {
        // One point: the spectrum is the sample itself.
        if (n == 1)
            for (int c = 0; c < input.getNumChannels(); ++c)
                output.getChannelData (c)[0] = { input.getChannelData (c)[0], 0.0f };

        return;
    }

    for (int c = 0; c < input.getNumChannels(); ++c)
        setup->forward (input.getChannelData (c), output.getChannelData (c));
}

void FourierTransform::inverseReal (const ComplexSignal32& input, Signal32& output)
{
    const int bins = input.getNumSamples();
    // For example, 513 bins give 1024 samples.
    const int n = 2 * bins - 2;

    // Comparing bin counts lets an inverse share the set-up of the forward transform it undoes.
    if (setup == nullptr || length / 2 + 1 != bins)
        allocate (n);

    if (setup == nullptr)
        return;

    const int points = setup->getSize();
    const int usedBins = points / 2 + 1;

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        // The inverse transform overwrites its input: work on a copy.
        vec::copy (input.getChannelData (c), workBuffer, usedBins);
        // Bins 0 and n/2 of a real signal are real, so their imaginary parts are cleared in the
        // copy rather than in the caller's spectrum.
        workBuffer[0].im = 0.0f;
        workBuffer[usedBins - 1].im = 0.0f;
        setup->inverseDestroyingInput (workBuffer, output.getChannelData (c));
    }
}

Signal32 FourierTransform::inverseReal (const ComplexSignal32& input)
{
    // Zero bins would give -2 samples without the clamp.
    Signal32 output (input.getNumChannels(), std::max (0, 2 * input.getNumSamples() - 2));
    inverseReal (input, output);
    return output;
}
} // namespace zarn::audio
