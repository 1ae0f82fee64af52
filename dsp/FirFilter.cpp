#include "FirFilter.h"

#include "MathEx.h"
#include "ScratchBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "SimdKernels.h"

namespace zarn::audio
{
namespace
{
    constexpr int headTaps = 128;
    constexpr int variableChunk = 1024;

    int roundUpTo16 (int n) noexcept { return (n + 15) & ~15; }

    int nextPowerOfTwo (long long n) noexcept
    {
        int p = 1;
        while (p < n)
            p *= 2;
        return p;
    }

    using simd::Vec8;
    using simd::load8;
    using simd::store8;

    /** dst += src, eight at a time (a partition's output added into a block). */
    ZARN_SIMD_CLONES
    void addInto (const float* __restrict src, float* __restrict dst, int len) noexcept
    {
        int k = 0;
        for (; k + 8 <= len; k += 8)
            store8 (dst + k, load8 (dst + k) + load8 (src + k));
        for (; k < len; ++k)
            dst[k] += src[k];
    }

    /** Bins k .. k + 8V - 1 of multiplySumSpectra, in 2V registers. */
    template <int V>
    __attribute__ ((always_inline)) inline void multiplySumBins (const float* const* x, const float* const* h, int count,
                                                                 int bins, int k, float* __restrict acc, bool accumulate) noexcept
    {
        Vec8 re[V] {}, im[V] {};

        if (accumulate)
            for (int j = 0; j < V; ++j)
            {
                re[j] = load8 (acc + k + 8 * j);
                im[j] = load8 (acc + bins + k + 8 * j);
            }

        for (int c = 0; c < count; ++c)
        {
            const float* xr = x[c] + k;
            const float* hr = h[c] + k;

            for (int j = 0; j < V; ++j)
            {
                const Vec8 a = load8 (xr + 8 * j), b = load8 (xr + bins + 8 * j);
                const Vec8 u = load8 (hr + 8 * j), v = load8 (hr + bins + 8 * j);
                re[j] = re[j] + a * u;
                re[j] = re[j] - b * v;
                im[j] = im[j] + a * v;
                im[j] = im[j] + b * u;
            }
        }

        for (int j = 0; j < V; ++j)
        {
            store8 (acc + k + 8 * j, re[j]);
            store8 (acc + bins + k + 8 * j, im[j]);
        }
    }

    /** The frequency-domain sum of an output over `count` channels, bin by bin
        in registers: acc (=|+=) sum over c of x_c * h_c (complex). Spectra are
        split: `bins` real parts, then `bins` imaginary parts (bins a multiple
        of 16), for the channels' input spectra x_c, the responses' section
        spectra h_c and the result. The channels are summed in their order. */
    ZARN_SIMD_CLONES_FUSED
    void multiplySumSpectra (const float* const* x, const float* const* h, int count, int bins, float* __restrict acc,
                             bool accumulate) noexcept
    {
        int k = 0;

        // 32 bins at a time where they fit, then 16.
        for (; k + 32 <= bins; k += 32)
            multiplySumBins<4> (x, h, count, bins, k, acc, accumulate);

        for (; k < bins; k += 16)
            multiplySumBins<2> (x, h, count, bins, k, acc, accumulate);
    }

    // The operation counts behind the choice between the head and a fixed-block
    // layout: instructions per sample counted with callgrind on this build.
    // One transform (forward or inverse, 2N points) of a partition of size N
    // once per N samples:
    double transformCostPerSample (int size) noexcept
    {
        return size <= 32 ? 35.0 : size <= 64 ? 15.5 : size <= 128 ? 13.0 : 12.5;
    }

    constexpr double productCostPerSample = 1.0; // one live section's spectral product
    constexpr double outputCostPerSample = 2.0;  // writing one output's frame and adding it in
    constexpr double headCostPerTap = 0.25;      // one live head filter, per tap and sample

    // A frame whose output is due in the chunk after the one in which its
    // input completes is split over the two only from this partition size on.
    // Below it the frames are small and frequent, and splitting them cost more
    // in total than it evened out the blocks.
    constexpr int smallestSplitFrame = 1024;
} // namespace

//==============================================================================
/** The block-step state that every partition reads: the input history ring
    and the scratch buffers of the largest transform. */
struct FirFilterShared
{
    const float* ring = nullptr;
    int ringSize = 0;
    std::int64_t position = 0;
    float* time = nullptr;
    float* accumulator = nullptr; // a product spectrum, split (real parts, then imaginary parts)
    float* spectrum = nullptr;    // a spectrum interleaved, as the transforms take and give it
    std::int64_t* stageWork = nullptr; // adds each stage's transform length
};

/** The convolution of the input with taps [offset, offset + size) of every
    response, by overlap-save with an FFT of 2 * size. Frame j covers the
    outputs jN ... jN + N - 1 (counted from the partition's priming) and is
    computed as soon as its last input sample has arrived; input from before
    the partition's valid start (its creation or the last reset) counts as
    zero. A partition restarted at a change between the variable and a
    fixed-block layout is primed anew but reads the real input history. Computed
    output waits in a ring until the block step takes it. */
class FirFilter::Partition
{
public:
    Partition (int channels, int irs, int sectionOffset, int sectionSize, int maxChunk, std::int64_t primePosition,
               bool directFallback, int outputs, int shift)
        : numChannels (channels), numIRs (irs), offset (sectionOffset), size (sectionSize), numOutputs (outputs),
          frameShift (shift),
          fftSize (2 * sectionSize), bins (roundUpTo16 (sectionSize + 1)),
          roundStagesUp ((MathEx::log2 (sectionSize) & 1) != 0),
          fft (&vec::RealFft::get (2 * sectionSize))
    {
        const int numFilters = numIRs * numChannels;
        outputRingSize = nextPowerOfTwo ((long long) offset + size + maxChunk + 1);

        try
        {
            irSpectra = vec::allocate<float> (2 * numFilters * bins);
            silent = vec::allocate<bool> (numFilters + numChannels);
            inputSpectra = vec::allocate<float> (2 * numChannels * bins);
            spectrumZero = vec::allocate<bool> (numChannels);
            outputRing = vec::allocate<float> (numOutputs * outputRingSize);

            // The fixed mode's first partition computes in direct form what a
            // block of another length leaves unfinished.
            if (offset == 0 && directFallback)
                sectionTaps = vec::allocate<float> (numFilters * size);
        }
        catch (...)
        {
            // No destructor runs for a partition that is not constructed.
            freeStorage();
            throw;
        }

        std::fill (silent, silent + numFilters + numChannels, false);
        vec::zero (inputSpectra, 2 * numChannels * bins);
        std::fill (spectrumZero, spectrumZero + numChannels, true);
        vec::zero (outputRing, numOutputs * outputRingSize);

        reset (primePosition);
    }

