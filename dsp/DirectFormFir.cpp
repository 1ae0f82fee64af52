/*
 * Runs a bank of short FIR filters in direct form over per-channel lines that hold the last
 * tapLength - 1 inputs followed by the current block. setFilter sizes the lines, stores each
 * filter's taps reversed and flags filters whose taps are all zero. Each process call appends the
 * block to every line, convolves with the vectorised kernels and then shifts the newest history to
 * the front for the next call. Because taps are reversed, output m sums h[k] times input m - k,
 * reaching back into the carried history.
 */
#include "DirectFormFir.h"

#include <algorithm>
#include <cstring>

#include "SimdKernels.h"

namespace zarn::audio
{
namespace
{
    using simd::Vec8;
    using simd::load8;
    using simd::store8;
    // The tail pass always computes 16 outputs and reads tapLength + 15 samples from its start, so
    // each line has 16 spare samples past the largest block. With n = 40, the last pass starts at
    // 32 and reads up to index tapLength + 46, inside a line of tapLength + 55 when maxBlock is
    // 40.
    constexpr int blockPadding = 16;

    // y[m] = sum over the given filters f of sum_j taps_f[j] * line_f[m + j]
    // for V * 8 outputs m0 .. m0 + 8V - 1: direct-form convolution with taps
    // stored in reverse order, the outputs held in V registers. Enough
    // independent accumulators hide the multiply-add latency; every output
    // sums its terms in the same order whatever V is.
    template <int V>
    __attribute__ ((always_inline)) inline void convolvePass (const float* const* lines, const float* const* taps,
                                                              int numFilters, int tapLength, int m0, Vec8* acc) noexcept
    {
        for (int v = 0; v < V; ++v)
            acc[v] = Vec8 {};

        for (int f = 0; f < numFilters; ++f)
        {
            const float* x = lines[f] + m0;
            const float* h = taps[f];

            for (int j = 0; j < tapLength; ++j)
            {
                const float t = h[j];
                for (int v = 0; v < V; ++v)
                    acc[v] += t * load8 (x + j + 8 * v);
            }
        }
    }

    // The same for two outputs that read the same lines with their own taps:
    // each line load serves both, so the loads no longer limit the rate.
    template <int V>
    __attribute__ ((always_inline)) inline void convolvePairPass (const float* const* lines, const float* const* tapsA,
                                                                  const float* const* tapsB, int numFilters,
                                                                  int tapLength, int m0, Vec8* accA, Vec8* accB) noexcept
    {
        for (int v = 0; v < V; ++v)
            accA[v] = accB[v] = Vec8 {};

        for (int f = 0; f < numFilters; ++f)
        {
            const float* x = lines[f] + m0;
            const float* ha = tapsA[f];
            const float* hb = tapsB[f];

            for (int j = 0; j < tapLength; ++j)
            {
                const float ta = ha[j], tb = hb[j];
                for (int v = 0; v < V; ++v)
                {
                    const Vec8 xv = load8 (x + j + 8 * v);
                    accA[v] += ta * xv;
                    accB[v] += tb * xv;
                }
            }
        }
    }

    ZARN_SIMD_CLONES_FUSED
    void convolveDirectPair (const float* const* lines, const float* const* tapsA, const float* const* tapsB,
                             int numFilters, int tapLength, float* yA, float* yB, int n) noexcept
    {
        int m0 = 0;

        for (; n - m0 >= 32; m0 += 32)
        {
            Vec8 a[4], b[4];
            convolvePairPass<4> (lines, tapsA, tapsB, numFilters, tapLength, m0, a, b);
            std::memcpy (yA + m0, a, sizeof (a));
            std::memcpy (yB + m0, b, sizeof (b));
        }

        // The rest in passes of 16 (the lines are padded for the last one).
        for (; m0 < n; m0 += 16)
        {
            Vec8 a[2], b[2];
            convolvePairPass<2> (lines, tapsA, tapsB, numFilters, tapLength, m0, a, b);
            // Only outputs below n are stored, and the sums that come from the padding are
            // dropped. For example, n = 40 keeps 8 of the 16 computed at m0 = 32.
            std::memcpy (yA + m0, a, (std::size_t) std::min (16, n - m0) * sizeof (float));
            std::memcpy (yB + m0, b, (std::size_t) std::min (16, n - m0) * sizeof (float));
        }
    }

