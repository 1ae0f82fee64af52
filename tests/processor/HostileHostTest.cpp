// The product processor with the reverb engine under hosts that break the
// audio-callback contract: blocks before preparation, blocks longer than
// prepared, buffers whose channel count differs from the layout, layout and
// sample-rate changes without a new preparation, blocks after release, and
// preparation values the engine refuses. None of them may crash or put a
// sample that is not finite into the host's buffer; where the processor is
// not prepared for what it gets, the block is silent.

#include "support/RealtimeHooks.h"

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace zarn::audio::test;

namespace
{
enum class Expect
{
    silence,  // every block of the case's last step is silent
    sound     // the last step's blocks carry the reverb's output: audible, bounded, not the input left as it was
};

/** Drives one processor; measures the blocks of the latest step. */
class HostileHost
{
public:
    /** withWrapperLayout: the stereo layout a format wrapper sets up; otherwise the
        processor keeps the layout it is constructed with. */
    explicit HostileHost (bool withWrapperLayout) : processor (new zarn::audio::Reverberation())
    {
        if (withWrapperLayout)
            layout (2, 2);
    }

    void layout (int inputs, int outputs)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
        l.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
        ASSERT_TRUE (processor.setBusesLayout (l)) << inputs << " in, " << outputs << " out";
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Processes `count` blocks of noise with `channels` channels and `n` samples each. */
    void blocks (int channels, int n, int count = 4)
    {
        peak = 0.0f;
        change = 0.0f;
        finite = true;

        for (int b = 0; b < count; ++b)
        {
            juce::AudioBuffer<float> buffer (channels, n);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

            const juce::AudioBuffer<float> input (buffer);
            processor.processBlock (buffer, midi);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    finite = finite && std::isfinite (v);
                    peak = std::max (peak, std::abs (v));
                    change = std::max (change, std::abs (v - input.getSample (c, i)));
                }
        }
    }

    SolvarentSurroundAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::Random random { 11 };
    float peak = 0.0f;
    float change = 0.0f;  // largest difference between the output and the input it replaced
    bool finite = true;
};

struct HostileCase
{
    const char* name;
    std::function<void (HostileHost&)> drive;
    Expect expect;
    bool withWrapperLayout = true;
};

const HostileCase hostileCases[] = {
    { "blocks before prepareToPlay", [] (HostileHost& h) { h.blocks (2, 256); }, Expect::silence },

    { "blocks before prepareToPlay with a surround layout",
      [] (HostileHost& h) { h.layout (1, 6); h.blocks (6, 512); }, Expect::silence },

    { "blocks longer than the prepared maximum",
      [] (HostileHost& h) { h.prepare (48000.0, 64); h.blocks (2, 64); h.blocks (2, 4096); h.blocks (2, 70000, 2); },
      Expect::sound },

    { "blocks longer than prepared in a surround layout",
      [] (HostileHost& h) { h.layout (1, 6); h.prepare (48000.0, 32); h.blocks (6, 32); h.blocks (6, 8192); },
      Expect::sound },

    { "a buffer with fewer channels than the layout",
      [] (HostileHost& h) { h.layout (2, 6); h.prepare (48000.0, 256); h.blocks (2, 256); }, Expect::silence },

    { "a buffer with no channels",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (0, 256); }, Expect::silence },

    { "a buffer with no samples",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 0); }, Expect::silence },

    { "a processor prepared in the layout it is constructed with",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 256); }, Expect::sound, false },

    { "a buffer with more channels than the layout",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (8, 256); }, Expect::sound },

    { "a layout change without a new prepareToPlay",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 256); h.layout (1, 8); h.blocks (8, 256); },
      Expect::silence },

    { "a layout change and then a new prepareToPlay",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 256); h.layout (1, 8); h.prepare (48000.0, 256); h.blocks (8, 256); },
      Expect::sound },

    { "a sample-rate change without a new prepareToPlay",
      [] (HostileHost& h) {
          h.prepare (44100.0, 256);
          h.blocks (2, 256);
          h.processor.setRateAndBufferSizeDetails (192000.0, 2048);
          h.blocks (2, 2048);
      },
      Expect::sound },

    { "blocks after releaseResources",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 256); h.processor.releaseResources(); h.blocks (2, 256); },
      Expect::sound },

    { "releaseResources before any prepareToPlay",
      [] (HostileHost& h) { h.processor.releaseResources(); h.blocks (2, 256); }, Expect::silence },

    { "prepareToPlay with a block size of zero",
      [] (HostileHost& h) { h.prepare (48000.0, 0); h.blocks (2, 512); }, Expect::sound },

    { "prepareToPlay with a negative block size",
      [] (HostileHost& h) { h.prepare (48000.0, -1); h.blocks (2, 512); }, Expect::sound },

    { "prepareToPlay with a sample rate of zero",
      [] (HostileHost& h) { h.prepare (0.0, 256); h.blocks (2, 256); }, Expect::silence },

    { "prepareToPlay with a sample rate that is not a number",
      [] (HostileHost& h) { h.prepare (std::numeric_limits<double>::quiet_NaN(), 256); h.blocks (2, 256); },
      Expect::silence },

    { "prepareToPlay with an absurd sample rate",
      [] (HostileHost& h) { h.prepare (1.0e9, 256); h.blocks (2, 256); }, Expect::silence },

    { "a refused sample rate with a new layout after a good preparation",
      [] (HostileHost& h) { h.prepare (48000.0, 256); h.blocks (2, 256); h.layout (1, 6); h.prepare (-48000.0, 256); h.blocks (6, 256); },
      Expect::silence },

    { "a good preparation after a refused one",
      [] (HostileHost& h) { h.prepare (0.0, 256); h.blocks (2, 256); h.prepare (96000.0, 128); h.blocks (2, 128, 16); },
      Expect::sound },
};

