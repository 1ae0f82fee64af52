/*
 * A multichannel delay line held as one ring per channel, laid out channel after channel in a
 * single vector of maxDelay + chunkSize samples each. prepare and setDelay size the storage ahead
 * of the audio thread. process primes the rings, zeroing them, whenever the channel count differs
 * from numChannels, so clearing numChannels is how reset and a new maximum force silence. Blocks
 * run in chunks: each chunk is stored in the ring first, then read back at the delay. When the
 * target delay differs from the current one, both taps are mixed with ramps that span the whole
 * block, and the target becomes current at the block's end.
 */
#include "Delay.h"

#include "SignalGenerator.h"

#include <algorithm>

namespace zarn::audio
{
template <typename T>
void Delay<T>::prepare (int maxChannels, int maxBlockSize)
{
    // Takes the larger of the requested count and the active count, so a live line is never sized
    // below its use.
    const int channels = std::max (maxChannels, numChannels);
    const auto needed = (std::size_t) channels * (std::size_t) (maxDelay + chunkSize);

    if (ring.size() < needed)
        ring.resize (needed, T (0));

    ringChannels = std::max (ringChannels, channels);
    allocateChunkBuffers();

    const int samples = output.getNumSamples();
    const int channelsNow = output.getNumChannels();
    output.ensureDimensions (channels, std::max (maxBlockSize, 1));
    // The first call sizes the output for the largest block; this one restores its current shape.
    output.ensureDimensions (channelsNow, samples);
}

template <typename T>
void Delay<T>::setDelay (int delay, int newMaxDelay)
{
    targetDelay = delay;

    // A negative maximum or an unchanged one only sets the target, and the next process crossfades
    // to it.
    if (newMaxDelay != maxDelay && newMaxDelay >= 0)
    {
        // Size the ring now (off the audio thread) for the channels last seen;
        // when that fails, the line stays as it was.
        if (ringChannels > 0)
            ring.resize ((std::size_t) ringChannels * (std::size_t) (newMaxDelay + chunkSize), T (0));

        maxDelay = newMaxDelay;
        // Zeroing numChannels makes the next process prime a silent ring of the new length, and
        // currentDelay = delay skips the crossfade.
        numChannels = 0;
        currentDelay = delay;
    }
}

template <typename T>
void Delay<T>::reset() noexcept
{
    numChannels = 0;
    // Drops any pending crossfade; the next process reprimes with silence.
    currentDelay = targetDelay;
}

template <typename T>
void Delay<T>::prime (int channels)
{
    numChannels = channels;
    // A chunk is written before its taps are read, so the ring needs maxDelay + length samples to
    // keep a maxDelay tap from reading the chunk just stored.
    ringLength = maxDelay + chunkSize;
    const auto needed = (std::size_t) channels * (std::size_t) ringLength;

    if (ring.size() < needed)
        ring.resize (needed); // only when prepare() did not reserve this much

    ringChannels = std::max (ringChannels, channels);

    allocateChunkBuffers();

    // Only this layout's span is zeroed.
    std::fill (ring.begin(), ring.begin() + (std::ptrdiff_t) needed, T (0));
    writePosition = 0;
}

template <typename T>
void Delay<T>::allocateChunkBuffers()
{
    // Each checked: a failed allocation may have left the first ones grown.
    if (oldTap.size() < (std::size_t) chunkSize || fadeIn.size() < (std::size_t) chunkSize
        || fadeOut.size() < (std::size_t) chunkSize)
    {
        oldTap.resize ((std::size_t) chunkSize);
        fadeIn.resize ((std::size_t) chunkSize);
        fadeOut.resize ((std::size_t) chunkSize);
    }
}

template <typename T>
int Delay<T>::clampTap (int delay) const noexcept
{
    // Example with maxDelay 100: -5 becomes 0 and 150 becomes 100.
    return delay < 0 ? 0 : (delay > maxDelay ? maxDelay : delay);
}

// Copies `length` samples of the tap `delay` samples behind the chunk that was
// just written at ring positions chunkStart .. chunkStart + length - 1.
template <typename T>
void Delay<T>::readTap (int channel, int delay, int chunkStart, int length, T* dst) const noexcept
{
    const T* line = ring.data() + (std::size_t) channel * (std::size_t) ringLength;
    int start = chunkStart - delay;

    if (start < 0)
        start += ringLength;

    // Example with ringLength 10, chunkStart 2, delay 5 and length 4: start becomes 7, first is 3,
    // so positions 7, 8 and 9 are read, then 0.
    const int first = std::min (length, ringLength - start);
    std::copy (line + start, line + start + first, dst);
    std::copy (line, line + (length - first), dst + first);
}

template <typename T>
Signal<T> Delay<T>::process (const Signal<T>& input)
{
    output.ensureDimensions (input.getNumChannels(), input.getNumSamples());
    process (input, output);
    return output;
}

template <typename T>
void Delay<T>::process (const Signal<T>& input, const Signal<T>& out)
{
    const int channels = input.getNumChannels();
    const int n = input.getNumSamples();

    if (channels != numChannels)
        prime (channels);

    if (channels < 1 || n < 1)
        return;

    const int oldDelay = clampTap (currentDelay);
    const int newDelay = clampTap (targetDelay);
    // The comparison uses the unclamped values, so two targets that clamp to the same tap still
    // take the fade path, mixing identical samples.
    const bool crossfade = currentDelay != targetDelay;

    for (int offset = 0; offset < n; offset += chunkSize)
    {
        const int length = std::min (chunkSize, n - offset);
        const int chunkStart = writePosition;

        // The ramps' exact sample values, shared by every channel.
        if (crossfade)
            for (int i = 0; i < length; ++i)
            {
                // from + h * shape, as the ramp generator forms them (h = +-0.5).
                const float shape = SignalGenerator<float>::sinusRampShape (offset + i, n);
                // The shape is indexed by offset + i over n, so one fade spans the whole block
                // rather than each chunk, and fadeIn + fadeOut is always 1.
                fadeIn[(std::size_t) i] = 0.0f + 0.5f * shape;
                fadeOut[(std::size_t) i] = 1.0f + -0.5f * shape;
            }

        for (int c = 0; c < channels; ++c)
        {
            T* line = ring.data() + (std::size_t) c * (std::size_t) ringLength;
            const T* src = input.getChannelData (c) + offset;
            T* dst = out.getChannelData (c) + offset;

            // Store the chunk first: the output may overwrite the input in place.
            const int first = std::min (length, ringLength - chunkStart);
            std::copy (src, src + first, line + chunkStart);
            std::copy (src + first, src + length, line);

            if (! crossfade)
            {
                readTap (c, newDelay, chunkStart, length, dst);
                continue;
            }

            readTap (c, oldDelay, chunkStart, length, oldTap.data());
            // Both taps are read after the store, so src and dst may be the same buffer.
            readTap (c, newDelay, chunkStart, length, dst);

            for (int i = 0; i < length; ++i)
                dst[i] = fadeIn[(std::size_t) i] * dst[i] + fadeOut[(std::size_t) i] * oldTap[(std::size_t) i];
        }

        writePosition = chunkStart + length;

        if (writePosition >= ringLength)
            writePosition -= ringLength;
    }

    // From the next block on, only the new tap is read.
    if (crossfade)
        currentDelay = targetDelay;
}

template class Delay<float>;
} // namespace zarn::audio
