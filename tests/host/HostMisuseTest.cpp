// Hosts that break the rules of the formats, through the built bundles: blocks
// longer than the maximum a host announced, a negative block length, maximum
// block lengths the engine does not serve and sample rates nobody can serve.
// None may write outside the buffers the plug-in was given, allocate in the
// process call or take the host down; a long block sounds as the same samples
// in blocks of the prepared length, a refused call changes nothing, and the
// plug-in keeps running for the calls that follow. At the ends of the sample
// rate range the plug-in serves, it reverberates as it does at 48 kHz.

#include "BundleTestSupport.h"
#include "Lv2TestHost.h"
#include "Vst3TestHost.h"

#include "support/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>

using namespace zarn::test;
using namespace zarn::audio::test;

namespace
{
constexpr double testRate = 48000.0;

// The longest block the engine is prepared for: longer blocks go through in
// portions of it.
constexpr int engineMaximum = 8192;

// What the plug-in must leave alone: the host's output samples after the block.
constexpr float untouched = 1234.5f;

// The late tail's modulation is seeded afresh by every instance: with its depth
// at 0, two instances given the same calls give the same samples.
constexpr int modulationDepth = 10;

/** Deterministic stereo noise to cut blocks from. */
struct NoiseStream
{
    explicit NoiseStream (int length) : left ((size_t) length), right ((size_t) length)
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = noise (rng);
            right[(size_t) i] = noise (rng);
        }
    }

    std::vector<float> left, right;
};

/** Host buffers for one block, with room after it that the plug-in must not touch. */
struct GuardedBlock
{
    explicit GuardedBlock (int length)
        : inL ((size_t) length), inR ((size_t) length), outL ((size_t) (length + guard)), outR ((size_t) (length + guard))
    {
    }

    /** Takes n samples of the stream from `start` and marks every output sample untouched. */
    void load (const NoiseStream& stream, int start, int n)
    {
        std::copy_n (stream.left.begin() + start, n, inL.begin());
        std::copy_n (stream.right.begin() + start, n, inR.begin());
        std::fill (outL.begin(), outL.end(), untouched);
        std::fill (outR.begin(), outR.end(), untouched);
    }

    /** True when no output sample from `from` on was written. */
    bool untouchedFrom (int from) const
    {
        const auto isUntouched = [] (float v) { return v == untouched; };
        return std::all_of (outL.begin() + from, outL.end(), isUntouched)
               && std::all_of (outR.begin() + from, outR.end(), isUntouched);
    }

    static constexpr int guard = 256;
    std::vector<float> inL, inR, outL, outR;
    const float* inputs[2] { inL.data(), inR.data() };
    float* outputs[2] { outL.data(), outR.data() };
};

/** Processes n samples of `block` through `process` in blocks of at most
    `piece` samples, as a host keeping to the prepared maximum does, into
    `left` and `right`. */
template <typename Process>
void processInPieces (Process&& process, const GuardedBlock& block, int n, int piece, std::vector<float>& left,
                      std::vector<float>& right)
{
    left.assign ((size_t) n, 0.0f);
    right.assign ((size_t) n, 0.0f);

    for (int start = 0; start < n; start += piece)
    {
        const float* in[2] { block.inL.data() + start, block.inR.data() + start };
        float* out[2] { left.data() + start, right.data() + start };
        process (in, out, std::min (piece, n - start));
    }
}

/** The number of output samples of the block that differ from the expected ones. */
int countDifferences (const GuardedBlock& block, int n, const std::vector<float>& left, const std::vector<float>& right)
{
    int differences = 0;
    for (int i = 0; i < n; ++i)
        differences += (block.outL[(size_t) i] != left[(size_t) i]) + (block.outR[(size_t) i] != right[(size_t) i]);
    return differences;
}

double energy (const std::vector<float>& left, const std::vector<float>& right)
{
    double sum = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
    return sum;
}

/** A prepared VST3 instance without modulation (with its first block). */
std::unique_ptr<Vst3Instance> preparedVst3 (double sampleRate, int maxBlockSize)
{
    std::string error;
    auto instance = createVst3Instance (error);
    if (instance == nullptr)
        ADD_FAILURE() << error;
    else if (! instance->prepare (sampleRate, maxBlockSize))
        ADD_FAILURE() << "the VST3 refused to prepare for " << maxBlockSize << " samples at " << sampleRate << " Hz";
    else
        instance->queueParameterChange (modulationDepth, 0.0);
    return instance;
}

