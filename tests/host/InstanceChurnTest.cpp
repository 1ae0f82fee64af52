// Instances come and go as hosts make them: created, given a few structural
// parameter changes and one block (which leaves rebuilds pending), and deleted
// after a random 0-80 ms, so that deletions meet rebuilds in flight. Through the
// raw hosts (lilv for LV2, the SDK's interfaces for VST3) the instances are
// created and deleted on threads that are not the framework's message thread,
// as LV2 hosts and VST3 hosts without an open editor do; an LV2 host re-creates
// the instance at each change of sample rate. Through the framework's own
// hosting the same churn runs on the host's message thread. A fault shows as a
// crash of the test program.

#include "BundleTestSupport.h"

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace zarn::test;

namespace
{
constexpr int cycles = 40;

// Public indices of parameters whose changes rebuild the early reflections or the output equaliser.
constexpr int structuralParameters[] = { 12, 7, 16, 18, 13, 22 };

struct ChurnCase
{
    BundleFormat format;
    bool deleteOnAnotherThread;  // created on one host thread, deleted on another
    ChannelPair channels {};
};

class InstanceChurn : public ::testing::TestWithParam<ChurnCase>
{
};

bool isFinite (const StereoBuffers& buffers)
{
    for (size_t i = 0; i < buffers.outL.size(); ++i)
        if (! std::isfinite (buffers.outL[i]) || ! std::isfinite (buffers.outR[i]))
            return false;
    return true;
}
} // namespace

TEST_P (InstanceChurn, DeletingInstancesWhileTheirRebuildsRunNeverCrashes)
{
    const ChurnCase c = GetParam();
    const double rates[] = { 48000.0, 44100.0, 96000.0 };
    constexpr int blockSize = 512;
    std::mt19937 rng (11);
    bool finite = true;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const int waitMs = (int) (rng() % 81);
        const double rate = rates[cycle % 3];  // an LV2 host re-creates the instance for a new rate
        std::unique_ptr<BundleInstance> plugin;
        std::string error;

        std::thread hostThread ([&]
        {
            plugin = createBundleInstance (c.format, rate, blockSize, error, c.channels);
            if (plugin == nullptr)
                return;

            StereoBuffers buffers (blockSize);
            for (int i = 0; i < blockSize; ++i)
                buffers.inL[(size_t) i] = buffers.inR[(size_t) i] = (i % 100 == 0) ? 0.5f : 0.0f;

            for (int index : structuralParameters)
                plugin->setParameter (index, (float) (rng() % 1000) / 999.0f);

            plugin->process (buffers.inputs, buffers.outputs, blockSize);
            finite = finite && isFinite (buffers);

            // The random pause is the scene: a deletion meeting a rebuild at any point.
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));

            if (! c.deleteOnAnotherThread)
                plugin.reset();
        });
        hostThread.join();

        ASSERT_TRUE (error.empty()) << error;
        plugin.reset();
    }

    EXPECT_TRUE (finite);
}

INSTANTIATE_TEST_SUITE_P (Bundles, InstanceChurn,
                          ::testing::Values (ChurnCase { BundleFormat::lv2, false }, ChurnCase { BundleFormat::lv2, true },
                                             ChurnCase { BundleFormat::vst3, false }, ChurnCase { BundleFormat::vst3, true },
                                             ChurnCase { BundleFormat::lv2, true, { 1, 2 } },
                                             ChurnCase { BundleFormat::lv2, false, { 6, 6 } },
                                             ChurnCase { BundleFormat::lv2, true, { 8, 8 } }),
                          [] (const ::testing::TestParamInfo<ChurnCase>& info)
                          {
                              const auto channels = info.param.channels;
                              return std::string (toString (info.param.format))
                                     + (channels.inputs == 2 && channels.outputs == 2 ? "" : "_" + toString (channels))
                                     + (info.param.deleteOnAnotherThread ? "_DeletedOnAnotherThread" : "_DeletedOnItsHostThread");
                          });

//==============================================================================
// The framework's own hosting, on the host's message thread: its LV2 host makes a
// new instance whenever prepareToPlay brings another sample rate.
class FrameworkHostedChurn : public ::testing::TestWithParam<BundleFormat>
{
};

TEST_P (FrameworkHostedChurn, DeletingOrRepreparingInstancesWhileTheirRebuildsRunNeverCrashes)
{
    const char* bundle = GetParam() == BundleFormat::vst3 ? ZARN_TEST_VST3_BUNDLE : ZARN_TEST_LV2_BUNDLE;
    zarn::host::PluginHost host;
    std::mt19937 rng (13);
    constexpr int blockSize = 512;
    const double rates[] = { 48000.0, 44100.0, 96000.0 };
    bool finite = true;

    for (int cycle = 0; cycle < cycles / 2; ++cycle)
    {
        juce::String error;
        auto plugin = host.load (bundle, rates[0], blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int preparation = 0; preparation < 2; ++preparation)
        {
            plugin->prepareToPlay (rates[(cycle + preparation) % 3], blockSize);
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);

            auto& parameters = plugin->getParameters();
            for (int index : structuralParameters)
                parameters[index]->setValue ((float) (rng() % 1000) / 999.0f);

            plugin->processBlock (buffer, midi);
            finite = finite && std::isfinite (buffer.getMagnitude (0, blockSize));
            juce::Thread::sleep ((int) (rng() % 41));  // a random pause: the next change meets a rebuild anywhere
        }

        plugin.reset();
    }

    EXPECT_TRUE (finite);
}

INSTANTIATE_TEST_SUITE_P (Bundles, FrameworkHostedChurn, ::testing::Values (BundleFormat::lv2, BundleFormat::vst3),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });
