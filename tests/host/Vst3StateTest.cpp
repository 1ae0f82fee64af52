// Damaged VST3 states through the built bundle, as a host restores a project:
// IComponent::setState with a real state of the plug-in, mutated. The wrapper's
// own framing around the processor's record is checked before anything reads
// it, and the processor's record reader decides on the rest: a state either of
// them refuses answers kResultFalse and changes nothing (the wrapper's bypass
// included), a state both accept answers kResultOk, and no mutation crashes the
// host or leaves the instance unable to process.

#include "BundleTestSupport.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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

/** The size of the processor's settings record at the start of a state: the
    eight-byte private size before the marker, the private data and the zero
    word before it are the wrapper's. */
size_t recordSize (const std::vector<char>& state)
{
    std::uint64_t privateSize = 0;
    for (size_t i = 0; i < 8; ++i)
        privateSize |= (std::uint64_t) (unsigned char) state[state.size() - markerSize - 8 + i] << (8 * i);
    return state.size() - markerSize - 16 - (size_t) privateSize;
}

void putLittleEndian (std::vector<char>& state, size_t at, std::uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        state[at + i] = (char) ((value >> (8 * i)) & 0xff);
}

/** The state with the wrapper's bypass switch on: the private data holds the
    switch as a boolean property "Bypass", whose value follows its name. */
std::vector<char> withBypassOn (std::vector<char> state)
{
    const char name[] = "Bypass";
    const auto at = std::search (state.begin() + (std::ptrdiff_t) recordSize (state), state.end(),
                                 name, name + sizeof (name));   // with its zero byte
    EXPECT_NE (at, state.end()) << "the private data holds the bypass switch";
    if (at == state.end())
        return state;

    // The value: a one-byte length (1), then the boolean's marker: 3 false, 2 true.
    auto& marker = *(at + (std::ptrdiff_t) sizeof (name) + 2);
    EXPECT_EQ (marker, 3) << "a state as written has the bypass off";
    marker = 2;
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

TEST_F (Vst3State, EveryTruncationOfAStateIsRefusedAndChangesNothing)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    std::vector<char> before;
    ASSERT_TRUE (instance->getState (before));
    ASSERT_NE (before, state) << "the instance's settings differ from the state's";

    int accepted = 0, changed = 0;

    for (size_t length = 0; length < state.size(); ++length)
    {
        for (bool sizeable : { true, false })
        {
            const std::vector<char> truncated (state.begin(), state.begin() + (std::ptrdiff_t) length);
            if (instance->setState (truncated, sizeable))
                ++accepted;

            std::vector<char> after;
            ASSERT_TRUE (instance->getState (after));
            if (after != before)
            {
                ++changed;
                ASSERT_TRUE (instance->setState (before));
            }
        }
    }

    EXPECT_EQ (accepted, 0) << "of " << 2 * state.size() << " truncated states";
    EXPECT_EQ (changed, 0) << "of " << 2 * state.size() << " truncated states";
    EXPECT_TRUE (processesFinitely (*instance));
}

// Framed intact, with a record the processor refuses: the wrapper must not
// apply its own part (the bypass) either.
TEST_F (Vst3State, ARecordTheProcessorRefusesAnswersFalseAndChangesNothing)
{
    const auto bypassed = withBypassOn (state);
    const size_t record = recordSize (state);
    ASSERT_GE (record, 16u + 26 * 8);

    auto damaged = [&] (const std::function<void (std::vector<char>&)>& damage)
    {
        auto bytes = bypassed;
        damage (bytes);
        return bytes;
    };

    struct Case { const char* what; std::vector<char> bytes; };
    const Case cases[] = {
        { "another magic", damaged ([] (auto& s) { s[0] ^= 1; }) },
        { "another plug-in's code", damaged ([] (auto& s) { s[4] ^= 1; }) },
        { "a negative count", damaged ([] (auto& s) { putLittleEndian (s, 12, 0xfffffffeu); }) },
        { "more pairs than the record holds", damaged ([] (auto& s) { putLittleEndian (s, 12, 1000); }) },
        { "an id the plug-in does not have, first pair", damaged ([] (auto& s) { putLittleEndian (s, 16, 99); }) },
        { "an id the plug-in does not have, last pair", damaged ([] (auto& s) { putLittleEndian (s, 16 + 25 * 8, 99); }) },
        { "a value that is not a number", damaged ([] (auto& s) { putLittleEndian (s, 16 + 2 * 8 + 4, 0x7fc00000u); }) },
        { "an infinite value", damaged ([] (auto& s) { putLittleEndian (s, 16 + 7 * 8 + 4, 0x7f800000u); }) },
        { "the wrapper's part without a record", std::vector<char> (bypassed.begin() + (std::ptrdiff_t) record, bypassed.end()) },
        { "a record cut inside its header", [&] { auto s = std::vector<char> (bypassed.begin(), bypassed.begin() + 15);
                                    s.insert (s.end(), bypassed.begin() + (std::ptrdiff_t) record, bypassed.end());
                                    return s; }() },
    };

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    std::vector<char> before;
    ASSERT_TRUE (instance->getState (before));

    for (const auto& c : cases)
    {
        for (bool sizeable : { true, false })
        {
            EXPECT_FALSE (instance->setState (c.bytes, sizeable)) << c.what;

            std::vector<char> after;
            ASSERT_TRUE (instance->getState (after));
            EXPECT_EQ (after, before) << c.what;
        }
    }

    // The same record undamaged is taken whole, the bypass with it.
    EXPECT_TRUE (instance->setState (bypassed));
    std::vector<char> after;
    ASSERT_TRUE (instance->getState (after));
    EXPECT_EQ (after, bypassed);
    EXPECT_TRUE (processesFinitely (*instance));
}

TEST_F (Vst3State, DamageTheRecordReaderForgivesAnswersTrue)
{
    // After whole pairs the reader gives up at most the preset name.
    const size_t nameStart = 16 + 26 * 8 + 8;
    ASSERT_GT (recordSize (state), nameStart + 1) << "the state carries a preset name";

    auto notUtf8 = state;
    notUtf8[nameStart] = (char) 0xff;
    auto noMarker = state;
    noMarker[nameStart - 1] ^= 1;

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    for (const auto* bytes : { &notUtf8, &noMarker })
    {
        EXPECT_TRUE (instance->setState (*bytes));
        EXPECT_TRUE (instance->setState (state));
    }
}
