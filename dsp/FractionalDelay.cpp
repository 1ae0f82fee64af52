#include "FractionalDelay.h"

#include <algorithm>
#include <cmath>

#include "SimdKernels.h"

namespace zarn::audio
{
namespace
{
    /** The modulated read positions of a piece: for k < count, with
        p = ((maxDelay + m[k]) * sampleRate + i) * 2 (i = first + k) limited to
        [lowest, highest] (a not-a-number reads lowest), the window index
        j = min (trunc p, highest - 1) and the fraction f = p - j. Plain float
        arithmetic in the order of the scalar formula, never fused into
        multiply-adds, so every clone gives the same positions. */
    ZARN_SIMD_CLONES __attribute__ ((optimize ("fp-contract=off")))
    void readPositions (const float* m, int first, int count, float maxDelay, float sampleRate, float factor,
                        int lowest, int highest, int* index, float* fraction) noexcept
    {
        const float low = (float) lowest, high = (float) highest;

        for (int k = 0; k < count; ++k)
        {
            float p = ((maxDelay + m[k]) * sampleRate + (float) (first + k)) * factor;
            p = p >= low ? p : low;
            p = p > high ? high : p;
            const int j = std::min ((int) p, highest - 1);
            index[k] = j;
            fraction[k] = p - (float) j;
        }
    }

    // Input samples per piece: the up-sampled piece (twice as long) then fits
    // the interpolation filter's preallocated chunk.
    constexpr int pieceLength = 512;

    int nextPowerOfTwo (long long n) noexcept
    {
        int p = 1;
        while (p < n)
            p *= 2;
        return p;
    }
} // namespace

FractionalDelay::FractionalDelay() = default;

FractionalDelay::~FractionalDelay()
{
    vec::free (ring);
}

std::vector<float> FractionalDelay::createInterpolationFilter()
{
    constexpr int length = 15, factor = 2;
    const float reciprocal = 1.0f / (float) factor;
    std::vector<float> taps (length);

    for (int i = 0; i < length; ++i)
    {
        const int k = (length - 1) / 2 - i;
        const float x = (float) (3.141592653589793 * (double) ((float) k * reciprocal));

        if (x == 0.0f)
        {
            taps[(std::size_t) i] = 1.0f;
            continue;
        }

        const double window = 0.5 - 0.5 * std::cos (2.0 * (i + 1) * 3.141592653589793 / (length + 1));
        taps[(std::size_t) i] = (float) (window * (double) std::sin (x) / (double) x);
    }

    return taps;
}

void FractionalDelay::setFormat (int channels, float rate)
{
    numChannels = std::max (0, channels);
    sampleRate = rate;
    modulationGenerator.setFormat (numChannels, (double) rate);

    const auto taps = createInterpolationFilter();
    Signal32 response (numChannels, (int) taps.size());
    for (int c = 0; c < numChannels; ++c)
        std::copy (taps.begin(), taps.end(), response.getChannelData (c));

    sincFilter.setImpulseResponse (response, -1);

    upsampled.ensureDimensions (numChannels, 2 * pieceLength);
    prepareBlockLength (blockCapacity);

    vec::free (ring);
    ring = nullptr;
    ringSize = 0;
    held = 0;
    writePosition = 0;
    resizeRing (std::max (lineLength, sincFilterLength));
}

void FractionalDelay::prepareBlockLength (int maxBlockLength)
{
    blockCapacity = std::max (1, maxBlockLength);
    modulationGenerator.reserve (blockCapacity);

    const int samples = output.getNumSamples();
    output.ensureDimensions (numChannels, blockCapacity);
    output.ensureDimensions (numChannels, std::min (samples, blockCapacity));
}

void FractionalDelay::resizeRing (int neededLength)
{
    const int needed = nextPowerOfTwo ((long long) neededLength + 2LL * pieceLength + 2);

    if (needed <= ringSize && ring != nullptr)
        return;

    float* bigger = vec::allocate<float> (std::max (1, numChannels) * needed);
    vec::zero (bigger, std::max (1, numChannels) * needed);

    // Keep the held samples at the same stream positions.
    for (int c = 0; c < numChannels && ring != nullptr; ++c)
        for (std::int64_t p = writePosition - held; p < writePosition; ++p)
            bigger[(std::size_t) c * (std::size_t) needed + (std::size_t) (p & (needed - 1))] = sample (c, p);

    vec::free (ring);
    ring = bigger;
    ringSize = needed;
}

void FractionalDelay::reserve (float maxSpan)
{
    const float span = maxSpan * (float) oversamplingFactor * sampleRate;

    if (std::isfinite (span) && span > 0.0f)
        resizeRing (std::clamp ((int) std::min (span, (float) maxLineLength) + 1, sincFilterLength, maxLineLength));
}

void FractionalDelay::appendZeros (int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < count; ++k)
            ring[(std::size_t) c * (std::size_t) ringSize + (std::size_t) ((writePosition + k) & (ringSize - 1))] = 0.0f;

    writePosition += count;
    held += count;
}

