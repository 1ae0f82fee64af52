// The engine frame: parameters, formats, reset, pending rebuilds and the block loop.

#include "Reverberation.h"

#include "dsp/DspCore.h"
#include "dsp/MathEx.h"
#include "dsp/Vector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zarn::audio
{
namespace
{
struct ParameterSpec
{
    float min, max, defaultValue;
};

// Indexed by Reverberation::Parameter.
constexpr ParameterSpec parameterSpecs[Reverberation::numParameters] = {
    { -48.0f, 18.0f, 0.0f },      // DryLevel, dB
    { -48.0f, 18.0f, -15.0f },    // ReverbLevel, dB
    { 0.1f, 32.0f, 2.0f },        // ReverbTime, s
    { 20.0f, 200.0f, 100.0f },    // LowBoost, %
    { 50.0f, 20000.0f, 250.0f },  // CrossOverFreq, Hz
    { 1000.0f, 20000.0f, 12000.0f }, // CutOffFreq, Hz
    { 0.0f, 500.0f, 0.0f },       // PreDelay, ms
    { 0.0f, 100.0f, 30.0f },      // RoomSize, %
    { 0.0f, 100.0f, 100.0f },     // StereoSpread, %
    { 0.1f, 5.0f, 1.0f },         // ModulationRate, Hz
    { 0.0f, 100.0f, 20.0f },      // ModulationDepth, %
    { -48.0f, 18.0f, 0.0f },      // ERLevel, dB
    { 0.0f, 10.0f, 2.0f },        // ERType
    { 1.0f, 5000.0f, 10.0f },     // PostHPCutOff, Hz
    { 3.0f, 24.0f, 24.0f },       // PostHPSlope, dB/oct
    { 20.0f, 20000.0f, 200.0f },  // PostLSCutOff, Hz
    { -12.0f, 12.0f, 0.0f },      // PostLSGain, dB
    { 3.0f, 24.0f, 12.0f },       // PostLSSlope, dB/oct
    { 20.0f, 20000.0f, 2000.0f }, // PostHSCutOff, Hz
    { -12.0f, 12.0f, 0.0f },      // PostHSGain, dB
    { 3.0f, 24.0f, 12.0f },       // PostHSSlope, dB/oct
    { 200.0f, 25000.0f, 8000.0f }, // PostLPCutOff, Hz
    { 3.0f, 24.0f, 6.0f },        // PostLPSlope, dB/oct
    { 0.0f, 1.0f, 0.0f },         // BypassDrySignal
    { 0.0f, 1.0f, 0.0f },         // BypassLateReverb
    { 0.0f, 1.0f, 0.0f },         // BypassER
};

constexpr float silenceThreshold = 2.5e-6f;

// Input beyond +160 dB re full scale is limited to it: far above any real
// signal, and far enough below the largest float that no gain, decay or
// transform inside the engine can overflow (they amplify by well under 1e20),
// so the output stays finite for any finite input.
constexpr float maxInputLevel = 1.0e8f;

constexpr int maxFormatChannels = 64;

// The longest block prepared for when the caller gives no maxBlockSize.
constexpr int defaultMaxBlockLength = 1024;

/** Largest magnitude of a channel; false when it holds a NaN or an infinity. */
bool scanChannel (const float* x, int n, float& peak) noexcept
{
    float m = 0.0f;
    float poison = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs (x[i]);
        m = a > m ? a : m;
        poison += x[i] * 0.0f; // NaN for any NaN or infinity
    }

    peak = m;
    return poison == 0.0f;
}

bool isUsableFormat (const AudioFormat& f)
{
    return f.numChannels >= 1 && f.numChannels <= maxFormatChannels
           && (int) f.speakerPositions.size() == f.numChannels;
}
} // namespace

Reverberation::Reverberation()
{
    for (int i = 0; i < numParameters; ++i)
        parameters[i].store (parameterSpecs[i].defaultValue);

    configureConvolution (erFilter, true);
    configureConvolution (postFilter, false);

    for (int k = 0; k < numLines; ++k)
        baseDelays[k] = 1.0f / (30.0f - (float) k * 16.75f * 0.0625f);

    frameWork = vec::allocate<float> (maxInternalChannels * frameCapacity * numLines);
    vec::zero (frameWork, maxInternalChannels * frameCapacity * numLines);

    try
    {
        setFormat (AudioFormat (1, 48000.0), AudioFormat (1, 48000.0));
    }
    catch (...)
    {
        // No destructor runs for an engine that is not constructed.
        vec::free (lineStorage);
        vec::free (frameWork);
        throw;
    }
}

