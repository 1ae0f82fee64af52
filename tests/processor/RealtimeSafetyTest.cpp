// The plug-in's audio path under automation of every host parameter: while
// blocks run on an audio thread that also receives automation (as VST3 and LV2
// deliver it), and the message thread moves every parameter too and completes
// the rebuilds they leave pending, processBlock allocates nothing, releases
// nothing and opens no file from the first block after prepareToPlay on, and
// no other thread holds a lock that processBlock takes across an allocation, a
// release or a file open. So at every block length up to the prepared one, at
// lengths that change from block to block, and for a host that passes longer
// blocks than it prepared for.

#include "support/RealtimeHooks.h"

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <random>
#include <thread>

using namespace zarn::audio::test;

namespace
{
enum class Lengths
{
    fixed, // every block hostBlockSize long
    random // 1 to hostBlockSize, changing from block to block
};

struct Layout
{
    int inputs, outputs, blockSize; // blockSize: what prepareToPlay is given
    double sampleRate = 48000.0;
    Lengths lengths = Lengths::fixed;
    int hostBlockSize = 0;          // the longest block the host passes; 0: blockSize
};

void PrintTo (const Layout& l, std::ostream* os)
{
    *os << l.inputs << " in, " << l.outputs << " out at " << l.sampleRate << " Hz, prepared for " << l.blockSize
        << ", " << (l.lengths == Lengths::random ? "blocks of 1 to " : "blocks of ")
        << (l.hostBlockSize > 0 ? l.hostBlockSize : l.blockSize);
}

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
    processor.setPlayConfigDetails (layout.inputs, layout.outputs, layout.sampleRate, layout.blockSize);
    processor.prepareToPlay (layout.sampleRate, layout.blockSize);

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
    const int hostBlockSize = layout.hostBlockSize > 0 ? layout.hostBlockSize : layout.blockSize;
    juce::AudioBuffer<float> storage (channels, hostBlockSize);
    juce::MidiBuffer midi;
    std::mt19937 audioRandom (3);
    std::mt19937 lengthRandom (13);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    int lastLength = 0;

    auto runBlock = [&] (long block)
    {
        int n = hostBlockSize;
        if (layout.lengths == Lengths::random && block % 11 != 0)
            n = 1 + (int) (lengthRandom() % (unsigned) hostBlockSize);

        // The host's buffer for this block: the storage's channels, n samples.
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, n);
        const bool silent = (block / 400) % 4 == 3; // now and then long enough for the engine to idle
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, silent || c >= layout.inputs ? 0.0f : noise (audioRandom));
        processor.processBlock (buffer, midi);
        lastLength = n;
    };

    // Prepared by prepareToPlay: from the first block on nothing may allocate.
    resetRealtimeCounts();
    {
        ScopedAudioCallback callback;
        runBlock (0);
    }
    ASSERT_GT (getRealtimeCounts().lockAcquisitions, 0) << "the hooks see the engine's locks";

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audioThread ([&]
    {
        std::mt19937 rng (5);
        for (long b = 1; running; ++b)
        {
            ScopedAudioCallback callback;

            // Automation delivered with the block: one parameter in turn, and a
            // structural one every few blocks.
            parameters[(int) (b % parameters.size())]->setValue ((float) (rng() % 1000) / 999.0f);
            if (b % 8 == 0)
                structural[(std::size_t) (b / 8) % structural.size()]->setValue ((float) (rng() % 1000) / 999.0f);

            runBlock (b);

            for (int c = 0; c < layout.outputs; ++c)
                if (! std::isfinite (storage.getMagnitude (c, 0, lastLength)))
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

// Besides the usual lengths, the ones hosts use for mixing and export (2048
// and 8192 samples), lengths that change from block to block, at 44.1 and 48
// kHz and at rates far from them; and hosts that pass blocks longer than they
// prepared for (up to eight times as long, or a length the processor does not
// prepare for at all).
INSTANTIATE_TEST_SUITE_P (Layouts, ProcessorRealtimeSafety,
                          ::testing::Values (Layout { 2, 2, 64 }, Layout { 2, 2, 512 }, Layout { 8, 8, 64 },
                                             Layout { 1, 6, 256 }, Layout { 2, 2, 2048, 44100.0 },
                                             Layout { 2, 2, 8192, 48000.0, Lengths::random },
                                             Layout { 8, 8, 8192, 44100.0, Lengths::random },
                                             Layout { 1, 6, 2048, 8000.0, Lengths::random },
                                             Layout { 2, 2, 8192, 192000.0 },
                                             Layout { 2, 2, 512, 48000.0, Lengths::random, 4096 },
                                             Layout { 6, 6, 1024, 44100.0, Lengths::fixed, 8192 },
                                             Layout { 2, 2, 16384, 48000.0, Lengths::random, 16384 }),
                          [] (const ::testing::TestParamInfo<Layout>& info)
                          {
                              const Layout& l = info.param;
                              return std::to_string (l.inputs) + "in" + std::to_string (l.outputs) + "out"
                                     + std::to_string (l.blockSize)
                                     + (l.lengths == Lengths::random ? "Random" : "")
                                     + (l.hostBlockSize > 0 ? "UpTo" + std::to_string (l.hostBlockSize) : "")
                                     + (l.sampleRate == 48000.0 ? std::string() : "At" + std::to_string ((int) l.sampleRate));
                          });