void FractionalDelay::setDelay (float delay, ModulationGenerator::ModulationType type, float depth, float rate, float phase, float correlation)
{
    maxDelay = (std::isnan (delay) || std::isnan (depth)) ? depth : std::max (delay, depth);
    modulationType = type;

    const float r2 = (float) oversamplingFactor * sampleRate;
    const float span = (depth + depth + delay) * r2;

    // A span that is not a number, negative or beyond the longest line gives
    // the shortest or the longest line instead of an undefined conversion.
    lineLength = std::isnan (span) ? sincFilterLength
                                   : std::clamp ((int) std::min (span, (float) maxLineLength), sincFilterLength, maxLineLength);

    if (type != ModulationGenerator::noModulation)
    {
        modulationGenerator.setModulation (type, 0.0f, rate, depth, phase, correlation);
    }
    else
    {
        // Read `delay` seconds behind the newest sample: at line index
        // lineLength - r2 * delay, between readIndex and readIndex + 1. The line
        // is lengthened by one sample where truncation left it too short.
        float behind = r2 * delay;
        if (! std::isfinite (behind) || behind < 0.0f)
            behind = 0.0f;
        behind = std::min (behind, (float) maxLineLength - 1.0f);

        if ((float) lineLength < behind)
            lineLength = std::min (maxLineLength, lineLength + 1);

        const float position = std::max (0.0f, (float) lineLength - behind);
        readIndex = std::min ((int) position, lineLength);
        fractionWeight = std::clamp (position - (float) readIndex, 0.0f, 1.0f);
        complementWeight = 1.0f - fractionWeight;
    }

    if (numChannels < 1 || ring == nullptr)
        return;

    resizeRing (lineLength);

    if (held < lineLength)
        appendZeros (lineLength - held);
    else
        held = lineLength; // the oldest samples are dropped
}

void FractionalDelay::reset() noexcept
{
    if (numChannels < 1 || ! (sampleRate > 0.0f) || ring == nullptr)
        return;

    vec::zero (ring, numChannels * ringSize);
    writePosition = lineLength;
    held = lineLength;

    // The interpolation filter's history would otherwise replay the last few
    // input samples into the silent line.
    sincFilter.reset();
}

Signal32 FractionalDelay::process (const Signal32& input)
{
    const int n = input.getNumSamples();
    output.ensureDimensions (numChannels, n);

    if (numChannels < 1 || ring == nullptr)
        return output;

    // A line that setDelay or reset has not primed is primed with silence.
    if (held != lineLength)
    {
        if (held < lineLength)
            appendZeros (lineLength - held);
        else
            held = lineLength;
    }

    Signal32 modulation;

    if (modulationType != ModulationGenerator::noModulation)
        modulation = modulationGenerator.generate (n);

    blockStart = writePosition;

    for (int first = 0; first < n; first += pieceLength)
        processPiece (input, modulation, first, std::min (pieceLength, n - first));

    // The line keeps its newest lineLength samples.
    held = lineLength;
    return output;
}

void FractionalDelay::processPiece (const Signal32& input, const Signal32& modulation, int first, int count) noexcept
{
    // Up-sample by 2 (zero after each sample), interpolate, append to the line.
    upsampled.ensureDimensions (numChannels, 2 * count);

    for (int c = 0; c < numChannels; ++c)
    {
        if (c < input.getNumChannels())
            vec::sampleUp (input.getChannelData (c) + first, count, upsampled.getChannelData (c));
        else
            vec::zero (upsampled.getChannelData (c), 2 * count);
    }

    const Signal32 filtered = sincFilter.process (upsampled);
    const int index = (int) (writePosition & (ringSize - 1));
    const int firstPart = std::min (2 * count, ringSize - index);

    for (int c = 0; c < numChannels; ++c)
    {
        float* line = ring + (std::size_t) c * (std::size_t) ringSize;
        vec::copy (filtered.getChannelData (c), line + index, firstPart);
        vec::copy (filtered.getChannelData (c) + firstPart, line, 2 * count - firstPart);
    }

    writePosition += 2 * count;

    // The block's window W starts lineLength samples before the block's first
    // up-sampled sample: W[k] is at stream position windowStart + k. Of it,
    // this piece may read what is written and not yet overwritten.
    const std::int64_t windowStart = blockStart - lineLength;
    const int lowest = 2 * first;
    const int highest = lineLength + 2 * (first + count) - 1;

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = output.getChannelData (c) + first;

        if (modulationType != ModulationGenerator::noModulation)
        {
            // Inside the window (a not-a-number reads its start), with the
            // fraction in [0, 1]: the positions first, then the reads.
            alignas (32) int index[pieceLength];
            alignas (32) float fraction[pieceLength];
            readPositions (modulation.getChannelData (c) + first, first, count, maxDelay, sampleRate,
                           (float) oversamplingFactor, lowest, highest, index, fraction);

            const float* line = ring + (std::size_t) c * (std::size_t) ringSize;
            const std::int64_t mask = ringSize - 1;

            for (int k = 0; k < count; ++k)
            {
                const std::int64_t at = windowStart + index[k];
                const float f = fraction[k];
                out[k] = (1.0f - f) * line[at & mask] + f * line[(at + 1) & mask];
            }
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const std::int64_t at = windowStart + readIndex + 2 * (first + k);
                out[k] = complementWeight * sample (c, at) + fractionWeight * sample (c, at + 1);
            }
        }
    }
}
} // namespace zarn::audio