Reverberation::~Reverberation()
{
    vec::free (lineStorage);
    vec::free (frameWork);
}

bool Reverberation::setFormat (const AudioFormat& input, const AudioFormat& output)
{
    ScopedFlushDenormals flushDenormals;

    const double fs = input.sampleRate;

    if (! (fs == output.sampleRate) || ! std::isfinite (fs) || fs < 1000.0 || fs > 768000.0
        || ! isUsableFormat (input) || ! isUsableFormat (output))
        return false;

    std::lock_guard<std::recursive_mutex> build (buildLock);
    std::lock_guard<std::recursive_mutex> tail (tailLock);
    std::lock_guard<std::recursive_mutex> er (erLock);

    // Unformatted until everything below is built: an allocation that fails
    // part-way leaves formats, routing and stores that do not belong together.
    formatted = false;

    // Everything below is built from the values as they stand, changes left
    // pending among them: nothing is left for a later rebuild to redo (one
    // would take the early reflections away from the blocks it runs beside).
    // A change can only come after these marks, once the locks are released.
    erDirty = false;
    postDirty = false;

    inputFormat = input;
    outputFormat = output;
    sampleRate.store (fs);

    // The convolution filters stay in their variable-block mode: see the header.
    blockSize = -1;
    fixedBlockLimit = std::max (0, maxBlockSize);
    preparedMaximum = maxBlockSize > 0 ? maxBlockSize : defaultMaxBlockLength;

    if (input.speakerPositions == output.speakerPositions)
    {
        convertChannels = input.numChannels >= 3;
        internalChannels = convertChannels ? 4 : input.numChannels;
    }
    else
    {
        convertChannels = true;
        internalChannels = output.numChannels >= 3 ? 4 : output.numChannels;
    }

    computeRouting();
    phaseRandomization.initPhaseDistribution (output, 0.1f, 0.6f, 1);
    allocateDelayLines();

    updatePreDelay();
    modulationDelay.setFormat (internalChannels, (float) fs);
    modulationDelay.prepareBlockLength (preparedMaximum);
    // The line sized for the deepest modulation the ranges allow (twice the
    // depth at the highest depth and the lowest rate): no rate or depth change
    // grows it while audio runs.
    modulationDelay.reserve (2.0f * (parameterSpecs[ModulationDepth].max / 100.0f) * (3.0f / parameterSpecs[ModulationRate].min) / 1000.0f);
    updateRoomSize();
    updateModulation();

    prepareBuffers (preparedMaximum);

    updateEarlyReflections();
    updatePostProcessor();

    reset();
    formatted = true;
    return true;
}

void Reverberation::getParameterRange (int index, float& min, float& max)
{
    if (index < 0 || index >= numParameters)
        throw std::out_of_range ("Parameter index");

    min = parameterSpecs[index].min;
    max = parameterSpecs[index].max;
}

float Reverberation::getParameterValue (int index)
{
    if (index < 0 || index >= numParameters)
        throw std::out_of_range ("Parameter index");

    return param (index);
}

void Reverberation::setParameterValue (int index, float value, bool effectuate)
{
    ScopedFlushDenormals flushDenormals;

    float min = 0.0f, max = 0.0f;
    getParameterRange (index, min, max);

    if (! std::isnan (value))
    {
        const float v = value < min ? min : std::min (max, value);

        if (v != getParameterValue (index))
        {
            std::lock_guard<std::recursive_mutex> tail (tailLock);
            std::lock_guard<std::recursive_mutex> er (erLock);

            switch (index)
            {
                case ERType:
                    storeParameter (index, (float) (int) (v + 0.5f));
                    erDirty = true;
                    break;
                case BypassDrySignal:
                case BypassLateReverb:
                case BypassER:
                    storeParameter (index, v > 0.5f ? 1.0f : 0.0f);
                    break;
                default:
                    storeParameter (index, v);
                    break;
            }

            // Unformatted, only the value is kept: the next setFormat builds
            // everything from it.
            if (! formatted)
                return;

            switch (index)
            {
                case PreDelay:
                    updatePreDelay();
                    break;
                case ModulationRate:
                case ModulationDepth:
                    updateModulation();
                    break;
                case ReverbTime:
                    updateGains();
                    erDirty = true;
                    break;
                case LowBoost:
                case CrossOverFreq:
                case CutOffFreq:
                    updateGains();
                    break;
                case RoomSize:
                    erDirty = true;
                    updateRoomSize();
                    break;
                case ERLevel:
                    erDirty = true;
                    break;
                default:
                    if (index >= PostHPCutOff && index <= PostLPSlope)
                    {
                        erDirty = true;
                        postDirty = true;
                    }
                    break;
            }
        }
    }

    if (effectuate)
        effectuateParameterChanges();
}

