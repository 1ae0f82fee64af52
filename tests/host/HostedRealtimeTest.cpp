// The real-time rules through the built bundles, wrapper included: a host's
// process call (VST3 IAudioProcessor::process, LV2 run) allocates nothing,
// frees nothing and opens no file from the first block after a fresh
// preparation on, and no other thread holds a lock that the process call takes
// across an allocation, a release or a file open. Every parameter is automated
// with the blocks, and every few blocks a structural one (early-reflection
// model, room size, equaliser band) is changed and its rebuild waited for, so
// that the blocks after it run on the filters installed by the rebuild thread.
//
// The cases: blocks of 64 to 1024 samples at 44.1, 48 and 96 kHz; blocks of
// 2048 and 8192 samples, and a host passing lengths that change at random from
// block to block up to its maximum (mostly short ones, now and then the
// maximum itself), at 44.1 and 48 kHz and at 8 and 192 kHz; and the LV2
// bundle's plug-ins for mono to stereo, 5.1 and 7.1, up to 8192 samples too.

#include "BundleTestSupport.h"

#include "support/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <random>
#include <thread>

using namespace zarn::test;
using namespace zarn::audio::test;

namespace
{
enum class Lengths
{
    fixed,  // every block at the maximum
    random  // 1 to the maximum, changing from block to block
};

struct Case
{
    BundleFormat format;
    double sampleRate;
    int maxBlockSize;
    Lengths lengths;
    ChannelPair channels {};
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << toString (c.format) << " " << toString (c.channels) << " at " << c.sampleRate << " Hz, "
        << (c.lengths == Lengths::random ? "blocks of 1 to " : "blocks of ") << c.maxBlockSize;
}

class HostedRealtime : public ::testing::TestWithParam<Case>
{
};

// Public indices of the parameters that rebuild the early reflections (model,
// room size) and the output equaliser (a band's gain and cut-off frequencies).
constexpr int structuralParameters[] = { 12, 7, 16, 18, 13, 22 };

constexpr int numBlocks = 300;
constexpr int structuralPeriod = 20;  // blocks between the changes whose rebuild is waited for

/** The length of block `block` of the case. */
int blockLength (const Case& c, int block, std::mt19937& rng)
{
    if (c.lengths == Lengths::fixed || block % 17 == 0)
        return c.maxBlockSize;

    // Mostly short blocks, with lengths of every size up to the maximum.
    const int limit = block % 3 == 0 ? c.maxBlockSize : std::max (1, c.maxBlockSize / 8);
    return 1 + (int) (rng() % (unsigned) limit);
}

/** Waits until another thread than the audio thread has taken one of the
    process call's locks since `before`: the rebuild thread installing what
    the last change rebuilt. False after a deadline. */
bool waitForInstall (long before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (getRealtimeCounts().audioLocksElsewhere == before)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace

TEST_P (HostedRealtime, TheHostsProcessCallNeverAllocatesFreesOrOpensFilesWhileEveryParameterIsAutomated)
{
    const Case c = GetParam();
    std::string error;
    auto plugin = createBundleInstance (c.format, c.sampleRate, c.maxBlockSize, error, c.channels);
    ASSERT_NE (plugin, nullptr) << error;

    const int numParameters = (int) publicParameterNames().size();
    StereoBuffers buffers (c.maxBlockSize);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    std::vector<float> lastValue ((size_t) numParameters, 0.5f);
    bool finite = true;
    int installsMissed = 0;

    auto setParameter = [&] (int index, float value)
    {
        plugin->setParameter (index, value);
        lastValue[(size_t) index] = value;
    };

    // Every structural parameter at a known value before the counted blocks.
    for (int index : structuralParameters)
        setParameter (index, 0.5f);

    resetRealtimeCounts();

    for (int block = 0; block < numBlocks; ++block)
    {
        const int n = blockLength (c, block, rng);
        const bool silent = (block / 100) % 2 == 1;

        for (int i = 0; i < n; ++i)
        {
            buffers.inL[(size_t) i] = silent ? 0.0f : noise (rng);
            buffers.inR[(size_t) i] = silent ? 0.0f : noise (rng);
        }

        setParameter (block % numParameters, (float) (rng() % 1000) / 999.0f);

        // A structural change far from the parameter's last value, so that it
        // rebuilds whatever the automation did before.
        const bool structural = block % structuralPeriod == 0;
        if (structural)
        {
            const int index = structuralParameters[(block / structuralPeriod) % std::size (structuralParameters)];
            setParameter (index, std::fmod (lastValue[(size_t) index] + 0.5f, 1.0f));
        }

        const long locksBefore = getRealtimeCounts().audioLocksElsewhere;

        {
            ScopedAudioCallback callback;
            plugin->process (buffers.inputs, buffers.outputs, n);
        }

        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite (buffers.outL[(size_t) i]) && std::isfinite (buffers.outR[(size_t) i]);

        if (structural && ! waitForInstall (locksBefore))
            ++installsMissed;
    }

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_GT (counts.lockAcquisitions, 0) << "the hooks see the plug-in's locks";
    EXPECT_EQ (installsMissed, 0) << "the rebuild thread installs what the structural changes rebuild";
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
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 64, 128, 256, 512, 1024 })
                cases.push_back ({ format, rate, block, Lengths::fixed });

        // The lengths hosts use for mixing and export, and a host whose
        // block length changes from block to block.
        for (double rate : { 44100.0, 48000.0, 8000.0, 192000.0 })
        {
            cases.push_back ({ format, rate, 2048, Lengths::fixed });
            cases.push_back ({ format, rate, 8192, Lengths::fixed });
            cases.push_back ({ format, rate, 8192, Lengths::random });
        }
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedRealtime, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          {
                              return std::string (toString (info.param.format)) + "_"
                                     + std::to_string ((int) info.param.sampleRate) + "Hz_"
                                     + (info.param.lengths == Lengths::random ? "upTo" : "")
                                     + std::to_string (info.param.maxBlockSize);
                          });

// The LV2 bundle's plug-ins for other channel pairs: mono to stereo and the two
// largest surround layouts.
static std::vector<Case> layoutCases()
{
    std::vector<Case> cases;
    for (ChannelPair channels : { ChannelPair { 1, 2 }, ChannelPair { 6, 6 }, ChannelPair { 8, 8 } })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ BundleFormat::lv2, rate, 512, Lengths::fixed, channels });
        for (int block : { 64, 1024 })
            cases.push_back ({ BundleFormat::lv2, 48000.0, block, Lengths::fixed, channels });
        cases.push_back ({ BundleFormat::lv2, 48000.0, 8192, Lengths::random, channels });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedRealtime, ::testing::ValuesIn (layoutCases()),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          {
                              return std::string (toString (info.param.format)) + "_" + toString (info.param.channels) + "_"
                                     + std::to_string ((int) info.param.sampleRate) + "Hz_"
                                     + (info.param.lengths == Lengths::random ? "upTo" : "")
                                     + std::to_string (info.param.maxBlockSize);
                          });
