#pragma once

// Zero-latency convolution of multichannel blocks with long impulse responses:
// non-uniform partitioned overlap-save with a direct-form head.

#include "DirectFormFir.h"
#include "RealFft.h"
#include "Signal.h"

#include <cstdint>
#include <vector>

namespace zarn::audio
{
/** Convolves a multichannel signal block by block with one or several impulse
    responses of equal shape, with no latency and for any block length.

    Each response is split into a 128-tap direct-form head and FFT partitions
    whose sizes double along the response (non-uniform partitioned
    overlap-save): partition (offset, N) convolves taps [offset, offset + N)
    with an FFT of 2N once every N input samples. In the fixed mode (a block
    size that is a power of two above 128) a first partition of the block size
    replaces the head, and every block must have exactly that length (or a
    multiple of it). With load distribution on, every period-th doubling is
    followed by an extra half-size partition, which moves the FFT work of the
    larger partitions into other blocks than that of the smaller ones.

    Three forms: process (each channel through the first response),
    processMultiple (each channel through every response) and processSummed
    (output o = sum over c of input c convolved with channel c of response o).
    Use one form per filter; switching to another form restarts from silence.
    The results are member storage reused from block to block: use them before
    the next call.

    Set-up (constructors, setImpulseResponse, setMultipleIRs, setInputBlockSize
    when it rebuilds) allocates and computes spectra; reset() and the block
    steps never allocate, lock or plan transforms. One thread at a time: the
    owner serialises every call. */
class FirFilter
{
public:
    /** One partition of the layout: the taps [offset, offset + size). */
    struct Section
    {
        int offset = 0;
        int size = 0;
        bool operator== (const Section& other) const noexcept { return offset == other.offset && size == other.size; }
    };

    FirFilter();
    FirFilter (const Signal32& impulseResponse, int inputBlockSize);
    ~FirFilter();

    FirFilter (const FirFilter&) = delete;
    FirFilter& operator= (const FirFilter&) = delete;

    /** Takes effect at the next layout; call before the first response. */
    void setLoadDistribution (bool enabled, int period);

    /** Besides the variable layout, prepares a fixed-block layout for every
        power-of-two block length from 64 up to min (maxBlockSize, 1024) at
        which the variable layout has a partition boundary: one FFT partition
        of the block length, or below 128 the block length and its doublings
        up to 128, take the place of the direct-form head and of the partitions
        below that length. In the variable mode a block of such a length then
        runs in its fixed-block layout wherever that takes fewer operations
        than the head (always from 128 on; at 64 for a matrix with many live
        pairs per transform), every other block in the variable layout. The
        change happens at a block boundary without allocating or planning:
        partitions that join restart from the input history and the head
        reloads its history from it, so the output stays the same convolution.
        Takes effect at the next layout, like setLoadDistribution; 0 or less
        (the default) prepares none. */
    void setFixedBlockLayouts (int maxBlockSize);

    /** The longest block the caller will pass: the results of the block steps
        are sized for it at every layout (and for at least one chunk), so that
        no block up to that length allocates. Takes effect at the next layout,
        like setLoadDistribution; a longer block still works, but its first
        call grows the results. */
    void setMaxBlockLength (int maxBlockLength);

    /** Declares that the filter runs with processSummed only (takes effect at
        the next layout, like setLoadDistribution): its partitions then keep
        computed output for numIRs channels instead of numIRs x numChannels.
        process and processMultiple then give silence. */
    void setSummedOnly (bool summedOnly);

    void setImpulseResponse (const Signal32& impulseResponse, int inputBlockSize);

    /** Stores the responses (sharing them) and builds the layout. inputBlockSize:
        a power of two above 128 selects the fixed mode for that block size,
        anything else (-1, up to 128, not a power of two) the variable mode.
        Partitions whose offset and size stay keep their history. When an
        allocation fails, the filter is left without responses (its blocks
        give silence) and the exception goes on. */
    void setMultipleIRs (const std::vector<Signal32>& impulseResponses, int inputBlockSize);

    /** Rebuilds the layout when a block size of blockSize needs another mode or
        fixed size; true when it rebuilt (the convolution then restarts from
        silence). False without responses. */
    bool setInputBlockSize (int blockSize);

    /** Installs the responses of `prepared`, a filter that setMultipleIRs has
        built off the audio thread with the same number of responses, channel
        count, mode, load distribution, length and longest block, and keeps this filter's
        history: section spectra and head taps change hands by pointer, so the
        call neither allocates nor transforms and fits a short critical section.
        `prepared` receives the previous responses. False, with nothing
        changed, when the two differ in shape. */
    bool exchangeResponses (FirFilter& prepared) noexcept;

    /** Exchanges everything with `other` (responses, layout and history) in
        constant time: the way to install a filter of another shape that was
        built off the audio thread. */
    void swap (FirFilter& other) noexcept;

    /** Silence: every partition back to a zero history, the head's history zeroed. */
    void reset() noexcept;