    ~Partition() { freeStorage(); }

    Partition (const Partition&) = delete;
    Partition& operator= (const Partition&) = delete;

    /** Exchanges the section spectra (and direct-form taps) with a partition
        of the same shape; false and nothing changed otherwise. */
    bool exchangeSpectra (Partition& other) noexcept
    {
        if (numChannels != other.numChannels || numIRs != other.numIRs || offset != other.offset || size != other.size
            || bins != other.bins || numOutputs != other.numOutputs || (sectionTaps == nullptr) != (other.sectionTaps == nullptr))
            return false;

        std::swap (irSpectra, other.irSpectra);
        std::swap (silent, other.silent);
        std::swap (sectionTaps, other.sectionTaps);
        return true;
    }

    void reset (std::int64_t primePosition) noexcept
    {
        validFrom = primePosition;
        restart (primePosition);
    }

    /** Primed anew at `position`, keeping the input history: frames restart
        there (frameShift samples earlier, see FirFilter::frameShiftFor), and
        the input before it is what the ring holds. */
    void restart (std::int64_t position) noexcept
    {
        primedAt = position - frameShift;
        framesDone = 0;
        stagesDone = 0;
        frameOpenedAt = -1;
        frameCost = frameCostDone = 0.0;
    }

    bool isChannelLive (int channel) const noexcept { return ! silent[numIRs * numChannels + channel]; }

    /** Estimated instructions per sample of this partition's block steps. */
    double estimatedCost (bool summed, double transformCost, double productCost, double outputCost) const noexcept
    {
        int channels = 0, pairs = 0, outputs = 0;

        for (int c = 0; c < numChannels; ++c)
            channels += isChannelLive (c) ? 1 : 0;

        for (int i = 0; i < numIRs; ++i)
        {
            int live = 0;
            for (int c = 0; c < numChannels; ++c)
                live += silent[i * numChannels + c] ? 0 : 1;

            pairs += live;
            outputs += summed ? (live > 0 ? 1 : 0) : live;
        }

        return (channels + outputs) * transformCost + outputs * outputCost + pairs * productCost;
    }

    /** Estimated instructions per sample of stage k of a frame (see runStage). */
    double stageCost (int stage, bool summed) const noexcept
    {
        const double transform = transformCostPerSample (size);

        if (stage < numChannels)
            return isChannelLive (stage) ? transform : 0.0;

        const int output = stage - numChannels;
        int live = 0;

        if (summed)
            for (int c = 0; c < numChannels; ++c)
                live += silent[output * numChannels + c] ? 0 : 1;
        else
            live = silent[output] ? 0 : 1;

        return outputCostPerSample + (live > 0 ? transform + live * productCostPerSample : 0.0);
    }

    /** Section spectra of every response, scaled by 1 / fftSize so that the
        inverse transform needs no scaling. */
    void setImpulseResponses (const std::vector<Signal32>& responses)
    {
        vec::ScratchBuffer<float> timeBuffer (fftSize), spectrumBuffer (2 * (size + 1));
        float* time = timeBuffer.data;
        float* spectrum = spectrumBuffer.data;
        const float scale = 1.0f / (float) fftSize;

        for (int i = 0; i < numIRs; ++i)
        {
            const Signal32& response = responses[(std::size_t) i];
            const int count = std::max (0, std::min (size, response.getNumSamples() - offset));

            for (int c = 0; c < numChannels; ++c)
            {
                vec::zero (time, fftSize);

                bool allZero = true;

                if (c < response.getNumChannels())
                {
                    const float* section = response.getChannelData (c) + offset;
                    vec::copy (section, time, count);

                    for (int k = 0; k < count && allZero; ++k)
                        allZero = section[k] == 0.0f;
                }

                silent[i * numChannels + c] = allZero;

                if (sectionTaps != nullptr)
                    vec::copy (time, sectionTaps + (std::size_t) (i * numChannels + c) * (std::size_t) size, size);

                fft->forward (time, reinterpret_cast<complex32*> (spectrum));

                float* hRe = filterSpectrum (i, c);
                float* hIm = hRe + bins;
                vec::zero (hRe, 2 * bins);

                for (int k = 0; k <= size; ++k)
                {
                    hRe[k] = spectrum[2 * k] * scale;
                    hIm[k] = spectrum[2 * k + 1] * scale;
                }
            }
        }

        // An input channel without a live section needs no forward transform.
        for (int c = 0; c < numChannels; ++c)
        {
            bool none = true;
            for (int i = 0; i < numIRs && none; ++i)
                none = silent[i * numChannels + c];
            silent[numIRs * numChannels + c] = none;
        }
    }

