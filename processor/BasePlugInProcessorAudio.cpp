// The audio path: channel answers, speaker layouts, preparing the engine and
// moving one block from the host's buffer through the engine and back.

#include "BasePlugInProcessor.h"
#include "PreparationLimits.h"

#include "dsp/Vector.h"

namespace
{
/** Copies n samples, replacing NaN and infinities by zeros: one bad sample from
    the host would otherwise circulate in the reverb's feedback network for good.
    (v - v) is 0 only for finite v; the loop vectorises. */
void copyFinite (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float v = src[i];
        dst[i] = (v - v) == 0.0f ? v : 0.0f;
    }
}
} // namespace

//==============================================================================
const juce::String BasePlugInProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String BasePlugInProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool BasePlugInProcessor::isInputChannelStereoPair (int) const { return true; }
bool BasePlugInProcessor::isOutputChannelStereoPair (int) const { return true; }
bool BasePlugInProcessor::silenceInProducesSilenceOut() const { return false; }
bool BasePlugInProcessor::acceptsMidi() const { return false; }
bool BasePlugInProcessor::producesMidi() const { return false; }

double BasePlugInProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

const juce::Array<std::pair<int, int>>& BasePlugInProcessor::getChannelConfigurations()
{
    static const juce::Array<std::pair<int, int>> configurations = []
    {
        juce::Array<std::pair<int, int>> list;

        for (int n : { 2, 1, 6, 8, 4, 3, 5, 7 })
            list.add ({ n, n });

        for (int outputs = 2; outputs <= 8; ++outputs)
            for (int inputs = 1; inputs < outputs; ++inputs)
                list.add ({ inputs, outputs });

        return list;
    }();

    return configurations;
}

bool BasePlugInProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const std::pair<int, int> pair { layouts.getMainInputChannels(), layouts.getMainOutputChannels() };
    return getChannelConfigurations().contains (pair);
}

//==============================================================================
zarn::audio::SpeakerPosition BasePlugInProcessor::speakerIdToPosition (const juce::String& id)
{
    using zarn::audio::SpeakerPosition;

    struct Row
    {
        const char* id;
        float x, y, z;
        int kind;
    };

    constexpr int positioned = SpeakerPosition::positionedSpeaker;
    constexpr int lfe = SpeakerPosition::lfeSpeaker;

    // Ids of the hosts' arrangement strings (AAX and VST style) and of the
    // framework's channel types. "S" and "Cs" sit at the listener and "Tfc" at
    // the top middle, as the factory presets were voiced with.
    static constexpr Row rows[] = {
        { "M", 0.0f, 1.0f, 0.0f, SpeakerPosition::monoSpeaker },
        { "L", -1.0f, 1.0f, 0.0f, positioned },
        { "R", 1.0f, 1.0f, 0.0f, positioned },
        { "C", 0.0f, 1.0f, 0.0f, positioned },
        { "Ls", -1.0f, -1.0f, 0.0f, positioned },
        { "Rs", 1.0f, -1.0f, 0.0f, positioned },
        { "Lc", -0.5f, 1.0f, 0.0f, positioned },
        { "Rc", 0.5f, 1.0f, 0.0f, positioned },
        { "S", 0.0f, 0.0f, 0.0f, positioned },
        { "Cs", 0.0f, 0.0f, 0.0f, positioned },
        { "Sl", -1.0f, 0.0f, 0.0f, positioned },
        { "Sr", 1.0f, 0.0f, 0.0f, positioned },
        { "Lss", -1.0f, 0.0f, 0.0f, positioned },
        { "Rss", 1.0f, 0.0f, 0.0f, positioned },
        { "Lsr", -1.0f, -1.0f, 0.0f, positioned },
        { "Rsr", 1.0f, -1.0f, 0.0f, positioned },
        { "Tm", 0.0f, 0.0f, 1.0f, positioned },
        { "Tfl", -1.0f, 1.0f, 1.0f, positioned },
        { "Tfc", 0.0f, 0.0f, 1.0f, positioned },
        { "Tfr", 1.0f, 1.0f, 1.0f, positioned },
        { "Trl", -1.0f, -1.0f, 1.0f, positioned },
        { "Trc", 0.0f, -1.0f, 1.0f, positioned },
        { "Trr", 1.0f, -1.0f, 1.0f, positioned },
        { "Lfe", 0.0f, 1.0f, 0.0f, lfe },
        { "Lfe1", -1.0f, 1.0f, 0.0f, lfe },
        { "Lfe2", 1.0f, 1.0f, 0.0f, lfe },

        // The framework's own ids beyond those above (its 7.1 uses "Lss Rss Lrs Rrs").
        { "Lrs", -1.0f, -1.0f, 0.0f, positioned },
        { "Rrs", 1.0f, -1.0f, 0.0f, positioned },
        { "Wl", -1.0f, 0.5f, 0.0f, positioned },
        { "Wr", 1.0f, 0.5f, 0.0f, positioned },
        { "Tsl", -1.0f, 0.0f, 1.0f, positioned },
        { "Tsr", 1.0f, 0.0f, 1.0f, positioned },
        { "Bfl", -1.0f, 1.0f, -1.0f, positioned },
        { "Bfc", 0.0f, 1.0f, -1.0f, positioned },
        { "Bfr", 1.0f, 1.0f, -1.0f, positioned },
        { "Bsl", -1.0f, 0.0f, -1.0f, positioned },
        { "Bsr", 1.0f, 0.0f, -1.0f, positioned },
        { "Brl", -1.0f, -1.0f, -1.0f, positioned },
        { "Brc", 0.0f, -1.0f, -1.0f, positioned },
        { "Brr", 1.0f, -1.0f, -1.0f, positioned },
        { "Pl", -1.0f, 0.0f, 0.0f, positioned },
        { "Pr", 1.0f, 0.0f, 0.0f, positioned },
    };

    for (const auto& row : rows)
        if (id.equalsIgnoreCase (row.id))
            return { row.x, row.y, row.z, row.kind, -1.0f };

    return { 0.0f, 0.0f, 0.0f, SpeakerPosition::unassignedSpeaker, -1.0f };
}

