// Damaged VST3 states through the built bundle, as a host restores a project:
// IComponent::setState with a real state of the plug-in, mutated. The wrapper's
// own framing around the processor's record is checked before anything reads
// it: a damaged framing is refused with kResultFalse and changes nothing, and
// no mutation crashes the host or leaves the instance unable to process.

#include "BundleTestSupport.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace zarn::test;

namespace
{
constexpr int blockSize = 256;
constexpr const char* marker = "JUCEPrivateData";
constexpr size_t markerSize = 15;

std::unique_ptr<Vst3Instance> createInstance()
{
    std::string error;
    auto instance = createVst3Instance (error);
    EXPECT_NE (instance, nullptr) << error;
    if (instance != nullptr)
    {
        EXPECT_TRUE (instance->prepare (48000.0, blockSize));
    }
    return instance;
}

bool processesFinitely (Vst3Instance& instance)
{
    StereoBuffers buffers (blockSize);
    buffers.inL[0] = buffers.inR[0] = 0.5f;
    instance.process (buffers.inputs, buffers.outputs, blockSize);

    for (int i = 0; i < blockSize; ++i)
        if (! std::isfinite (buffers.outL[(size_t) i]) || ! std::isfinite (buffers.outR[(size_t) i]))
            return false;
    return true;
}

/** A state of the plug-in with a few parameters away from their defaults. */
std::vector<char> realState()
{
    auto instance = createInstance();
    if (instance == nullptr)
        return {};

    instance->queueParameterChange (2, 0.3);   // ReverbTime
    instance->queueParameterChange (12, 0.5);  // ERType
    instance->queueParameterChange (16, 0.8);  // PostLSGain
    processesFinitely (*instance);

    std::vector<char> state;
    EXPECT_TRUE (instance->getState (state));
    return state;
}

std::vector<char> withPrivateSize (std::vector<char> state, std::uint64_t size)
{
    for (size_t i = 0; i < 8; ++i)
        state[state.size() - markerSize - 8 + i] = (char) ((size >> (8 * i)) & 0xff);
    return state;
}

class Vst3State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = realState();
        ASSERT_GT (state.size(), markerSize + 16);
        ASSERT_EQ (std::memcmp (state.data() + state.size() - markerSize, marker, markerSize), 0)
            << "the wrapper frames the state with its private data";
    }

    std::vector<char> state;
};
} // namespace

TEST_F (Vst3State, AnIntactStateRestoresIntoAFreshInstance)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    for (bool sizeable : { true, false })
    {
        EXPECT_TRUE (instance->setState (state, sizeable));
        std::vector<char> again;
        ASSERT_TRUE (instance->getState (again));
        EXPECT_EQ (again, state);
    }
}

TEST_F (Vst3State, ADamagedPrivateDataSizeIsRefusedAndChangesNothing)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    std::vector<char> before;
    ASSERT_TRUE (instance->getState (before));

    const std::uint64_t room = state.size() - markerSize - 16;
    const std::uint64_t sizes[] = { room + 1, room + 9, (std::uint64_t) state.size(), 0xffffffffull,
                                    0x7fffffffffffffffull, 0xffffffffffffffffull, 0x100000000ull, 0x8000000000000000ull };
    for (std::uint64_t size : sizes)
    {
        for (bool sizeable : { true, false })
        {
            EXPECT_FALSE (instance->setState (withPrivateSize (state, size), sizeable)) << size;

            std::vector<char> after;
            ASSERT_TRUE (instance->getState (after));
            EXPECT_EQ (after, before) << size;
        }
    }

    EXPECT_TRUE (processesFinitely (*instance));
}

TEST_F (Vst3State, RandomMutationsOfARealStateNeverCrashAndARefusalChangesNothing)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    std::mt19937 rng (23);
    int refused = 0;

    for (int round = 0; round < 300; ++round)
    {
        auto damaged = state;
        const int changes = 1 + (int) (rng() % 8);

        // Every other round in the wrapper's tail: its size word, private data and marker.
        const size_t tail = state.size() - 48;
        for (int i = 0; i < changes; ++i)
        {
            const size_t at = round % 2 == 0 ? tail + rng() % 48 : rng() % state.size();
            damaged[at] = (char) rng();
        }

        std::vector<char> before;
        ASSERT_TRUE (instance->getState (before));

        if (! instance->setState (damaged, round % 4 < 2))
        {
            ++refused;
            std::vector<char> after;
            ASSERT_TRUE (instance->getState (after));
            EXPECT_EQ (after, before) << "round " << round;
        }

        ASSERT_TRUE (processesFinitely (*instance)) << "round " << round;
    }

    EXPECT_GT (refused, 0);
}