    /** The first response's output: input's channels convolved channel by channel. */
    Signal32 process (const Signal32& input);

    /** Entry i: each input channel c convolved with channel c of response i. */
    const std::vector<Signal32>& processMultiple (const Signal32& input);

    /** numIRs channels: channel o = sum over c of input c convolved with channel c of response o. */
    Signal32 processSummed (const Signal32& input);

    // Introspection
    std::vector<Section> getLayout() const;
    /** The prepared fixed-block layout for blockSize, in offset order; empty when there is none. */
    std::vector<Section> getFixedBlockLayout (int blockSize) const;
    /** The block length whose fixed-block layout the last block ran in; -1 for the variable layout. */
    int getActiveFixedBlockSize() const noexcept;
    int getHeadLength() const noexcept { return inputBlockSize < 0 ? head.getNumTaps() : 0; }
    int getInputBlockSize() const noexcept { return inputBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }
    int getNumIRs() const noexcept { return numIRs; }
    /** The lengths of all transforms the block steps have computed so far,
        summed: the measure of how the work falls into blocks. */
    std::int64_t getTransformWork() const noexcept { return transformWork; }

    /** The layout that setMultipleIRs builds for a response of `length` taps. */
    static std::vector<Section> computeLayout (int length, int inputBlockSize, bool loadDistribution, int period);

    /** The mode a block size selects: the fixed size, or -1 for the variable mode. */
    static int modeFor (int blockSize) noexcept;

private:
    class Partition;
    enum class Form { none, multiple, summed };

    /** The partitions of one prepared fixed-block layout, in offset order:
        its own first partitions and the variable layout's from blockSize on. */
    struct FixedLayout
    {
        int blockSize = 0;
        std::vector<Partition*> partitions;
        bool cheaper[2] {}; // [summed]: fewer operations than the head and the partitions it replaces
    };

    /** setMultipleIRs' work; it may throw part-way (out of memory). */
    void buildResponses (const std::vector<Signal32>& impulseResponses, int inputBlockSize);
    /** No responses, no partitions, no buffers: what a failed build leaves. */
    void clearResponses() noexcept;
    void deletePartitions() noexcept;
    void prepareBlock (const Signal32& input, Form form);
    void selectLayout (int blockLength, Form form) noexcept;
    void reloadHeadHistory() noexcept;
    void buildFixedLayouts (int length);
    void chooseFixedLayouts() noexcept;
    void runChunk (const float* const* in, float* const* out, int offset, int n, Form form) noexcept;
    void rebuildBuffers();
    void writeInput (const float* const* in, int offset, int n) noexcept;
    void freeBuffers() noexcept;
    int partitionOutputCount() const noexcept;
    static int frameShiftFor (Section section, int mode) noexcept;

    // swap() exchanges every member below: a new member must be added there too.
    std::vector<Signal32> impulseResponses;
    std::vector<Partition*> partitions;
    std::vector<Signal32> partitionOutputs; // the results of processMultiple
    Signal32 summedOutput;                  // the result of processSummed
    int numChannels = 0;
    int numIRs = 0;
    int inputBlockSize = -1;
    DirectFormFir head;
    int loadDistributionPeriod = 1;
    bool loadDistribution = false;
    int maxBlockLength = 0;          // as set, for the next layout
    bool summedOnly = false;         // as set, for the next layout
    bool layoutSummedOnly = false;   // as the partitions were built

    // Fixed-block layouts of the variable mode.
    int fixedBlockLimit = 0;                  // the largest block length to prepare a layout for
    std::vector<Partition*> fixedPartitions;  // owned: the partitions only fixed-block layouts use
    std::vector<FixedLayout> fixedLayouts;
    int activeLayout = -1;                    // index into fixedLayouts; -1: the variable layout
    bool layoutPending = true;                // the next block re-checks which partitions run
    bool headRunning = true;                  // the head's history follows the input
    std::int64_t headValidFrom = 0;           // the head's history before this position is zero

    // Block-step state shared by the partitions.
    Form lastForm = Form::none;
    std::int64_t position = 0; // input samples since the last reset
    int maxChunk = 0;          // the longest piece a block is cut into
    int resultLength = 0;      // the block length the results are sized for
    int ringSize = 0;          // input history per channel (a power of two)
    int ringChannels = 0;      // channels the input history holds
    float* inputRing = nullptr;
    float* timeBuffer = nullptr;    // 2N samples for the largest partition
    float* accumulator = nullptr;   // one product spectrum of the largest partition (split)
    float* spectrumBuffer = nullptr; // one interleaved spectrum of the largest partition
    float* zeroChannel = nullptr;   // stands in for missing input channels
    std::vector<const float*> sourcePointers; // the block's input channels
    std::vector<const float*> inputPointers;  // the chunk's input channels
    std::vector<float*> outputPointers;
    std::vector<float*> headPointers;
    std::int64_t transformWork = 0; // see getTransformWork
};
} // namespace zarn::audio