zarn::audio::AudioFormat BasePlugInProcessor::createAudioFormat (const juce::String& arrangement, int numChannels,
                                                                 double sampleRate)
{
    // Every blank ends a token: two blanks in a row or a trailing blank give an
    // empty token, and so a count that does not match.
    juce::StringArray ids;
    ids.addTokens (arrangement, " ", "");

    if (ids.size() != numChannels)
        return zarn::audio::AudioFormat (numChannels, sampleRate);

    zarn::audio::AudioFormat format;
    format.numChannels = numChannels;
    format.sampleRate = sampleRate;
    format.speakerPositions.reserve ((std::size_t) numChannels);

    for (const auto& id : ids)
        format.speakerPositions.push_back (speakerIdToPosition (id));

    return format;
}

juce::String BasePlugInProcessor::getSpeakerArrangement (bool isInput) const
{
    const auto* bus = getBus (isInput, 0);

    if (bus == nullptr)
        return {};

    const auto layout = bus->getCurrentLayout();

    // Discrete and ambisonic channels have no speaker positions.
    if (layout.isDiscreteLayout() || layout.getAmbisonicOrder() >= 0)
        return {};

    return layout.getSpeakerArrangementAsString();
}

//==============================================================================
void BasePlugInProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;

    // Silent until this preparation completes: whatever fails on the way
    // leaves the blocks silent rather than half-prepared.
    preparedInputs = -1;
    preparedOutputs = -1;

    try
    {
        prepareEngine (sampleRate, blockSize);
    }
    catch (const std::exception&)
    {
        // Out of memory: nothing left half-built is used (the engine stays
        // unformatted until a setFormat completes); the wrappers ask
        // wasLastPreparationComplete and answer their hosts with a failure.
    }
}

