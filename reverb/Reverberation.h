#pragma once

// Reverberation: the surround reverb engine behind BaseAudioProcessor.
//
// Signal flow of one block: early reflections (a matrix convolution from every
// input to every output speaker), a 16-line feedback delay network for the late
// tail running in an internal format of 1, 2 or 4 channels (down-mixed from the
// input, up-mixed to the output speakers), random modulation of the tail, the
// output equaliser's random-phase filter on the tail, a crossfading pre-delay of
// early reflections plus tail, stereo spread, and the dry and wet levels ramped
// from block to block. The engine idles (dry routing only) once the input has
// been silent for longer than twice the decay.
//
// Threads:
//  - process: the audio thread. It never allocates once the engine is formatted,
//    for blocks up to maxBlockSize as it stood at the last setFormat (1024 when
//    none was given; a longer block grows the stores once): every per-block
//    store, the convolution filters' results included, holds that length
//    through every rebuild. It never runs a convolution rebuild or plans a
//    transform, and takes only tailLock and erLock (it never waits for an
//    early-reflection install).
//  - setParameterValue, getParameterValue, getParameterRange: any thread.
//    Cheap consequences (gains, lengths, modulation, pre-delay target) are
//    applied at once under the locks; expensive rebuilds are marked pending.
//  - effectuateParameterChanges: any thread but the audio thread (rebuilds).
//  - setFormat, reset: the thread that prepares playback, while no block runs;
//    both are safe against parameter changes arriving on other threads.
//  - evaluateReverbTime: any thread; it reads only the parameters.
//
// Out of memory: every set-up allocates what it builds before it lets go of
// what it replaces, so a std::bad_alloc leaves nothing dangling. A setFormat
// that throws leaves the engine unformatted (silent, see setFormat) until one
// completes; a rebuild that fails keeps the running filters and leaves its
// change pending for the next effectuateParameterChanges, which throws nothing.
//
// Floating-point modes: process, setFormat, reset, setParameterValue and
// effectuateParameterChanges switch flush-to-zero and denormals-are-zero on for
// their own duration and restore the caller's modes on leaving, so results do
// not depend on the calling thread and the host's threads are left as found.
//
// Convolution block-length policy: both convolution filters always run in
// their variable-block mode, so any host block length (including lengths that
// change from block to block) is processed without re-partitioning; a change
// of block length never rebuilds anything on the audio thread. Both also keep
// fixed-block layouts for the power-of-two block lengths up to the host's
// largest block: a block of such a length runs with a first FFT partition of
// its length in place of the direct-form head wherever that is cheaper, and
// the filters change between the layouts at any block boundary without
// allocating.