/** A new instance of the format without modulation (with its first block); null with an error otherwise. */
std::unique_ptr<BundleInstance> createSteadyInstance (BundleFormat format, double sampleRate, int maxBlockSize,
                                                      std::string& error)
{
    auto instance = createBundleInstance (format, sampleRate, maxBlockSize, error);
    if (instance != nullptr)
        instance->setParameter (modulationDepth, 0.0f);
    return instance;
}

/** Heap bytes in use by the whole program (both the arena and mapped blocks). */
std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

using ProcessCall = std::function<void (const float* const* inputs, float* const* outputs, int numSamples)>;

/** Feeds a noise stream to `tested` in blocks of the given lengths, and the same
    samples to `reference` in blocks of at most `piece` samples: each of
    tested's blocks allocates and frees nothing, writes nothing past its end and
    gives exactly the reference's samples, and the two sound. */
void expectBlocksSoundAsPieces (const ProcessCall& tested, const ProcessCall& reference, const std::vector<int>& lengths,
                                int piece)
{
    const int longest = *std::max_element (lengths.begin(), lengths.end());
    NoiseStream stream (std::accumulate (lengths.begin(), lengths.end(), 0));
    GuardedBlock block (longest);
    std::vector<float> expectedL, expectedR;
    double outputEnergy = 0.0;
    int start = 0;

    for (int n : lengths)
    {
        SCOPED_TRACE ("a block of " + std::to_string (n) + " samples, prepared for " + std::to_string (piece));
        block.load (stream, start, n);
        start += n;

        resetRealtimeCounts();
        {
            const ScopedAudioCallback callback;
            tested (block.inputs, block.outputs, n);
        }
        const auto counts = getRealtimeCounts();

        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.releases, 0);
        EXPECT_TRUE (block.untouchedFrom (n)) << "the plug-in wrote past the block";

        processInPieces (reference, block, n, piece, expectedL, expectedR);
        EXPECT_EQ (countDifferences (block, n, expectedL, expectedR), 0);
        outputEnergy += energy (expectedL, expectedR);
    }

    EXPECT_GT (outputEnergy, 1.0) << "the reverb sounds";
}
} // namespace

//==============================================================================
TEST (Vst3HostMisuse, BlocksLongerThanPreparedSoundAsTheSameSamplesInPreparedBlocksAndStayInTheirBuffers)
{
    constexpr int prepared = 512;
    auto tested = preparedVst3 (testRate, prepared);
    auto reference = preparedVst3 (testRate, prepared);
    ASSERT_TRUE (tested != nullptr && reference != nullptr);

    expectBlocksSoundAsPieces (
        [&] (const float* const* in, float* const* out, int n)
        {
            tested->process (in, out, n);
            EXPECT_EQ (tested->getLastProcessAnswer(), Vst3Instance::resultOk);
        },
        [&] (const float* const* in, float* const* out, int n) { reference->process (in, out, n); },
        { 512, 513, 512, 1024, 65536, 1, 512, 1500, 512 }, prepared);
}

TEST (Vst3HostMisuse, ANegativeBlockLengthIsRefusedAndChangesNothing)
{
    constexpr int prepared = 512;
    auto tested = preparedVst3 (testRate, prepared);
    auto reference = preparedVst3 (testRate, prepared);
    ASSERT_TRUE (tested != nullptr && reference != nullptr);

    NoiseStream stream (prepared * 8);
    GuardedBlock block (prepared);
    std::vector<float> expectedL, expectedR;

    for (int b = 0; b < 8; ++b)
    {
        if (b == 3)
        {
            // The refused call carries parameter changes (dry and reverb levels
            // off): refused with it, they must not be applied either.
            tested->queueParameterChange (0, 0.0);
            tested->queueParameterChange (1, 0.0);
            block.load (stream, 0, prepared);

            EXPECT_FALSE (tested->process (block.inputs, block.outputs, -5));
            EXPECT_EQ (tested->getLastProcessAnswer(), Vst3Instance::invalidArgument);
            EXPECT_TRUE (block.untouchedFrom (0)) << "a refused call writes nothing";
        }

        SCOPED_TRACE ("block " + std::to_string (b));
        block.load (stream, b * prepared, prepared);
        EXPECT_TRUE (tested->process (block.inputs, block.outputs, prepared));
        processInPieces ([&] (const float* const* in, float* const* out, int m) { reference->process (in, out, m); },
                         block, prepared, prepared, expectedL, expectedR);
        EXPECT_EQ (countDifferences (block, prepared, expectedL, expectedR), 0);
        EXPECT_GT (energy (expectedL, expectedR), 0.01);
    }
}