TEST (HostileHost, NoMisuseOfTheAudioCallbackCrashesOrLeaksNonFiniteSamples)
{
    for (const auto& c : hostileCases)
    {
        SCOPED_TRACE (c.name);
        HostileHost host (c.withWrapperLayout);
        c.drive (host);

        EXPECT_TRUE (host.finite);

        if (c.expect == Expect::silence)
        {
            EXPECT_EQ (host.peak, 0.0f);
        }
        else
        {
            EXPECT_GT (host.peak, 0.05f);
            EXPECT_LT (host.peak, 16.0f);
            EXPECT_GT (host.change, 1e-3f);
        }
    }
}

TEST (HostileHost, ABlockLongerThanPreparedGivesWhatPreparedBlocksGiveAndAllocatesNothing)
{
    constexpr int prepared = 64, portions = 40, warmUp = 8;
    juce::AudioBuffer<float> input (2, prepared * (warmUp + portions));
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);

    // The same input through two processors prepared alike: after the same
    // prepared-size blocks, one gets the rest in blocks of the prepared size, the
    // other in one block.
    HostileHost inBlocks (true), inOne (true);
    juce::MidiBuffer midi;

    for (auto* h : { &inBlocks, &inOne })
    {
        h->prepare (48000.0, prepared);

        for (int b = 0; b < warmUp; ++b)
        {
            juce::AudioBuffer<float> block (2, prepared);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, b * prepared, prepared);
            h->processor.processBlock (block, midi);
        }
    }

    juce::AudioBuffer<float> expected (2, prepared * portions);

    for (int b = 0; b < portions; ++b)
    {
        juce::AudioBuffer<float> block (2, prepared);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, (warmUp + b) * prepared, prepared);
        inBlocks.processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            expected.copyFrom (c, b * prepared, block, c, 0, prepared);
    }

    juce::AudioBuffer<float> longBlock (2, prepared * portions);
    for (int c = 0; c < 2; ++c)
        longBlock.copyFrom (c, 0, input, c, warmUp * prepared, prepared * portions);

    resetRealtimeCounts();
    {
        const ScopedAudioCallback callback;
        inOne.processor.processBlock (longBlock, midi);
    }
    const auto counts = getRealtimeCounts();

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_GT (expected.getMagnitude (0, prepared * portions), 0.01f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < prepared * portions; ++i)
            ASSERT_EQ (longBlock.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (HostileHost, TheProcessorIsConstructedInASupportedLayout)
{
    // Wrappers and hosts that never choose a layout use this one.
    SolvarentSurroundAudioProcessor processor (new zarn::audio::Reverberation());

    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (processor.checkBusesLayoutSupported (processor.getBusesLayout()));
}
} // namespace
