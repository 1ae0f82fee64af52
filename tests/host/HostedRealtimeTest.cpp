// The real-time rules through the built bundles, wrapper included: a host's
// process call (VST3 IAudioProcessor::process, LV2 run) allocates nothing,
// frees nothing and opens no file from the first block after a fresh
// preparation on, at 44.1, 48 and 96 kHz and blocks of 64 to 1024, while every
// parameter is automated with the blocks (structural ones too, so that rebuilds
// complete on the plug-in's other threads meanwhile); and no other thread holds
// a lock that the process call takes across an allocation, a release or a file
// open.

#include "BundleTestSupport.h"

#include "support/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zarn::test;
using namespace zarn::audio::test;

namespace
{
struct Case
{
    BundleFormat format;
    double sampleRate;
    int blockSize;
    ChannelPair channels {};
};

class HostedRealtime : public ::testing::TestWithParam<Case>
{
};

// Public indices of the parameters that rebuild the early reflections, the room
// and the output equaliser.
constexpr int structuralParameters[] = { 12, 7, 16, 18, 13, 22 };
} // namespace

TEST_P (HostedRealtime, TheHostsProcessCallNeverAllocatesFreesOrOpensFilesWhileEveryParameterIsAutomated)
{
    const Case c = GetParam();
    std::string error;
    auto plugin = createBundleInstance (c.format, c.sampleRate, c.blockSize, error, c.channels);
    ASSERT_NE (plugin, nullptr) << error;

    const int numParameters = (int) publicParameterNames().size();
    StereoBuffers buffers (c.blockSize);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    bool finite = true;

    resetRealtimeCounts();

    for (int block = 0; block < 400; ++block)
    {
        const bool silent = (block / 100) % 2 == 1;
        for (int i = 0; i < c.blockSize; ++i)
        {
            buffers.inL[(size_t) i] = silent ? 0.0f : noise (rng);
            buffers.inR[(size_t) i] = silent ? 0.0f : noise (rng);
        }

        plugin->setParameter (block % numParameters, (float) (rng() % 1000) / 999.0f);
        if (block % 8 == 0)
            plugin->setParameter (structuralParameters[(block / 8) % 6], (float) (rng() % 1000) / 999.0f);

        {
            ScopedAudioCallback callback;
            plugin->process (buffers.inputs, buffers.outputs, c.blockSize);
        }

        for (int i = 0; i < c.blockSize; ++i)
            finite = finite && std::isfinite (buffers.outL[(size_t) i]) && std::isfinite (buffers.outR[(size_t) i]);
    }

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_GT (counts.lockAcquisitions, 0) << "the hooks see the plug-in's locks";
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.fileOpens, 0);
    EXPECT_EQ (counts.heavyWorkUnderAudioLocks, 0);
    EXPECT_TRUE (finite);
}

static std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (auto format : { BundleFormat::vst3, BundleFormat::lv2 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 64, 128, 256, 512, 1024 })
                cases.push_back ({ format, rate, block });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedRealtime, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          {
                              return std::string (toString (info.param.format)) + "_"
                                     + std::to_string ((int) info.param.sampleRate) + "Hz_"
                                     + std::to_string (info.param.blockSize);
                          });

// The LV2 bundle's plug-ins for other channel pairs: mono to stereo and the two
// largest surround layouts.
static std::vector<Case> layoutCases()
{
    std::vector<Case> cases;
    for (ChannelPair channels : { ChannelPair { 1, 2 }, ChannelPair { 6, 6 }, ChannelPair { 8, 8 } })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ BundleFormat::lv2, rate, 512, channels });
        for (int block : { 64, 1024 })
            cases.push_back ({ BundleFormat::lv2, 48000.0, block, channels });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedRealtime, ::testing::ValuesIn (layoutCases()),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          {
                              return std::string (toString (info.param.format)) + "_" + toString (info.param.channels) + "_"
                                     + std::to_string ((int) info.param.sampleRate) + "Hz_"
                                     + std::to_string (info.param.blockSize);
                          });