    /** Computes the frames whose input is complete, after a chunk of n input
        samples. A frame's work is cut into stages (one forward transform per
        input channel, one product and inverse transform per output), spread
        evenly over the chunks from the one in which its input completes to
        the one that takes its first output (or in which the next frame
        completes): where a partition lies further along the response than its
        size, over every block until then; where its output is due in the very
        next chunk, half in each of the two (from smallestSplitFrame on). A
        frame is always finished in the chunk in which it falls due. */
    void computeReadyFrames (const FirFilterShared& shared, bool summed, int n) noexcept
    {
        const std::int64_t pushed = shared.position - primedAt;
        const int numStages = numChannels + (summed ? numIRs : numIRs * numChannels);

        for (;;)
        {
            if (stagesDone == 0 && (framesDone + 2) * size > size + offset + pushed)
                return; // the next frame's input is not complete

            // A frame whose whole window lies before the valid input convolves
            // silence: its output is exactly zero, without any transform. A new
            // or reset partition would otherwise run all of these at once.
            if (stagesDone == 0 && primedAt + framesDone * size + size - offset <= validFrom)
            {
                const int channels = summed ? numIRs : numIRs * numChannels;
                const std::int64_t start = framesDone * size;
                const int index = (int) (start & (outputRingSize - 1));
                const int firstPart = std::min (size, outputRingSize - index);

                for (int ch = 0; ch < channels; ++ch)
                {
                    float* ring = outputRing + (std::size_t) ch * (std::size_t) outputRingSize;
                    vec::zero (ring + index, firstPart);
                    vec::zero (ring, size - firstPart);
                }

                ++framesDone;
                frameOpenedAt = -1;
                continue;
            }

            // The frame must be finished once `due` samples are in: before its
            // first output is taken and before the next frame is ready. From
            // the chunk in which its input completed (ending at frameOpenedAt)
            // to the first that reaches `due`, chunk k of K (counted from 1,
            // chunks of this one's length) brings the frame to k/K of its
            // estimated cost, in whole stages. Partitions of every other power
            // of two round that to the nearest stage instead of down, so that
            // the stages of two whose frames complete together (those right
            // after an extra partition) fall into different blocks.
            const std::int64_t due = std::min (framesDone * size + 1, (framesDone + 2) * size - offset);

            if (frameOpenedAt < 0)
            {
                frameOpenedAt = pushed;
                frameCost = frameCostDone = 0.0;

                for (int stage = 0; stage < numStages; ++stage)
                    frameCost += stageCost (stage, summed);
            }

            const std::int64_t chunks = (due - frameOpenedAt + n - 1) / n + 1;
            const std::int64_t chunk = (pushed - frameOpenedAt) / n + 1;
            const bool all = pushed >= due || chunk >= chunks || (chunks <= 2 && size < smallestSplitFrame);
            const double share = frameCost * (double) chunk / (double) chunks;

            while (stagesDone < numStages)
            {
                const double cost = stageCost (stagesDone, summed);

                if (! all && frameCostDone + (roundStagesUp ? 0.5 * cost : cost) > share)
                    break;

                frameCostDone += cost;
                runStage (framesDone, stagesDone++, shared, summed);
            }

            if (stagesDone < numStages)
                return;

            stagesDone = 0;
            ++framesDone;
            frameOpenedAt = -1;
        }
    }

    /** Adds the outputs [from, from + n) (counted from the start of the block
        step's chunk at `chunkStart`) of every output channel into outputs. */
    void addOutput (const FirFilterShared& shared, float* const* outputs, int outOffset, int n, bool summed) noexcept
    {
        const std::int64_t first = shared.position - n - primedAt;
        const std::int64_t produced = framesDone * size;
        const int channels = summed ? numIRs : numIRs * numChannels;

        // Only a first partition (offset 0) can lag behind the block step, when
        // a block is not a multiple of its size: those outputs are computed in
        // direct form from the section's taps.
        if (first + n > produced)
            computeDirect (shared, std::max (first, produced), first + n, summed);

        const int index = (int) (first & (outputRingSize - 1));
        const int firstPart = std::min (n, outputRingSize - index);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* ring = outputRing + (std::size_t) ch * (std::size_t) outputRingSize;
            float* out = outputs[ch] + outOffset;
            addInto (ring + index, out, firstPart);
            addInto (ring, out + firstPart, n - firstPart);
        }
    }

    const int numChannels;
    const int numIRs;
    const int offset;
    const int size;
    const int numOutputs; // output channels its ring keeps: numIRs when used summed only, else numIRs x numChannels
    const int frameShift; // frames start this many samples before the priming

private:
    float* filterSpectrum (int ir, int channel) const noexcept
    {
        return irSpectra + (std::size_t) (2 * (ir * numChannels + channel)) * (std::size_t) bins;
    }

    float* channelSpectrum (int channel) const noexcept
    {
        return inputSpectra + (std::size_t) (2 * channel) * (std::size_t) bins;
    }

    /** Copies input samples [start, start + len) (counted from the priming) of
        channel c into dst, zeros for those before the valid input. */
    void copyInput (const FirFilterShared& shared, int channel, std::int64_t start, int len, float* dst) const noexcept
    {
        const int zeros = (int) std::clamp<std::int64_t> (validFrom - (primedAt + start), 0, len);
        vec::zero (dst, zeros);

        const std::int64_t absolute = primedAt + start + zeros;
        const int count = len - zeros;
        const int index = (int) (absolute & (shared.ringSize - 1));
        const int firstPart = std::min (count, shared.ringSize - index);
        const float* ring = shared.ring + (std::size_t) channel * (std::size_t) shared.ringSize;

        vec::copy (ring + index, dst + zeros, firstPart);
        vec::copy (ring, dst + zeros + firstPart, count - firstPart);
    }

    void writeOutput (int channel, std::int64_t start, const float* src) noexcept
    {
        float* ring = outputRing + (std::size_t) channel * (std::size_t) outputRingSize;
        const int index = (int) (start & (outputRingSize - 1));
        const int firstPart = std::min (size, outputRingSize - index);
        vec::copy (src, ring + index, firstPart);
        vec::copy (src + firstPart, ring, size - firstPart);
    }