void BasePlugInProcessor::prepareEngine (double sampleRate, int blockSize)
{
    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();

    // The engine sizes every per-block store for the longest block it will be
    // given: the host's maximum up to a limit (the limit when the host announces
    // none); processBlock cuts any longer block (a host passing more than it
    // announced) into portions of it.
    const int maxBlock = zarn::PreparationLimits::getPreparedBlockSize (blockSize);
    engine->maxBlockSize = maxBlock;

    const auto input = createAudioFormat (getSpeakerArrangement (true), numInputs, sampleRate);
    const auto output = createAudioFormat (getSpeakerArrangement (false), numOutputs, sampleRate);

    // A rate outside the plug-in's range, or a pair the engine refuses, leaves
    // the engine in its previous format: blocks are silent until a preparation
    // it accepts.
    if (! zarn::PreparationLimits::isSupportedSampleRate (sampleRate) || ! engine->setFormat (input, output))
        return;

    engine->reset();
    engine->getProcessingInfo (processingInfo);

    setLatencySamples (processingInfo.outputDelay + processingInfo.additionalLatency);
    lastOutputDelay = processingInfo.outputDelay;
    lastAdditionalLatency = processingInfo.additionalLatency;

    preparedBlockSize = maxBlock;
    inputSignal = zarn::audio::Signal32 (numInputs, preparedBlockSize, 0.0f);
    primeOutputDelay (numOutputs, lastOutputDelay, preparedBlockSize);

    preparedInputs = numInputs;
    preparedOutputs = numOutputs;
}

void BasePlugInProcessor::startNewStream() noexcept
{
    // Waits for a rebuild the worker has in flight, so that the two never build
    // the same change.
    rebuildWorker->runBetweenPasses ([this]
    {
        completePendingRebuilds();

        if (wasLastPreparationComplete())
            engine->reset();
    });
}

void BasePlugInProcessor::releaseResources()
{
}

void BasePlugInProcessor::primeOutputDelay (int numChannels, int delaySamples, int blockSize)
{
    if (delaySamples < 1)
    {
        outputQueue.reset();
        return;
    }

    outputQueue = std::make_unique<OutputDelayLine> (numChannels, delaySamples, blockSize);
    delayedSignal = zarn::audio::Signal32 (numChannels, blockSize, 0.0f);
}

void BasePlugInProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    if (n <= 0)
        return;

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();

    // Not prepared for this layout: silence rather than a mismatched engine call.
    if (numInputs != preparedInputs || numOutputs != preparedOutputs
        || buffer.getNumChannels() < juce::jmax (numInputs, numOutputs))
    {
        buffer.clear();
        return;
    }

    // An offline render (an export, a freewheeling host) first completes the
    // rebuilds that changes left pending, waiting for one the rebuild worker
    // has in flight, so that what it renders does not depend on the worker's
    // timing: a block rendered while a new early-reflection filter is being
    // installed has no early reflections. Real-time blocks never wait.
    if (isNonRealtime())
        rebuildWorker->runBetweenPasses ([this] { completePendingRebuilds(); });

    engine->getProcessingInfo (processingInfo);

    if (processingInfo.additionalLatency != lastAdditionalLatency)
    {
        setLatencySamples (processingInfo.outputDelay + processingInfo.additionalLatency);
        lastAdditionalLatency = processingInfo.additionalLatency;
    }

    if (processingInfo.outputDelay != lastOutputDelay)
    {
        lastOutputDelay = processingInfo.outputDelay;
        primeOutputDelay (numOutputs, lastOutputDelay, preparedBlockSize);
    }

    // A block longer than prepared goes through in portions of the prepared
    // size, so the work storage sized by prepareToPlay suffices. Each portion's
    // input is read before its output is written, and later portions lie
    // after it: in-place processing holds.
    for (int start = 0; start < n; start += preparedBlockSize)
        processPortion (buffer, start, juce::jmin (preparedBlockSize, n - start), numInputs, numOutputs);
}

void BasePlugInProcessor::processPortion (juce::AudioBuffer<float>& buffer, int start, int n, int numInputs,
                                          int numOutputs)
{
    inputSignal.ensureDimensions (numInputs, n);

    for (int c = 0; c < numInputs; ++c)
        copyFinite (buffer.getReadPointer (c, start), inputSignal.getChannelData (c), n);

    zarn::audio::Signal32 result = engine->process (inputSignal);

    if (outputQueue != nullptr && result.getNumChannels() >= numOutputs && result.getNumSamples() >= n)
    {
        delayedSignal.ensureDimensions (numOutputs, n);
        outputQueue->process (result, delayedSignal, n);
        result = delayedSignal;
    }

    const bool complete = result.getNumSamples() >= n;

    for (int c = 0; c < numOutputs; ++c)
    {
        if (complete && c < result.getNumChannels())
            buffer.copyFrom (c, start, result.getChannelData (c), n);
        else
            buffer.clear (c, start, n);
    }
}