TEST (Vst3HostMisuse, BlocksAfterABusChangeWithoutANewActivationAreSilentAndStayInTheirBuffers)
{
    constexpr int prepared = 512;
    auto instance = preparedVst3 (testRate, prepared);
    ASSERT_NE (instance, nullptr);

    NoiseStream stream (prepared);
    GuardedBlock block (prepared);
    block.load (stream, 0, prepared);
    ASSERT_TRUE (instance->process (block.inputs, block.outputs, prepared));

    // The host deactivates, asks for 7.1 and goes on processing its stereo
    // buffers without activating the plug-in again. (The framework reports
    // the buses that do not match the layout as assertions.)
    instance->release();
    ASSERT_TRUE (instance->arrangeBuses (8, 8));

    for (int b = 0; b < 4; ++b)
    {
        block.load (stream, 0, prepared);
        instance->process (block.inputs, block.outputs, prepared);
        EXPECT_TRUE (block.untouchedFrom (prepared)) << "the plug-in wrote past the block";
        EXPECT_TRUE (std::all_of (block.outL.begin(), block.outL.begin() + prepared, [] (float v) { return v == 0.0f || v == untouched; }));
    }

    // A host that prepares again gets the reverb back.
    ASSERT_TRUE (instance->prepare (testRate, prepared));
    double outputEnergy = 0.0;
    for (int b = 0; b < 4; ++b)
    {
        block.load (stream, 0, prepared);
        EXPECT_TRUE (instance->process (block.inputs, block.outputs, prepared));
        for (int i = 0; i < prepared; ++i)
            outputEnergy += (double) block.outL[(size_t) i] * block.outL[(size_t) i];
    }
    EXPECT_GT (outputEnergy, 0.01);
}

//==============================================================================
namespace
{
struct MaximumCase
{
    BundleFormat format;
    int maximum;  // the maximum block length the host announces
};

void PrintTo (const MaximumCase& c, std::ostream* os)
{
    *os << toString (c.format) << " asked for blocks of up to " << c.maximum << " samples";
}

class AbsurdMaximum : public ::testing::TestWithParam<MaximumCase>
{
};
} // namespace

TEST_P (AbsurdMaximum, IsServedInPortionsOfTheEnginesLongestBlockWithBoundedMemory)
{
    const auto c = GetParam();
    std::string error;

    // Loads the bundle and whatever it keeps for the whole process first.
    ASSERT_NE (createBundleInstance (c.format, testRate, engineMaximum, error), nullptr) << error;

    const auto before = heapInUse();
    auto reference = createSteadyInstance (c.format, testRate, engineMaximum, error);
    ASSERT_NE (reference, nullptr) << error;
    const auto referenceMemory = heapInUse() - before;

    const auto beforeTested = heapInUse();
    auto tested = createSteadyInstance (c.format, testRate, c.maximum, error);
    ASSERT_NE (tested, nullptr) << error;
    const auto testedMemory = heapInUse() - std::min (heapInUse(), beforeTested);

    // Another thread may allocate meanwhile: a little slack, far below what
    // one block buffer of the announced maximum would take.
    EXPECT_LT (testedMemory, referenceMemory + (std::size_t) 16 * 1024 * 1024)
        << "an instance for the engine's longest block takes " << referenceMemory << " bytes";

    expectBlocksSoundAsPieces ([&] (const float* const* in, float* const* out, int n) { tested->process (in, out, n); },
                               [&] (const float* const* in, float* const* out, int n) { reference->process (in, out, n); },
                               { engineMaximum, 20000, 100, engineMaximum + 1, 3 * engineMaximum }, engineMaximum);
}

static std::vector<MaximumCase> maximumCases()
{
    std::vector<MaximumCase> cases;
    for (auto format : { BundleFormat::vst3, BundleFormat::lv2 })
        for (int maximum : { std::numeric_limits<int>::max(), 16777216, 0 })
            cases.push_back ({ format, maximum });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Bundles, AbsurdMaximum, ::testing::ValuesIn (maximumCases()),
                          [] (const ::testing::TestParamInfo<MaximumCase>& info)
                          { return std::string (toString (info.param.format)) + "_" + std::to_string (info.param.maximum); });