    /** Stage k of a frame: the forward transform of input channel k, then the
        product spectra and inverse transforms of the outputs. */
    void runStage (std::int64_t frame, int stage, const FirFilterShared& shared, bool summed) noexcept
    {
        float* time = shared.time;
        float* acc = shared.accumulator;

        if (stage < numChannels)
        {
            float* x = channelSpectrum (stage);

            if (! isChannelLive (stage))
            {
                // Zeroed rather than left as it was: responses exchanged
                // before this frame's products may bring the channel to life,
                // and the products must then see silence, not the spectrum of
                // the last frame in which the channel was live.
                if (! spectrumZero[stage])
                {
                    vec::zero (x, 2 * bins);
                    spectrumZero[stage] = true;
                }

                return;
            }

            spectrumZero[stage] = false;
            const std::int64_t start = frame * size - size - offset;

            // The window straight from the input history where it lies there in
            // one aligned piece; otherwise (a wrap, samples before the valid
            // input, an unaligned priming) through a copy.
            const float* window = nullptr;

            if (primedAt + start >= validFrom)
            {
                const int index = (int) ((primedAt + start) & (shared.ringSize - 1));
                const float* candidate = shared.ring + (std::size_t) stage * (std::size_t) shared.ringSize + index;

                if (index + fftSize <= shared.ringSize && (reinterpret_cast<std::uintptr_t> (candidate) % vec::alignment) == 0)
                    window = candidate;
            }

            if (window == nullptr)
            {
                copyInput (shared, stage, start, fftSize, time);
                window = time;
            }

            fft->forward (window, shared.spectrum, x, x + bins);
            *shared.stageWork += fftSize;
            return;
        }

        const int output = stage - numChannels;

        // Sections that hold only zeros (pairs with a speaker that takes no
        // signal) add nothing: their products are skipped, and an output
        // without any other section needs no inverse transform.
        bool any = false;

        if (summed)
        {
            // Frequency-domain sum: one inverse transform per output, the
            // channels summed in registers, in groups that fit the tables.
            constexpr int maxGroup = 16;
            const float* xs[maxGroup];
            const float* hs[maxGroup];
            int count = 0;

            for (int c = 0; c < numChannels; ++c)
            {
                if (silent[output * numChannels + c])
                    continue;

                xs[count] = channelSpectrum (c);
                hs[count] = filterSpectrum (output, c);

                if (++count == maxGroup)
                {
                    multiplySumSpectra (xs, hs, count, bins, acc, any);
                    any = true;
                    count = 0;
                }
            }

            if (count > 0)
            {
                multiplySumSpectra (xs, hs, count, bins, acc, any);
                any = true;
            }
        }
        else if (! silent[output])
        {
            const float* x = channelSpectrum (output % numChannels);
            const float* h = filterSpectrum (output / numChannels, output % numChannels);
            multiplySumSpectra (&x, &h, 1, bins, acc, false);
            any = true;
        }

        if (! any)
        {
            vec::zero (time + size, size);
            writeOutput (output, frame * size, time + size);
            return;
        }

        fft->inverse (acc, acc + bins, shared.spectrum, time);
        *shared.stageWork += fftSize;
        writeOutput (output, frame * size, time + size);
    }

    /** Outputs [from, to) of a first partition in direct form. */
    void computeDirect (const FirFilterShared& shared, std::int64_t from, std::int64_t to, bool summed) noexcept
    {
        float* history = shared.time; // size - 1 earlier inputs, then the outputs' own
        const int count = (int) (to - from);
        const int span = size - 1 + count;
        const int mask = outputRingSize - 1;

        for (int ch = 0; ch < (summed ? numIRs : numIRs * numChannels); ++ch)
        {
            float* ring = outputRing + (std::size_t) ch * (std::size_t) outputRingSize;

            for (int k = 0; k < count; ++k)
                ring[(from + k) & mask] = 0.0f;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            copyInput (shared, c, from - (size - 1), span, history);

            for (int i = 0; i < numIRs; ++i)
            {
                const float* h = sectionTaps + (std::size_t) (i * numChannels + c) * (std::size_t) size;
                const int ch = summed ? i : i * numChannels + c;
                float* ring = outputRing + (std::size_t) ch * (std::size_t) outputRingSize;

                for (int k = 0; k < count; ++k)
                {
                    const float* x = history + (size - 1) + k;
                    float sum = 0.0f;

                    for (int j = 0; j < size; ++j)
                        sum += h[j] * x[-j];

                    ring[(from + k) & mask] += sum;
                }
            }
        }
    }

    void freeStorage() noexcept
    {
        vec::free (irSpectra);
        vec::free (silent);
        vec::free (inputSpectra);
        vec::free (spectrumZero);
        vec::free (outputRing);
        vec::free (sectionTaps);
    }

    const int fftSize;
    const int bins; // floats per real or imaginary part of a spectrum: size + 1 rounded up
    const bool roundStagesUp; // spreads its stages rounded to the nearest, not down
    const vec::RealFft* fft;

    float* irSpectra = nullptr;    // per (response, channel): real parts, then imaginary parts
    bool* silent = nullptr;        // per (response, channel): true where the section holds only zeros;
                                   // then per channel: true where every section of the channel does
    float* inputSpectra = nullptr; // per channel: the frame's spectrum, real parts then imaginary parts
    bool* spectrumZero = nullptr;  // per channel: its spectrum holds only zeros
    float* outputRing = nullptr;   // per output channel: computed output not yet taken
    int outputRingSize = 0;
    float* sectionTaps = nullptr;  // the section in the time domain (first partitions only)

    std::int64_t primedAt = 0;   // input position of the priming
    std::int64_t validFrom = 0;  // input before this position counts as zero
    std::int64_t framesDone = 0; // frames computed since the priming
    int stagesDone = 0;          // stages of the frame in progress
    std::int64_t frameOpenedAt = -1; // input count at the end of the chunk in which the frame in progress
                                     // became ready (counted from the priming); -1 before that
    double frameCost = 0.0;          // the estimated cost of that frame's stages
    double frameCostDone = 0.0;      // and of those computed so far

public:
    bool running = true;         // in step with the input (false while its layout is not the one in use)
};

//==============================================================================
FirFilter::FirFilter() = default;

FirFilter::FirFilter (const Signal32& impulseResponse, int blockSize)
{
    setImpulseResponse (impulseResponse, blockSize);
}

FirFilter::~FirFilter()
{
    deletePartitions();
    freeBuffers();
}

void FirFilter::deletePartitions() noexcept
{
    // A partition that a failed build had not made yet is null here.
    for (auto* p : partitions)
        delete p;
    partitions.clear();

    for (auto* p : fixedPartitions)
        delete p;
    fixedPartitions.clear();
}

void FirFilter::freeBuffers() noexcept
{
    vec::free (inputRing);
    vec::free (timeBuffer);
    vec::free (accumulator);
    vec::free (spectrumBuffer);
    vec::free (zeroChannel);
    inputRing = timeBuffer = accumulator = spectrumBuffer = zeroChannel = nullptr;
    ringSize = 0;
}

void FirFilter::setLoadDistribution (bool enabled, int period)
{
    loadDistribution = enabled;
    loadDistributionPeriod = period;
}

void FirFilter::setFixedBlockLayouts (int maxBlockSize)
{
    fixedBlockLimit = std::max (0, maxBlockSize);
}

void FirFilter::setMaxBlockLength (int length)
{
    maxBlockLength = std::max (0, length);
}

void FirFilter::setSummedOnly (bool onlySummed)
{
    summedOnly = onlySummed;
}

int FirFilter::frameShiftFor (Section section, int mode) noexcept
{
    // A partition that lies as far along the response as it is long computes a
    // frame in the very block in which the frame's input completes. Those of
    // the variable mode would all do so in the same blocks (every multiple of
    // 2048 samples brings the frames of 128 up to 2048 together); starting the
    // frames of each from 256 on half a frame early gives each its own blocks.
    // The result is the same convolution: only the frame boundaries move.
    return mode < 0 && section.offset == section.size && section.size >= 256 ? section.size / 2 : 0;
}

int FirFilter::partitionOutputCount() const noexcept
{
    return layoutSummedOnly ? numIRs : numIRs * numChannels;
}

void FirFilter::setImpulseResponse (const Signal32& impulseResponse, int blockSize)
{
    setMultipleIRs ({ impulseResponse }, blockSize);
}

int FirFilter::modeFor (int blockSize) noexcept
{
    return blockSize > 128 && MathEx::findNearestPowerOfTwo (blockSize) == blockSize ? blockSize : -1;
}

std::vector<FirFilter::Section> FirFilter::computeLayout (int length, int blockSize, bool distribute, int period)
{
    std::vector<Section> layout;
    const int mode = modeFor (blockSize);
    period = std::max (1, period);

    int offset = headTaps, size = headTaps, step = 0;

    if (mode > 0)
    {
        layout.push_back ({ 0, mode });
        offset = size = mode;
        step = 1;
    }

    if (size >= length)
        return layout;

    for (;;)
    {
        if ((long long) offset + size > length)
        {
            // The last partition: the largest halving whose first half still
            // holds taps, so that less than half of it lies beyond the end.
            int last = size;
            while ((long long) offset + last / 2 > length)
                last /= 2;

            layout.push_back ({ offset, last });
            break;
        }

        layout.push_back ({ offset, size });
        int next = offset + size;

        if (distribute && step > 0 && step % period == 0)
        {
            layout.push_back ({ offset + size, size / 2 });
            next = offset + size + size / 2;
        }

        ++step;
        size *= 2;
        offset = next;

        if (offset >= length)
            break;
    }

    return layout;
}

void FirFilter::setMultipleIRs (const std::vector<Signal32>& responses, int blockSize)
{
    try
    {
        buildResponses (responses, blockSize);
    }
    catch (...)
    {
        // Out of memory part-way: no responses rather than a half-built layout.
        clearResponses();
        throw;
    }
}

void FirFilter::clearResponses() noexcept
{
    fixedLayouts.clear();
    deletePartitions();
    activeLayout = -1;
    layoutPending = true;
    impulseResponses.clear();
    partitionOutputs.clear();
    summedOutput = Signal32();
    numIRs = numChannels = 0;
    inputBlockSize = -1;
    head.clearFilter();
    freeBuffers();
    lastForm = Form::none;
}

void FirFilter::buildResponses (const std::vector<Signal32>& responses, int blockSize)
{
    const std::vector<Signal32> stored = responses; // the argument may be our own list
    impulseResponses = stored;

    const int newNumIRs = (int) stored.size();
    const int newNumChannels = stored.empty() ? 0 : stored.front().getNumChannels();
    const int mode = modeFor (blockSize);

    const bool restart = newNumIRs != numIRs || newNumChannels != numChannels || summedOnly != layoutSummedOnly
                         || (mode > 0 ? inputBlockSize != mode : inputBlockSize >= 0);

    if (restart)
        deletePartitions();

    numIRs = newNumIRs;
    numChannels = newNumChannels;
    layoutSummedOnly = summedOnly;
    inputBlockSize = mode;
    maxChunk = mode > 0 ? std::max (mode, variableChunk) : variableChunk;

    const int length = stored.empty() ? 0 : stored.front().getNumSamples();
    const auto layout = numIRs > 0 ? computeLayout (length, mode, loadDistribution, loadDistributionPeriod)
                                   : std::vector<Section>();

    // A partition stays (with its history) only where offset and size both match.
    std::vector<Partition*> next (layout.size(), nullptr);

    for (std::size_t k = 0; k < layout.size(); ++k)
    {
        if (k < partitions.size() && partitions[k] != nullptr
            && partitions[k]->offset == layout[k].offset && partitions[k]->size == layout[k].size)
        {
            next[k] = partitions[k];
            partitions[k] = nullptr;
        }
    }

    for (auto it = partitions.rbegin(); it != partitions.rend(); ++it)
        delete *it;

    partitions = std::move (next);

    // The new partitions start from silence at the current input position.
    for (std::size_t k = 0; k < layout.size(); ++k)
        if (partitions[k] == nullptr)
            partitions[k] = new Partition (numChannels, numIRs, layout[k].offset, layout[k].size, maxChunk, position,
                                           mode > 0, partitionOutputCount(), frameShiftFor (layout[k], mode));

    for (auto* p : partitions)
        p->setImpulseResponses (stored);

    buildFixedLayouts (length);

    for (auto* p : fixedPartitions)
        p->setImpulseResponses (stored);

    if (mode < 0 && numIRs > 0)
        head.setFilter (stored, numChannels, headTaps, maxChunk);
    else
        head.clearFilter();

    // The head starts from a zero history here.
    headValidFrom = position;
    headRunning = true;

    rebuildBuffers();
    chooseFixedLayouts();
}