void Reverberation::effectuateParameterChanges()
{
    ScopedFlushDenormals flushDenormals;

    std::lock_guard<std::recursive_mutex> build (buildLock);

    if (! formatted || inputFormat.numChannels == 0 || outputFormat.numChannels == 0)
        return;

    // Each mark is cleared before its rebuild, so a change that arrives while
    // the rebuild runs marks it again instead of being lost. A rebuild that
    // runs out of memory has installed nothing: the running filters stay, and
    // its mark is set again, so that the next call tries once more. No
    // exception leaves: the editor's timer, the state and preset readers and
    // the rebuild worker all call this.
    const auto rebuild = [] (std::atomic<bool>& mark, auto&& build) noexcept
    {
        if (! mark.exchange (false))
            return;

        try
        {
            build();
        }
        catch (const std::exception&)
        {
            mark = true;
        }
    };

    rebuild (erDirty, [this] { updateEarlyReflections(); });
    rebuild (postDirty, [this] { updatePostProcessor(); });
}

void Reverberation::reset()
{
    ScopedFlushDenormals flushDenormals;

    std::lock_guard<std::recursive_mutex> build (buildLock);
    std::lock_guard<std::recursive_mutex> tail (tailLock);
    std::lock_guard<std::recursive_mutex> er (erLock);

    resetTail();
    modulationDelay.reset();
    postFilter.reset();
    erFilter.reset();
    preDelayLine.reset();

    lastDryLevel = param (DryLevel);
    lastReverbLevel = param (ReverbLevel);
}

Reverberation::RebuildWork Reverberation::getRebuildWork() const noexcept
{
    RebuildWork work;
    work.earlyReflectionRebuilds = earlyReflectionRebuilds.load();
    work.earlyReflectionSamples = earlyReflectionSamples.load();
    work.tailFilterRebuilds = tailFilterRebuilds.load();
    work.tailFilterSamples = tailFilterSamples.load();
    return work;
}

bool Reverberation::isIdle() const noexcept
{
    return silentSeconds > 2.0f * idleLimit();
}

float Reverberation::idleLimit() const noexcept
{
    return param (PreDelay) / 1000.0f + std::max (param (LowBoost) / 100.0f, 1.0f) * param (ReverbTime);
}

void Reverberation::updatePreDelay()
{
    const double fs = sampleRate.load();
    const int target = (int) ((double) param (PreDelay) * fs / 1000.0);
    const int maximum = (int) (500.0 * fs / 1000.0);

    std::lock_guard<std::recursive_mutex> tail (tailLock);
    preDelayLine.setDelay (target, maximum);
}

void Reverberation::configureConvolution (FirFilter& filter, bool summedOnly) const
{
    filter.setLoadDistribution (true, 4);
    filter.setFixedBlockLayouts (fixedBlockLimit);
    filter.setMaxBlockLength (preparedMaximum);
    filter.setSummedOnly (summedOnly);
}

void Reverberation::updateModulation()
{
    const float rate = param (ModulationRate);
    const float depth = (param (ModulationDepth) / 100.0f) * (3.0f / rate) / 1000.0f;

    std::lock_guard<std::recursive_mutex> tail (tailLock);
    modulationDelay.setDelay (0.0f, ModulationGenerator::randomModulation, depth, rate, 0.0f, 0.0f);
}

void Reverberation::prepareBuffers (int numSamples)
{
    numSamples = std::max (numSamples, 1);
    const int in = inputFormat.numChannels;
    const int out = outputFormat.numChannels;

    auto size = [] (Signal32& s, int channels, int samples)
    {
        // Reserve the capacity without changing what the signal reports.
        const int c = s.getNumChannels(), n = s.getNumSamples();
        s.ensureDimensions (channels, samples);
        s.ensureDimensions (std::min (c, channels), std::min (n, samples));
    };

    size (scrubbedInput, in, numSamples);
    size (erSignal, out, numSamples);
    size (tailInput, maxInternalChannels, numSamples);
    size (tailOutput, maxInternalChannels, numSamples);
    size (upMixed, out, numSamples);
    size (wetSignal, out, numSamples);
    size (spreadSignal, out, numSamples);
    size (monoSignal, 1, numSamples);
    size (drySignal, out, numSamples);
    size (outputSignal, out, numSamples);
    size (scaledSignal, out, numSamples);
    size (rampSignal, 1, numSamples);
    preDelayLine.prepare (out, numSamples);
    preparedLength = numSamples;
}