//==============================================================================
namespace
{
class SampleRateRange : public ::testing::TestWithParam<BundleFormat>
{
};

/** The signal through a band-pass filter one octave wide around `centre`
    (a second-order resonator, the cookbook's constant-peak form). */
std::vector<double> octaveBand (const std::vector<float>& signal, double centre, double sampleRate)
{
    const double w = 2.0 * M_PI * centre / sampleRate;
    const double alpha = std::sin (w) * std::sinh (std::log (2.0) / 2.0 * w / std::sin (w));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<double> band (signal.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double x = signal[i];
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        band[i] = y;
    }
    return band;
}

/** The reverberation time of a stereo impulse response in the octave around
    1 kHz, from the slope of its Schroeder energy decay between -5 and -25 dB.
    Zero if it never decays that far. */
double reverberationTime (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    const auto bandLeft = octaveBand (left, 1000.0, sampleRate);
    const auto bandRight = octaveBand (right, 1000.0, sampleRate);

    std::vector<double> remaining (left.size() + 1, 0.0);
    for (size_t i = left.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + bandLeft[i] * bandLeft[i] + bandRight[i] * bandRight[i];

    const auto firstBelow = [&] (double dB)
    {
        const double limit = remaining[0] * std::pow (10.0, dB / 10.0);
        for (size_t i = 0; i < left.size(); ++i)
            if (remaining[i] <= limit)
                return (double) i;
        return -1.0;
    };

    const double from = firstBelow (-5.0), to = firstBelow (-25.0);
    return from >= 0.0 && to > from ? 3.0 * (to - from) / sampleRate : 0.0;
}

/** The reverb's answer to an impulse, dry signal off, over `seconds`. Returns
    the allocations and releases its process calls made. */
long impulseResponse (BundleInstance& plugin, double sampleRate, double seconds, std::vector<float>& left,
                      std::vector<float>& right)
{
    constexpr int blockSize = 512;
    const int length = (int) (seconds * sampleRate);
    StereoBuffers buffers (blockSize);

    // Dry level off, one silent block for it to take effect.
    plugin.setParameter (0, 0.0f);
    plugin.process (buffers.inputs, buffers.outputs, blockSize);

    left.assign ((size_t) length, 0.0f);
    right.assign ((size_t) length, 0.0f);
    resetRealtimeCounts();

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        std::fill (buffers.inL.begin(), buffers.inL.end(), 0.0f);
        std::fill (buffers.inR.begin(), buffers.inR.end(), 0.0f);
        if (start == 0)
            buffers.inL[0] = buffers.inR[0] = 1.0f;

        {
            const ScopedAudioCallback callback;
            plugin.process (buffers.inputs, buffers.outputs, n);
        }
        std::copy_n (buffers.outL.begin(), n, left.begin() + start);
        std::copy_n (buffers.outR.begin(), n, right.begin() + start);
    }

    const auto counts = getRealtimeCounts();
    return counts.allocations + counts.releases;
}

/** The output energy of a few blocks of noise through the instance; -1 when a
    block wrote past its end. */
double noiseOutputEnergy (Vst3Instance& instance, int blockLength)
{
    NoiseStream stream (blockLength);
    GuardedBlock block (blockLength);
    double sum = 0.0;

    for (int b = 0; b < 4; ++b)
    {
        block.load (stream, 0, blockLength);
        instance.process (block.inputs, block.outputs, blockLength);

        if (! block.untouchedFrom (blockLength))
            return -1.0;

        for (int i = 0; i < blockLength; ++i)
            sum += (double) block.outL[(size_t) i] * block.outL[(size_t) i] + (double) block.outR[(size_t) i] * block.outR[(size_t) i];
    }

    return sum;
}
} // namespace

TEST_P (SampleRateRange, RatesNobodyCanServeAreRefusedAndThePlugInKeepsRunning)
{
    const auto format = GetParam();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    for (double rate : { 0.0, -48000.0, nan, infinity, -infinity, 1.0, 7999.0, 384001.0, 768000.0, 1.0e12 })
    {
        SCOPED_TRACE ("at " + std::to_string (rate) + " Hz");
        std::string error;
        EXPECT_EQ (createBundleInstance (format, rate, 512, error), nullptr);
    }

    // The same instance after a refused preparation (VST3), and a new one: both
    // sound as a fresh instance at a good rate does.
    std::string error;
    auto reference = createSteadyInstance (format, testRate, 512, error);
    auto fresh = createSteadyInstance (format, testRate, 512, error);
    ASSERT_TRUE (reference != nullptr && fresh != nullptr) << error;

    std::vector<float> expectedL, expectedR, left, right;
    impulseResponse (*reference, testRate, 0.5, expectedL, expectedR);
    impulseResponse (*fresh, testRate, 0.5, left, right);
    EXPECT_EQ (left, expectedL);
    EXPECT_EQ (right, expectedR);
    EXPECT_GT (energy (expectedL, expectedR), 0.01);

    if (format == BundleFormat::vst3)
    {
        auto instance = createVst3Instance (error);
        ASSERT_NE (instance, nullptr) << error;
        EXPECT_FALSE (instance->prepare (0.0, 512));
        EXPECT_FALSE (instance->prepare (nan, 512));
        ASSERT_TRUE (instance->prepare (testRate, 512));

        Vst3Player player (*instance);
        player.setParameter (modulationDepth, 0.0f);
        impulseResponse (player, testRate, 0.5, left, right);
        EXPECT_EQ (left, expectedL);
        EXPECT_EQ (right, expectedR);
    }
}