#include "dsp/BaseAudioProcessor.h"
#include "dsp/Delay.h"
#include "dsp/DspCore.h"
#include "dsp/FirFilter.h"
#include "dsp/FractionalDelay.h"
#include "dsp/Signal.h"
#include "reverb/PhaseRandomization.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zarn::audio
{
class Reverberation : public BaseAudioProcessor
{
public:
    enum Parameter
    {
        DryLevel = 0,
        ReverbLevel,
        ReverbTime,
        LowBoost,
        CrossOverFreq,
        CutOffFreq,
        PreDelay,
        RoomSize,
        StereoSpread,
        ModulationRate,
        ModulationDepth,
        ERLevel,
        ERType,
        PostHPCutOff,
        PostHPSlope,
        PostLSCutOff,
        PostLSGain,
        PostLSSlope,
        PostHSCutOff,
        PostHSGain,
        PostHSSlope,
        PostLPCutOff,
        PostLPSlope,
        BypassDrySignal,
        BypassLateReverb,
        BypassER,
        numParameters
    };

    static constexpr int numLines = 16;
    static constexpr int maxInternalChannels = 4;

    /** Ready to process mono in, mono out at 48000 Hz. */
    Reverberation();
    ~Reverberation() override;

    /** Formats the engine for the pair; false (and nothing changed, the
        previous formats kept) when the sample rates differ or are not valid.
        When building throws (std::bad_alloc), the engine is left unformatted
        until a later setFormat completes: process answers an empty signal,
        parameter changes only keep their values, and nothing that the failed
        call left half-built is used. */
    bool setFormat (const AudioFormat& input, const AudioFormat& output) override;

    void getParameterRange (int index, float& min, float& max) override;
    float getParameterValue (int index) override;
    void setParameterValue (int index, float value, bool effectuate) override;
    void effectuateParameterChanges() override;
    void reset() override;

    /** One block. The result is member storage that the next call overwrites;
        when the engine idles without channel conversion it is the input itself;
        an empty signal while the engine is unformatted (see setFormat). */
    Signal32 process (const Signal32& input) override;

    /** Decay time in seconds at `frequency` of the loop through delay line
        `line` (0-15) with the current parameters. Any thread. */
    float evaluateReverbTime (float frequency, int line) const;

    /** False after a setFormat that failed part-way, until one completes. */
    bool isFormatted() const noexcept { return formatted.load (std::memory_order_relaxed); }

    /** Internal channel format chosen by the last successful setFormat. */
    int getInternalChannels() const noexcept { return internalChannels; }
    bool isConvertingChannels() const noexcept { return convertChannels; }

    /** Delay-line length in samples of channel `channel` of line `line`. */
    int getLineLength (int channel, int line) const noexcept { return lineLengths[channel][line]; }
    float getLineGain (int line) const noexcept { return lineGains[line]; }
    float getBaseDelay (int line) const noexcept { return baseDelays[line]; }

    /** True while the input has been silent long enough for the engine to idle. */
    bool isIdle() const noexcept;

    /** Pending rebuild marks (for the editor and tests). */
    bool isEarlyReflectionRebuildPending() const noexcept { return erDirty.load(); }
    bool isPostFilterRebuildPending() const noexcept { return postDirty.load(); }

    /** The work of the rebuilds since construction, counted: how many of each
        kind ran, and the samples they built (every channel of every
        early-reflection response; every channel of the tail's output
        filter). Both grow with the sample rate of the format they are built
        for. For tests and benchmarks; any thread. */
    struct RebuildWork
    {
        std::int64_t earlyReflectionRebuilds = 0;
        std::int64_t earlyReflectionSamples = 0;
        std::int64_t tailFilterRebuilds = 0;
        std::int64_t tailFilterSamples = 0;
    };

    RebuildWork getRebuildWork() const noexcept;

    /** The late tail of one block in the internal format (member storage).
        Called with tailLock held. */
    Signal32 processTail (const Signal32& input);

    /** Feedback permutation of the network: swaps left and right of every
        channel pair (a single channel is copied). destination is sized like source. */
    void swapLeftRight (const Signal32& source, Signal32& destination) const;

    // Channel conversion between the host layouts and the internal format.
    // Each returns member storage overwritten by the next call of the same operation.
    Signal32 downMixSignal (const Signal32& input);
    Signal32 upMixSignal (const Signal32& internal);
    /** The dry routing from the input to the output speakers; the input itself
        when the layouts are identical. */
    Signal32 convertChannelFormat (const Signal32& input);
    Signal32 applyStereoSpread (const Signal32& signal, float spread);
    /** The signal times a gain in dB, glided along half a cosine from the
        previous gain when the two differ. */
    Signal32 applySmoothScaling (float gainDb, float previousGainDb, const Signal32& signal);

    // Early reflections and output equaliser (built in their own sources).
    /** One enveloped noise burst of a reflection heard from `inputChannel`, one channel per output speaker. */
    Signal32 createEnvelopedNoise (int inputChannel, float attack, float decay, float directivity, unsigned& seed);
    /** The output equaliser's magnitude at numBins frequencies from 0 Hz to half the sample rate. */
    Signal32 getEqFrequencyResponse (int numBins);
    /** The output equaliser as a linear-phase response of `length` taps, one channel per input channel. */
    Signal32 createEqualizerImpulseResponse (int length);
    /** Zero-phase filtering of every channel of `signal` with the matching channel of `response`. */
    Signal32 applyFilter (const Signal32& signal, const Signal32& response);

private:
    // ---- frame (Reverberation.cpp)
    float param (int index) const noexcept { return parameters[index].load (std::memory_order_relaxed); }
    void storeParameter (int index, float value) noexcept { parameters[index].store (value, std::memory_order_relaxed); }
    void updatePreDelay();
    void updateModulation();
    /** Load distribution, fixed-block layouts and whether only processSummed
        runs it, before a convolution filter's first response. */
    void configureConvolution (FirFilter& filter, bool summedOnly) const;
    void prepareBuffers (int numSamples);
    float idleLimit() const noexcept;

    // ---- channel conversion (ReverberationChannels.cpp)
    void computeRouting();
    static void cornerWeights (const SpeakerPosition& p, float w[4]) noexcept;
    static bool carriesTail (const SpeakerPosition& p) noexcept;
    static void fillSinusRamp (float* dst, int n, float from, float to) noexcept;
    /** destination (=|+=) signal scaled by gainDb, ramped from previousGainDb; no allocation. */
    void mixScaled (Signal32& destination, const Signal32& signal, float gainDb, float previousGainDb, bool accumulate);

    // ---- late tail (ReverberationTail.cpp)
    void allocateDelayLines();
    void updateRoomSize();
    void updateGains();
    void processTailFrame (const float* const* in, float* const* out, int n) noexcept;
    void resetTail() noexcept;

    // ---- early reflections (ReverberationEarlyReflections.cpp)
    void updateEarlyReflections();

    // ---- output equaliser and its tail filter (ReverberationEqualizer.cpp)
    void updatePostProcessor();

    // ---- state shared by every part
    DspCore::SharedUse sharedUse;     // first: the module's shared set-ups outlive every other member
    std::atomic<float> parameters[numParameters];

    float silentSeconds = 0.0f;
    float lastDryLevel = 0.0f;
    float lastReverbLevel = 0.0f;

    std::recursive_mutex buildLock;   // serialises setFormat, reset and rebuilds (never the audio thread)
    std::recursive_mutex tailLock;    // delay network, modulation, up-mix, postFilter, preDelayLine
    std::recursive_mutex erLock;      // erFilter
    std::atomic<bool> erUpdating { false };

    FirFilter postFilter;
    int blockSize = -1;               // block size given to both convolution filters (-1: variable mode)
    int fixedBlockLimit = 0;          // the host's largest block: fixed-block layouts up to it
    int preparedMaximum = 0;          // the longest block every store is sized for
    FirFilter erFilter;

    float baseDelays[numLines] {};
    float lineGains[numLines] {};

    FractionalDelay modulationDelay;
    Delay<float> preDelayLine;
    PhaseRandomization phaseRandomization;

    std::atomic<bool> erDirty { false };
    std::atomic<bool> postDirty { false };
    std::atomic<std::int64_t> earlyReflectionRebuilds { 0 }, earlyReflectionSamples { 0 };
    std::atomic<std::int64_t> tailFilterRebuilds { 0 }, tailFilterSamples { 0 };

    // Set by a setFormat that completes, cleared while one builds (under all
    // three locks): an exception part-way leaves it clear.
    std::atomic<bool> formatted { false };
    int internalChannels = 0;
    bool convertChannels = false;
    std::atomic<double> sampleRate { 0.0 };

    // ---- channel routing, computed by setFormat
    // dryRoute[o] lists (input channel, gain) pairs summed into output o.
    struct DryTap { int input; float gain; };
    std::vector<std::vector<DryTap>> dryRoute;
    bool dryIdentity = true;
    std::vector<std::array<float, 4>> downWeights;   // per input channel
    std::vector<std::array<float, 4>> upWeights;     // per output channel
    std::vector<bool> spreadChannel;                 // per output channel

    // ---- block storage reused from block to block
    Signal32 scrubbedInput, erSignal, tailInput, tailOutput, upMixed, wetSignal, spreadSignal, monoSignal,
        drySignal, outputSignal, scaledSignal, rampSignal;
    int preparedLength = 0;

    // ---- delay network
    float* lineStorage = nullptr;     // internalChannels * numLines ring buffers of lineCapacity
    int lineStorageSize = 0;
    int lineCapacity = 0;
    int shortestLine = 1;
    float* lineBuffer (int channel, int line) const noexcept { return lineStorage + (channel * numLines + line) * lineCapacity; }
    int lineLengths[maxInternalChannels][numLines] {};
    int linePositions[maxInternalChannels][numLines] {};
    bool shelfActive = false;
    // Per-line filter coefficients with the line gain folded into the numerator:
    // a biquad high shelf (transposed direct form II) and a one-pole damping low pass.
    alignas (32) float coefB0[numLines] {};
    alignas (32) float coefB1[numLines] {};
    alignas (32) float coefB2[numLines] {};
    alignas (32) float coefA1[numLines] {};
    alignas (32) float coefA2[numLines] {};
    alignas (32) float coefGain[numLines] {};
    alignas (32) float coefDampIn[numLines] {};
    alignas (32) float coefDampFeedback[numLines] {};
    alignas (32) float shelfState1[maxInternalChannels][numLines] {};
    alignas (32) float shelfState2[maxInternalChannels][numLines] {};
    alignas (32) float dampState[maxInternalChannels][numLines] {};
    float* frameWork = nullptr;       // maxInternalChannels * frameCapacity * numLines
    static constexpr int frameCapacity = 128;
};
} // namespace zarn::audio