void FirFilter::buildFixedLayouts (int length)
{
    // The first partitions of each fixed-block layout, by block length.
    std::vector<std::pair<int, std::vector<Section>>> wanted;

    if (inputBlockSize < 0 && numIRs > 0 && length > 0)
    {
        for (int blockSize = 64; blockSize <= std::min (fixedBlockLimit, variableChunk); blockSize *= 2)
        {
            // The variable layout must have a boundary at the block length.
            bool fits = true;
            for (auto* p : partitions)
                fits = fits && (p->offset >= blockSize || p->offset + p->size <= blockSize);

            if (! fits)
                continue;

            std::vector<Section> first { { 0, blockSize } };
            for (int size = blockSize; size < headTaps; size *= 2)
                if (size < length)
                    first.push_back ({ size, size });

            wanted.emplace_back (blockSize, std::move (first));
        }
    }

    // Partitions of an unchanged place and size stay, with their history.
    std::vector<std::unique_ptr<Partition>> kept;

    for (const auto& [blockSize, sections] : wanted)
        for (const auto& section : sections)
        {
            const auto same = [&] (const Partition* p) { return p->offset == section.offset && p->size == section.size; };

            if (std::find_if (kept.begin(), kept.end(), [&] (const auto& p) { return same (p.get()); }) != kept.end())
                continue;

            const auto found = std::find_if (fixedPartitions.begin(), fixedPartitions.end(),
                                             [&] (const Partition* p) { return p != nullptr && same (p); });

            if (found != fixedPartitions.end())
            {
                kept.emplace_back (*found);
                *found = nullptr;
            }
            else
            {
                kept.push_back (std::make_unique<Partition> (numChannels, numIRs, section.offset, section.size, maxChunk,
                                                             position, false, partitionOutputCount(), 0));
            }
        }

    fixedLayouts.clear();

    for (auto* p : fixedPartitions)
        delete p;

    fixedPartitions.clear();
    fixedPartitions.reserve (kept.size());

    for (auto& p : kept)
        fixedPartitions.push_back (p.release());

    for (const auto& [blockSize, sections] : wanted)
    {
        FixedLayout layout;
        layout.blockSize = blockSize;

        for (const auto& section : sections)
            for (auto* p : fixedPartitions)
                if (p->offset == section.offset && p->size == section.size)
                    layout.partitions.push_back (p);

        for (auto* p : partitions)
            if (p->offset >= blockSize)
                layout.partitions.push_back (p);

        fixedLayouts.push_back (std::move (layout));
    }

    layoutPending = true;
}

void FirFilter::chooseFixedLayouts() noexcept
{
    for (auto& layout : fixedLayouts)
        for (const bool summed : { false, true })
        {
            const auto inLayout = [&] (const Partition* p)
            { return std::find (layout.partitions.begin(), layout.partitions.end(), p) != layout.partitions.end(); };

            double fixedCost = 0.0, variableCost = head.getNumLiveFilters() * head.getNumTaps() * headCostPerTap;

            for (auto* p : fixedPartitions)
                if (inLayout (p))
                    fixedCost += p->estimatedCost (summed, transformCostPerSample (p->size), productCostPerSample, outputCostPerSample);

            for (auto* p : partitions)
                if (! inLayout (p))
                    variableCost += p->estimatedCost (summed, transformCostPerSample (p->size), productCostPerSample, outputCostPerSample);

            layout.cheaper[summed ? 1 : 0] = fixedCost < variableCost;
        }

    layoutPending = true;
}

void FirFilter::selectLayout (int blockLength, Form form) noexcept
{
    int wanted = -1;

    for (int k = 0; k < (int) fixedLayouts.size(); ++k)
        if (fixedLayouts[(std::size_t) k].blockSize == blockLength && fixedLayouts[(std::size_t) k].cheaper[form == Form::summed ? 1 : 0])
            wanted = k;

    if (wanted == activeLayout && ! layoutPending)
        return;

    // Partitions that join restart from the input history; those that leave
    // stop, and what they computed ahead is never taken.
    const auto& active = wanted >= 0 ? fixedLayouts[(std::size_t) wanted].partitions : partitions;

    for (const auto* list : { &partitions, &fixedPartitions })
        for (auto* p : *list)
        {
            const bool used = std::find (active.begin(), active.end(), p) != active.end();

            if (used && ! p->running)
                p->restart (position);

            p->running = used;
        }

    if (wanted < 0 && inputBlockSize < 0)
    {
        if (! headRunning)
            reloadHeadHistory();

        headRunning = true;
    }
    else
    {
        headRunning = false;
    }

    activeLayout = wanted;
    layoutPending = false;
}

void FirFilter::reloadHeadHistory() noexcept
{
    const int length = head.getHistoryLength();

    if (length <= 0 || inputRing == nullptr)
        return;

    // The head's history before headValidFrom is zero, as after its last rebuild.
    for (int c = 0; c < numChannels; ++c)
    {
        const float* ring = inputRing + (std::size_t) c * (std::size_t) ringSize;

        for (int k = 0; k < length; ++k)
        {
            const std::int64_t at = position - length + k;
            timeBuffer[k] = at >= headValidFrom && at >= 0 ? ring[at & (ringSize - 1)] : 0.0f;
        }

        head.loadHistory (c, timeBuffer);
    }
}

void FirFilter::rebuildBuffers()
{
    int largest = 0;
    for (auto* p : partitions)
        largest = std::max (largest, p->size);
    for (auto* p : fixedPartitions)
        largest = std::max (largest, p->size);

    // Input history: the largest window (2N), the time a frame may wait for its
    // stages (up to N more) and a chunk.
    const int neededRing = nextPowerOfTwo (3LL * largest + maxChunk + 1);

    if (neededRing > ringSize || inputRing == nullptr || numChannels > ringChannels)
    {
        const int keptChannels = std::min (numChannels, ringChannels);
        const int newRingSize = std::max (neededRing, ringSize);
        float* ring = vec::allocate<float> (std::max (1, numChannels) * newRingSize);
        vec::zero (ring, std::max (1, numChannels) * newRingSize);

        // Keep the history that kept partitions still need.
        if (inputRing != nullptr)
            for (int c = 0; c < keptChannels; ++c)
                for (int k = 1; k <= std::min<std::int64_t> (ringSize, position); ++k)
                {
                    const std::int64_t at = position - k;
                    ring[(std::size_t) c * (std::size_t) newRingSize + (std::size_t) (at & (newRingSize - 1))]
                        = inputRing[(std::size_t) c * (std::size_t) ringSize + (std::size_t) (at & (ringSize - 1))];
                }

        vec::free (inputRing);
        inputRing = ring;
        ringSize = newRingSize;
        ringChannels = std::max (1, numChannels);
    }

    vec::free (timeBuffer);
    vec::free (accumulator);
    vec::free (spectrumBuffer);
    vec::free (zeroChannel);
    timeBuffer = accumulator = spectrumBuffer = zeroChannel = nullptr;

    // Every buffer is written here, on the building thread: the first touch of
    // a fresh page costs a page fault, which must not fall on the audio thread
    // in the first blocks after a new filter is installed.
    const int timeLength = std::max (2 * largest, 2 * largest - 1 + maxChunk) + 16;
    timeBuffer = vec::allocate<float> (timeLength);
    vec::zero (timeBuffer, timeLength);
    accumulator = vec::allocate<float> (2 * roundUpTo16 (largest + 1));
    vec::zero (accumulator, 2 * roundUpTo16 (largest + 1));
    spectrumBuffer = vec::allocate<float> (roundUpTo16 (2 * (largest + 1)));
    vec::zero (spectrumBuffer, roundUpTo16 (2 * (largest + 1)));
    zeroChannel = vec::allocate<float> (maxChunk);
    vec::zero (zeroChannel, maxChunk);

    const int numOutputs = std::max (1, numIRs * numChannels);
    inputPointers.assign ((std::size_t) std::max (1, numChannels), nullptr);
    sourcePointers.assign ((std::size_t) std::max (1, numChannels), nullptr);
    outputPointers.assign ((std::size_t) numOutputs, nullptr);
    headPointers.assign ((std::size_t) numOutputs, nullptr);

    // Results sized (and touched) for the longest block, so that the block
    // steps neither allocate nor fault (fresh storage, so that a shorter
    // longest block gives the memory back). processMultiple on a filter kept
    // for processSummed only gives silence: a chunk's room suffices there.
    resultLength = std::max (maxChunk, maxBlockLength);
    partitionOutputs.assign ((std::size_t) numIRs, Signal32());
    for (auto& s : partitionOutputs)
    {
        s.ensureDimensions (numChannels, layoutSummedOnly ? maxChunk : resultLength);
        s.clear();
    }
    summedOutput = Signal32 (numIRs, resultLength);
    summedOutput.clear();

    lastForm = Form::none;
}

bool FirFilter::setInputBlockSize (int blockSize)
{
    const int mode = modeFor (blockSize);

    if (mode == inputBlockSize || impulseResponses.empty())
        return false;

    setMultipleIRs (impulseResponses, mode);
    return true;
}

bool FirFilter::exchangeResponses (FirFilter& prepared) noexcept
{
    if (&prepared == this)
        return true;

    if (numIRs != prepared.numIRs || numChannels != prepared.numChannels || inputBlockSize != prepared.inputBlockSize
        || layoutSummedOnly != prepared.layoutSummedOnly || resultLength != prepared.resultLength
        || partitions.size() != prepared.partitions.size() || head.getNumTaps() != prepared.head.getNumTaps()
        || impulseResponses.empty() || prepared.impulseResponses.empty()
        || impulseResponses.front().getNumSamples() != prepared.impulseResponses.front().getNumSamples())
        return false;

    for (std::size_t k = 0; k < partitions.size(); ++k)
        if (partitions[k]->offset != prepared.partitions[k]->offset || partitions[k]->size != prepared.partitions[k]->size)
            return false;

    if (fixedPartitions.size() != prepared.fixedPartitions.size())
        return false;

    for (std::size_t k = 0; k < fixedPartitions.size(); ++k)
        if (fixedPartitions[k]->offset != prepared.fixedPartitions[k]->offset
            || fixedPartitions[k]->size != prepared.fixedPartitions[k]->size)
            return false;

    // Every check passed: exchange the head first (it can still refuse on a
    // different block limit), then the spectra, which cannot fail any more.
    if (! head.exchangeTaps (prepared.head))
        return false;

    for (std::size_t k = 0; k < partitions.size(); ++k)
        partitions[k]->exchangeSpectra (*prepared.partitions[k]);

    for (std::size_t k = 0; k < fixedPartitions.size(); ++k)
        fixedPartitions[k]->exchangeSpectra (*prepared.fixedPartitions[k]);

    impulseResponses.swap (prepared.impulseResponses);

    // Other silent sections may favour the other layout for some block lengths.
    chooseFixedLayouts();
    prepared.chooseFixedLayouts();
    return true;
}

void FirFilter::swap (FirFilter& other) noexcept
{
    impulseResponses.swap (other.impulseResponses);
    partitions.swap (other.partitions);
    partitionOutputs.swap (other.partitionOutputs);
    std::swap (summedOutput, other.summedOutput);
    std::swap (numChannels, other.numChannels);
    std::swap (numIRs, other.numIRs);
    std::swap (inputBlockSize, other.inputBlockSize);
    head.swap (other.head);
    std::swap (loadDistributionPeriod, other.loadDistributionPeriod);
    std::swap (loadDistribution, other.loadDistribution);
    std::swap (lastForm, other.lastForm);
    std::swap (position, other.position);
    std::swap (maxChunk, other.maxChunk);
    std::swap (resultLength, other.resultLength);
    std::swap (maxBlockLength, other.maxBlockLength);
    std::swap (ringSize, other.ringSize);
    std::swap (ringChannels, other.ringChannels);
    std::swap (inputRing, other.inputRing);
    std::swap (timeBuffer, other.timeBuffer);
    std::swap (accumulator, other.accumulator);
    std::swap (spectrumBuffer, other.spectrumBuffer);
    std::swap (zeroChannel, other.zeroChannel);
    sourcePointers.swap (other.sourcePointers);
    inputPointers.swap (other.inputPointers);
    outputPointers.swap (other.outputPointers);
    headPointers.swap (other.headPointers);
    std::swap (fixedBlockLimit, other.fixedBlockLimit);
    fixedPartitions.swap (other.fixedPartitions);
    fixedLayouts.swap (other.fixedLayouts);
    std::swap (activeLayout, other.activeLayout);
    std::swap (layoutPending, other.layoutPending);
    std::swap (headRunning, other.headRunning);
    std::swap (headValidFrom, other.headValidFrom);
    std::swap (summedOnly, other.summedOnly);
    std::swap (layoutSummedOnly, other.layoutSummedOnly);
    std::swap (transformWork, other.transformWork);
}