TEST_P (SampleRateRange, AtTheEndsOfTheRangeThePlugInReverberatesAsAt48kHz)
{
    const auto format = GetParam();
    std::string error;
    std::vector<float> left, right;

    auto at48k = createBundleInstance (format, testRate, 512, error);
    ASSERT_NE (at48k, nullptr) << error;
    impulseResponse (*at48k, testRate, 2.5, left, right);
    const double expected = reverberationTime (left, right, testRate);
    ASSERT_GT (expected, 0.3);

    for (double rate : { 8000.0, 384000.0 })
    {
        SCOPED_TRACE ("at " + std::to_string (rate) + " Hz");
        auto plugin = createBundleInstance (format, rate, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (impulseResponse (*plugin, rate, 2.5, left, right), 0) << "allocations and releases while processing";

        const bool finite = std::all_of (left.begin(), left.end(), [] (float v) { return std::isfinite (v); })
                            && std::all_of (right.begin(), right.end(), [] (float v) { return std::isfinite (v); });
        EXPECT_TRUE (finite);
        EXPECT_NEAR (reverberationTime (left, right, rate), expected, 0.1 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, SampleRateRange, ::testing::Values (BundleFormat::vst3, BundleFormat::lv2),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });

// The framework's own VST3 hosting, and hosts built on it, only warn when
// setupProcessing refuses, then activate and process anyway. Whatever the
// plug-in played before, it stays silent until a setup is accepted, and then
// plays as a fresh instance does.
TEST (Vst3HostMisuse, ARefusedSampleRateStaysRefusedForAHostThatGoesOnAnyway)
{
    constexpr int prepared = 512;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    std::string error;
    auto reference = createSteadyInstance (BundleFormat::vst3, testRate, prepared, error);
    ASSERT_NE (reference, nullptr) << error;
    std::vector<float> expectedL, expectedR, left, right;
    impulseResponse (*reference, testRate, 0.5, expectedL, expectedR);

    for (double refused : { 768000.0, 384001.0, 7999.0, 0.0, nan, 1.0e12 })
    {
        SCOPED_TRACE ("at " + std::to_string (refused) + " Hz");

        // A fresh instance whose only setup was refused: it played at the
        // wrapper's default rate.
        auto fresh = createVst3Instance (error);
        ASSERT_NE (fresh, nullptr) << error;
        auto answers = fresh->prepareAnyway (refused, prepared);
        EXPECT_EQ (answers.setup, Vst3Instance::resultFalse);
        EXPECT_EQ (answers.activation, Vst3Instance::resultFalse);
        EXPECT_EQ (noiseOutputEnergy (*fresh, prepared), 0.0);

        // One that played at 48 kHz, then had a setup refused: it played on at
        // 48 kHz while the host streamed at the refused rate.
        auto played = preparedVst3 (testRate, prepared);
        ASSERT_NE (played, nullptr);
        EXPECT_GT (noiseOutputEnergy (*played, prepared), 0.01);

        answers = played->prepareAnyway (refused, prepared);
        EXPECT_EQ (answers.setup, Vst3Instance::resultFalse);
        EXPECT_EQ (answers.activation, Vst3Instance::resultFalse);
        EXPECT_EQ (noiseOutputEnergy (*played, prepared), 0.0);

        // A setup the plug-in accepts brings the reverb back.
        for (auto* instance : { fresh.get(), played.get() })
        {
            ASSERT_TRUE (instance->prepare (testRate, prepared));
            Vst3Player player (*instance);
            player.setParameter (modulationDepth, 0.0f);
            impulseResponse (player, testRate, 0.5, left, right);
            EXPECT_EQ (left, expectedL);
            EXPECT_EQ (right, expectedR);
        }
    }
}
