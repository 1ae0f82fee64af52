// The plug-in's audio path under automation of every host parameter: while
// blocks run on an audio thread that also receives automation (as VST3 and LV2
// deliver it), and the message thread moves every parameter too and completes
// the rebuilds they leave pending, processBlock allocates nothing, releases
// nothing and opens no file, and no other thread holds a lock that processBlock
// takes across an allocation, a release or a file open.

#include "support/RealtimeHooks.h"

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace zarn::audio::test;

namespace
{
struct Layout
{
    int inputs, outputs, blockSize;
};

class ProcessorRealtimeSafety : public ::testing::TestWithParam<Layout>
{
};

/** The host-visible parameter with this name. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* p : processor.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
} // namespace

TEST_P (ProcessorRealtimeSafety, ProcessBlockNeverAllocatesOpensFilesOrWaitsForHeavyWorkWhileEveryParameterIsAutomated)
{
    const Layout layout = GetParam();
    SolvarentSurroundAudioProcessor processor (new zarn::audio::Reverberation());
    processor.setPlayConfigDetails (layout.inputs, layout.outputs, 48000.0, layout.blockSize);
    processor.prepareToPlay (48000.0, layout.blockSize);

    const auto& parameters = processor.getParameters();
    ASSERT_GE (parameters.size(), 26);

    // The structural parameters that rebuild the early reflections, the room
    // and the output equaliser, automated by name as a host would.
    std::vector<juce::AudioProcessorParameter*> structural;
    for (const char* name : { "ERType", "RoomSize", "PostLSGain", "PostHSCutOff", "PostHPCutOff", "PostLPSlope" })
        if (auto* p = findParameter (processor, name))
            structural.push_back (p);
    ASSERT_GE (structural.size(), 2u) << "the early-reflection model and the room size are host parameters";

    const int channels = std::max (layout.inputs, layout.outputs);
    juce::AudioBuffer<float> buffer (channels, layout.blockSize);
    juce::MidiBuffer midi;
    std::mt19937 audioRandom (3);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);

    auto runBlock = [&] (long block)
    {
        const bool silent = (block / 400) % 4 == 3; // now and then long enough for the engine to idle
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < layout.blockSize; ++i)
                buffer.setSample (c, i, silent || c >= layout.inputs ? 0.0f : noise (audioRandom));
        processor.processBlock (buffer, midi);
    };

    // The first blocks may size work storage; from then on the path is prepared.
    for (long b = 0; b < 4; ++b)
        runBlock (b);

    resetRealtimeCounts();
    {
        ScopedAudioCallback callback;
        runBlock (4);
    }
    ASSERT_GT (getRealtimeCounts().lockAcquisitions, 0) << "the hooks see the engine's locks";

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audioThread ([&]
    {
        std::mt19937 rng (5);
        for (long b = 5; running; ++b)
        {
            ScopedAudioCallback callback;

            // Automation delivered with the block: one parameter in turn, and a
            // structural one every few blocks.
            parameters[(int) (b % parameters.size())]->setValue ((float) (rng() % 1000) / 999.0f);
            if (b % 8 == 0)
                structural[(std::size_t) (b / 8) % structural.size()]->setValue ((float) (rng() % 1000) / 999.0f);

            runBlock (b);

            for (int c = 0; c < layout.outputs; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, layout.blockSize)))
                    finite = false;

            ++blocks;
        }
    });

    // This thread is the message thread: it moves every parameter in turn (a
    // host automating with no editor open rebuilds here at once) and completes
    // the rebuilds that the audio thread's automation left pending, as the
    // processor's rebuild worker does on its own thread meanwhile.
    std::mt19937 rng (9);
    for (int sweep = 0; sweep < 3 || blocks < 2000; ++sweep)
    {
        for (auto* p : parameters)
        {
            p->setValue ((float) (rng() % 1000) / 999.0f);
            processor.handlePendingParameterChanges();
        }
        for (auto* p : structural)
        {
            p->setValue ((float) (rng() % 1000) / 999.0f);
            processor.handlePendingParameterChanges();
        }
    }

    running = false;
    audioThread.join();
    processor.handlePendingParameterChanges();

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.fileOpens, 0);
    EXPECT_EQ (counts.heavyWorkUnderAudioLocks, 0);
    EXPECT_TRUE (finite);
    EXPECT_GT (blocks, 0);
}

INSTANTIATE_TEST_SUITE_P (Layouts, ProcessorRealtimeSafety,
                          ::testing::Values (Layout { 2, 2, 64 }, Layout { 2, 2, 512 }, Layout { 8, 8, 64 },
                                             Layout { 1, 6, 256 }),
                          [] (const ::testing::TestParamInfo<Layout>& info)
                          {
                              return std::to_string (info.param.inputs) + "in" + std::to_string (info.param.outputs)
                                     + "out" + std::to_string (info.param.blockSize);
                          });