    ZARN_SIMD_CLONES_FUSED
    void convolveDirect (const float* const* lines, const float* const* taps, int numFilters,
                         int tapLength, float* y, int n) noexcept
    {
        int m0 = 0;

        // n = 100 runs one pass of 64, one of 32 and one of 16, of which 4 results are kept.
        for (; n - m0 >= 64; m0 += 64)
        {
            Vec8 acc[8];
            convolvePass<8> (lines, taps, numFilters, tapLength, m0, acc);
            std::memcpy (y + m0, acc, sizeof (acc));
        }

        for (; n - m0 >= 32; m0 += 32)
        {
            Vec8 acc[4];
            convolvePass<4> (lines, taps, numFilters, tapLength, m0, acc);
            std::memcpy (y + m0, acc, sizeof (acc));
        }

        // The rest in passes of 16 (the lines are padded for the last one).
        for (; m0 < n; m0 += 16)
        {
            Vec8 acc[2];
            convolvePass<2> (lines, taps, numFilters, tapLength, m0, acc);
            std::memcpy (y + m0, acc, (std::size_t) std::min (16, n - m0) * sizeof (float));
        }
    }
} // namespace

DirectFormFir::~DirectFormFir()
{
    clearFilter();
}

// Leaving every count at zero sends both process calls into their tapLength == 0 branch and makes
// getNumLiveFilters count nothing.
void DirectFormFir::clearFilter()
{
    vec::free (taps);
    vec::free (lines);
    vec::free (silent);
    silent = nullptr;
    taps = nullptr;
    lines = nullptr;
    numChannels = numIRs = numTaps = tapLength = maxBlock = lineLength = 0;
}

void DirectFormFir::setFilter (const std::vector<Signal32>& responses, int channels, int maxTaps, int maxBlockSize)
{
    clearFilter();

    numChannels = std::max (0, channels);
    numIRs = (int) responses.size();
    maxBlock = std::max (1, maxBlockSize);

    // Every filter shares the longest head length, capped at maxTaps. For example, responses of
    // 100 and 300 samples with maxTaps 128 give tapLength 128, and the 100-sample filter is
    // zero-padded.
    for (const auto& r : responses)
        tapLength = std::max (tapLength, std::min (r.getNumSamples(), maxTaps));

    numTaps = responses.empty() ? 0 : std::min (responses.front().getNumSamples(), maxTaps);

    const int numFilters = numIRs * numChannels;
    // With tapLength 128 and maxBlock 512, this gives 127 + 512 + 16 = 655 floats per channel.
    lineLength = std::max (0, tapLength - 1) + maxBlock + blockPadding;

    try
    {
        taps = vec::allocate<float> (std::max (1, numFilters * tapLength));
        silent = vec::allocate<bool> (std::max (1, numFilters));
        lines = vec::allocate<float> (numChannels * lineLength);
    }
    catch (...)
    {
        // No filter rather than part of one.
        clearFilter();
        throw;
    }

    // Zeroing comes before the taps are written, so channels a response lacks and taps past a
    // short response stay zero.
    vec::zero (taps, numFilters * tapLength);
    std::fill (silent, silent + std::max (1, numFilters), false);
    vec::zero (lines, numChannels * lineLength);

    for (int i = 0; i < numIRs; ++i)
    {
        const auto& r = responses[(std::size_t) i];
        const int length = std::min (r.getNumSamples(), maxTaps);

        // h[k] lands at index tapLength - 1 - k. A response shorter than tapLength therefore
        // leaves the low indices zero, and those are the taps that weight the oldest history
        // samples.
        for (int c = 0; c < numChannels && c < r.getNumChannels(); ++c)
        {
            float* reversed = taps + (std::size_t) (i * numChannels + c) * (std::size_t) tapLength;
            const float* h = r.getChannelData (c);

            for (int k = 0; k < length; ++k)
                reversed[tapLength - 1 - k] = h[k];
        }

        // A filter is silent only when all tapLength taps are zero; the scan stops at the first
        // non-zero tap. Both process calls skip silent filters.
        for (int c = 0; c < numChannels; ++c)
        {
            const float* reversed = taps + (std::size_t) (i * numChannels + c) * (std::size_t) tapLength;
            bool allZero = true;

            for (int k = 0; k < tapLength && allZero; ++k)
                allZero = reversed[k] == 0.0f;

            silent[i * numChannels + c] = allZero;
        }
    }
}

bool DirectFormFir::exchangeTaps (DirectFormFir& other) noexcept
{
    // Only taps and flags move, so each side keeps its own lines. Requiring equal tap length and
    // block limit keeps that history the right length for the taps it receives.
    if (numChannels != other.numChannels || numIRs != other.numIRs || tapLength != other.tapLength
        || maxBlock != other.maxBlock || numTaps != other.numTaps)
        return false;

    std::swap (taps, other.taps);
    std::swap (silent, other.silent);
    return true;
}

void DirectFormFir::swap (DirectFormFir& other) noexcept
{
    std::swap (numChannels, other.numChannels);
    std::swap (numIRs, other.numIRs);
    std::swap (numTaps, other.numTaps);
    std::swap (tapLength, other.tapLength);
    std::swap (maxBlock, other.maxBlock);
    std::swap (lineLength, other.lineLength);
    std::swap (taps, other.taps);
    std::swap (silent, other.silent);
    std::swap (lines, other.lines);
}

// Zeroing both the history and the block region makes the next call behave as if preceded by
// silence; taps and flags stay.
void DirectFormFir::reset() noexcept
{
    vec::zero (lines, numChannels * lineLength);
}

int DirectFormFir::getNumLiveFilters() const noexcept
{
    int live = 0;
    for (int f = 0; f < numIRs * numChannels; ++f)
        live += silent[f] ? 0 : 1;
    return live;
}

void DirectFormFir::loadHistory (int channel, const float* samples) noexcept
{
    if (channel >= 0 && channel < numChannels)
        vec::copy (samples, lines + (std::size_t) channel * (std::size_t) lineLength, getHistoryLength());
}

const float* DirectFormFir::reversedTaps (int ir, int channel) const noexcept
{
    return taps + (std::size_t) (ir * numChannels + channel) * (std::size_t) tapLength;
}

void DirectFormFir::appendInput (const float* const* inputs, int n) noexcept
{
    const int history = std::max (0, tapLength - 1);

    for (int c = 0; c < numChannels; ++c)
        vec::copy (inputs[c], lines + (std::size_t) c * (std::size_t) lineLength + history, n);
}

// Moves the newest tapLength - 1 samples to the front. For example, tapLength 128 and n 64 move
// line[64..190] to line[0..126]. The regions overlap whenever n is below the history length.
void DirectFormFir::keepHistory (int n) noexcept
{
    const int history = std::max (0, tapLength - 1);

    for (int c = 0; c < numChannels; ++c)
    {
        float* line = lines + (std::size_t) c * (std::size_t) lineLength;
        vec::move (line + n, line, history);
    }
}

// The order of steps matters. The block must be in the line before any filter reads it, and the
// shift waits until every filter is done, because all filters of a channel share that channel's
// line.
void DirectFormFir::process (const float* const* inputs, float* const* outputs, int n) noexcept
{
    if (tapLength == 0)
    {
        for (int f = 0; f < numIRs * numChannels; ++f)
            vec::zero (outputs[f], n);
        return;
    }

    appendInput (inputs, n);

    for (int i = 0; i < numIRs; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            const float* line = lines + (std::size_t) c * (std::size_t) lineLength;
            const float* h = reversedTaps (i, c);

            if (silent[i * numChannels + c])
                vec::zero (outputs[i * numChannels + c], n);
            else
                convolveDirect (&line, &h, 1, tapLength, outputs[i * numChannels + c], n);
        }

    keepHistory (n);
}

void DirectFormFir::processSummed (const float* const* inputs, float* const* outputs, int n) noexcept
{
    if (tapLength == 0)
    {
        for (int o = 0; o < numIRs; ++o)
            vec::zero (outputs[o], n);
        return;
    }

    appendInput (inputs, n);

    constexpr int maxGroup = 16;
    const float* lineGroup[maxGroup];
    const float* tapGroup[maxGroup];

    for (int o = 0; o < numIRs; ++o)
    {
        // Two outputs that take the same channels run together when one group
        // holds every channel.
        if (o + 1 < numIRs && numChannels <= maxGroup)
        {
            bool samePattern = true;
            int count = 0;
            const float* tapPair[maxGroup];

            for (int c = 0; c < numChannels && samePattern; ++c)
            {
                samePattern = silent[o * numChannels + c] == silent[(o + 1) * numChannels + c];

                if (samePattern && ! silent[o * numChannels + c])
                {
                    lineGroup[count] = lines + (std::size_t) c * (std::size_t) lineLength;
                    tapGroup[count] = reversedTaps (o, c);
                    tapPair[count] = reversedTaps (o + 1, c);
                    ++count;
                }
            }

            if (samePattern && count > 0)
            {
                convolveDirectPair (lineGroup, tapGroup, tapPair, count, tapLength, outputs[o], outputs[o + 1], n);
                // Together with the loop's own increment, this skips o + 1, which the pair pass
                // has already written.
                ++o;
                continue;
            }
        }

        // Channels in groups that fit the pointer tables; later groups add on.
        // Filters that hold only zeros are left out.
        bool written = false;

        // With 40 channels the groups are 0-15, 16-31 and 32-39. The first group holding a live
        // filter writes the output, and later groups add to it.
        for (int c0 = 0; c0 < numChannels; c0 += maxGroup)
        {
            int count = 0;

            for (int c = c0; c < std::min (c0 + maxGroup, numChannels); ++c)
            {
                if (silent[o * numChannels + c])
                    continue;

                lineGroup[count] = lines + (std::size_t) c * (std::size_t) lineLength;
                tapGroup[count] = reversedTaps (o, c);
                ++count;
            }

            if (count == 0)
                continue;

            if (! written)
            {
                convolveDirect (lineGroup, tapGroup, count, tapLength, outputs[o], n);
                written = true;
            }
            else
            {
                // Later groups are convolved into this stack buffer in pieces and then added. Each
                // piece shifts the line pointers by m so it reads the same positions a full pass
                // would. For example, n = 600 runs pieces of 256, 256 and 88.
                float partial[256];

                for (int m = 0; m < n; m += 256)
                {
                    const int len = std::min (256, n - m);
                    const float* shifted[maxGroup];
                    for (int k = 0; k < count; ++k)
                        shifted[k] = lineGroup[k] + m;
                    convolveDirect (shifted, tapGroup, count, tapLength, partial, len);
                    vec::add (partial, outputs[o] + m, len);
                }
            }
        }

        // An output whose filters are all silent is zeroed rather than left holding stale data.
        if (! written)
            vec::zero (outputs[o], n);
    }

    keepHistory (n);
}
} // namespace zarn::audio