void FirFilter::reset() noexcept
{
    position = 0;
    vec::zero (inputRing, std::max (1, numChannels) * ringSize);

    for (auto* p : partitions)
        p->reset (0);

    for (auto* p : fixedPartitions)
        p->reset (0);

    head.reset();
    headValidFrom = 0;
    headRunning = true;
    layoutPending = true;
}

std::vector<FirFilter::Section> FirFilter::getLayout() const
{
    std::vector<Section> layout;
    for (auto* p : partitions)
        layout.push_back ({ p->offset, p->size });
    return layout;
}

std::vector<FirFilter::Section> FirFilter::getFixedBlockLayout (int blockSize) const
{
    std::vector<Section> layout;

    for (const auto& fixed : fixedLayouts)
        if (fixed.blockSize == blockSize)
            for (auto* p : fixed.partitions)
                layout.push_back ({ p->offset, p->size });

    return layout;
}

int FirFilter::getActiveFixedBlockSize() const noexcept
{
    return activeLayout >= 0 ? fixedLayouts[(std::size_t) activeLayout].blockSize : -1;
}

void FirFilter::writeInput (const float* const* in, int offset, int n) noexcept
{
    const int index = (int) (position & (ringSize - 1));
    const int firstPart = std::min (n, ringSize - index);

    for (int c = 0; c < numChannels; ++c)
    {
        const float* src = in[c] == zeroChannel ? zeroChannel : in[c] + offset;
        float* ring = inputRing + (std::size_t) c * (std::size_t) ringSize;
        vec::copy (src, ring + index, firstPart);
        vec::copy (src + firstPart, ring, n - firstPart);
    }
}

void FirFilter::runChunk (const float* const* in, float* const* out, int offset, int n, Form form) noexcept
{
    const bool summed = form == Form::summed;
    const int numOutputs = summed ? numIRs : numIRs * numChannels;

    writeInput (in, offset, n);

    // The head (variable layout) writes the chunk's outputs; otherwise start from zero.
    if (inputBlockSize < 0 && activeLayout < 0)
    {
        for (int c = 0; c < numChannels; ++c)
            inputPointers[(std::size_t) c] = in[c] == zeroChannel ? zeroChannel : in[c] + offset;

        for (int k = 0; k < numOutputs; ++k)
            headPointers[(std::size_t) k] = out[k] + offset;

        if (summed)
            head.processSummed (inputPointers.data(), headPointers.data(), n);
        else
            head.process (inputPointers.data(), headPointers.data(), n);
    }
    else
    {
        for (int k = 0; k < numOutputs; ++k)
            vec::zero (out[k] + offset, n);
    }

    position += n;

    FirFilterShared shared;
    shared.ring = inputRing;
    shared.ringSize = ringSize;
    shared.position = position;
    shared.time = timeBuffer;
    shared.accumulator = accumulator;
    shared.spectrum = spectrumBuffer;
    shared.stageWork = &transformWork;

    for (auto* p : activeLayout >= 0 ? fixedLayouts[(std::size_t) activeLayout].partitions : partitions)
    {
        p->computeReadyFrames (shared, summed, n);
        p->addOutput (shared, out, offset, n, summed);
    }
}

void FirFilter::prepareBlock (const Signal32& input, Form form)
{
    if (lastForm != Form::none && lastForm != form)
        reset();

    lastForm = form;
}

const std::vector<Signal32>& FirFilter::processMultiple (const Signal32& input)
{
    const int n = input.getNumSamples();
    prepareBlock (input, Form::multiple);

    for (auto& s : partitionOutputs)
        s.ensureDimensions (numChannels, n);

    if (numIRs == 0 || numChannels == 0 || n == 0)
        return partitionOutputs;

    // A filter kept for processSummed has no room for these outputs.
    if (layoutSummedOnly)
    {
        for (auto& s : partitionOutputs)
            s.clear();
        return partitionOutputs;
    }

    selectLayout (n, Form::multiple);

    // Missing input channels read silence.
    for (int c = 0; c < numChannels; ++c)
        sourcePointers[(std::size_t) c] = c < input.getNumChannels() ? input.getChannelData (c) : zeroChannel;

    for (int i = 0; i < numIRs; ++i)
        for (int c = 0; c < numChannels; ++c)
            outputPointers[(std::size_t) (i * numChannels + c)] = partitionOutputs[(std::size_t) i].getChannelData (c);

    for (int offset = 0; offset < n; offset += maxChunk)
        runChunk (sourcePointers.data(), outputPointers.data(), offset, std::min (maxChunk, n - offset), Form::multiple);

    return partitionOutputs;
}

Signal32 FirFilter::process (const Signal32& input)
{
    const auto& outputs = processMultiple (input);

    if (outputs.empty())
        return Signal32 (input.getNumChannels(), input.getNumSamples(), 0.0f);

    return outputs.front();
}

Signal32 FirFilter::processSummed (const Signal32& input)
{
    const int n = input.getNumSamples();
    prepareBlock (input, Form::summed);
    summedOutput.ensureDimensions (numIRs, n);

    if (numIRs == 0 || n == 0)
        return summedOutput;

    if (numChannels == 0)
    {
        summedOutput.clear();
        return summedOutput;
    }

    selectLayout (n, Form::summed);

    for (int c = 0; c < numChannels; ++c)
        sourcePointers[(std::size_t) c] = c < input.getNumChannels() ? input.getChannelData (c) : zeroChannel;

    for (int o = 0; o < numIRs; ++o)
        outputPointers[(std::size_t) o] = summedOutput.getChannelData (o);

    for (int offset = 0; offset < n; offset += maxChunk)
        runChunk (sourcePointers.data(), outputPointers.data(), offset, std::min (maxChunk, n - offset), Form::summed);

    return summedOutput;
}
} // namespace zarn::audio