Signal32 Reverberation::process (const Signal32& inputBlock)
{
    ScopedFlushDenormals flushDenormals;

    const int n = inputBlock.getNumSamples();
    const int numIn = inputFormat.numChannels;
    const int numOut = outputFormat.numChannels;

    if (! formatted.load (std::memory_order_relaxed))
        return {};

    if (n <= 0)
    {
        outputSignal.ensureDimensions (numOut, 0);
        return outputSignal;
    }

    // Longer than prepared for (the processor never passes such a block):
    // the stores grow once.
    if (n > preparedLength)
        prepareBuffers (n);

    // Silence detection on the largest magnitude; a block holding NaN or
    // infinity, samples beyond maxInputLevel, or the wrong channel count, is
    // replaced by a clean copy.
    float peak = 0.0f;
    bool clean = inputBlock.getNumChannels() == numIn;

    for (int c = 0; c < std::min (numIn, inputBlock.getNumChannels()); ++c)
    {
        float p = 0.0f;
        clean = scanChannel (inputBlock.getChannelData (c), n, p) && clean;
        peak = std::max (peak, p);
    }

    Signal32 input = inputBlock;

    if (! clean || peak > maxInputLevel)
    {
        scrubbedInput.ensureDimensions (numIn, n);

        for (int c = 0; c < numIn; ++c)
        {
            float* d = scrubbedInput.getChannelData (c);

            if (c < inputBlock.getNumChannels())
            {
                const float* s = inputBlock.getChannelData (c);
                for (int i = 0; i < n; ++i)
                    d[i] = std::isfinite (s[i]) ? std::clamp (s[i], -maxInputLevel, maxInputLevel) : 0.0f;
            }
            else
            {
                vec::zero (d, n);
            }
        }

        input = scrubbedInput;
    }

    const double fs = sampleRate.load();

    if (peak <= silenceThreshold)
        silentSeconds += (float) ((double) n / fs);
    else
        silentSeconds = 0.0f;

    if (isIdle())
        return convertChannelFormat (input);

    // Early reflections, straight from the input into the output channels.
    wetSignal.ensureDimensions (numOut, n);
    bool haveEarly = false;

    if (param (BypassER) < 0.5f && ! erUpdating.load (std::memory_order_acquire))
    {
        std::lock_guard<std::recursive_mutex> er (erLock);
        const Signal32 early = erFilter.processSummed (input);

        for (int c = 0; c < numOut; ++c)
            vec::copy (early.getChannelData (c), wetSignal.getChannelData (c), n);

        haveEarly = true;
    }

    if (! haveEarly)
        wetSignal.clear();

    const Signal32 tailIn = convertChannels ? downMixSignal (input) : input;

    Signal32 wet;
    {
        std::lock_guard<std::recursive_mutex> tail (tailLock);

        if (param (BypassLateReverb) < 0.5f)
        {
            Signal32 t = processTail (tailIn);

            if (param (ModulationDepth) > 0.0f)
                t = modulationDelay.process (t);

            // With channel conversion the output filter holds the up-mix
            // (see updatePostProcessor): it maps the internal channels to the
            // output speakers as a matrix.
            const Signal32 filtered = convertChannels ? postFilter.processSummed (t) : postFilter.process (t);

            for (int c = 0; c < std::min (numOut, filtered.getNumChannels()); ++c)
                vec::add (filtered.getChannelData (c), wetSignal.getChannelData (c), n);
        }

        wet = preDelayLine.process (wetSignal);
    }

    const float spread = param (StereoSpread);

    if (spread < 100.0f)
        wet = applyStereoSpread (wet, spread / 100.0f);

    // Each level is read once per block: the ramp of this block and the start of
    // the next one use the same value.
    const float dryDb = param (DryLevel);
    const float wetDb = param (ReverbLevel);

    outputSignal.ensureDimensions (numOut, n);

    if (param (BypassDrySignal) < 0.5f)
    {
        const Signal32 dry = convertChannelFormat (input);
        mixScaled (outputSignal, dry, dryDb, lastDryLevel, false);
        mixScaled (outputSignal, wet, wetDb, lastReverbLevel, true);
    }
    else
    {
        mixScaled (outputSignal, wet, wetDb, lastReverbLevel, false);
    }

    lastDryLevel = dryDb;
    lastReverbLevel = wetDb;
    return outputSignal;
}
} // namespace zarn::audio
