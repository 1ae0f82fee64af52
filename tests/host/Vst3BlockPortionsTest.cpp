// The guarded VST3 wrapper's process-call checks and block portions
// (processor/vst3/Vst3BlockPortions.h) on calls no test host makes: bus
// counts, channel counts and pointers a host may get wrong, and both sample
// sizes. The bundles' own behaviour under such calls is in HostMisuseTest.cpp.

#include "vst3/Vst3BlockPortions.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace Steinberg;
using zarn::vst3::BlockPortions;

namespace
{
/** A host's process call over owned buses of float or double channels. */
struct HostCall
{
    HostCall (int numSamples, std::vector<int> inputChannels, std::vector<int> outputChannels, bool doubles = false)
    {
        data.symbolicSampleSize = doubles ? Vst::kSample64 : Vst::kSample32;
        data.numSamples = numSamples;
        const std::size_t sampleBytes = doubles ? sizeof (double) : sizeof (float);
        // Negative sample counts clamp to a length of zero, so each channel still gets a buffer,
        // even if it is an empty one.
        const std::size_t length = (std::size_t) std::max (numSamples, 0);

        for (auto* side : { &inputChannels, &outputChannels })
        {
            auto& buses = side == &inputChannels ? inputs : outputs;
            // The index is set when the output side begins, so outputsHold skips the inputs. For
            // example, stereo in and stereo out fill samples 0 and 1 with input channels, so
            // outputs start at 2.
            firstOutputChannel = side == &outputChannels ? samples.size() : firstOutputChannel;
            for (int channels : *side)
            {
                // Each bus keeps its own pointer vector. When channelPointers or samples grow, the
                // inner vectors move but keep their heap buffers, so pointers already stored in
                // earlier buses stay valid.
                auto& pointers = channelPointers.emplace_back ((std::size_t) std::max (channels, 0));
                for (auto& p : pointers)
                    p = samples.emplace_back (length * sampleBytes, pattern).data();

                Vst::AudioBusBuffers bus;
                bus.numChannels = channels;
                // One pointer array serves both sizes: for 64-bit calls the callback reads it back
                // through channelBuffers64, whichever sample size the call declares.
                bus.channelBuffers32 = reinterpret_cast<Vst::Sample32**> (pointers.data());
                buses.push_back (bus);
            }
        }

        data.numInputs = (int32) inputs.size();
        data.numOutputs = (int32) outputs.size();
        // With no buses the pointers are null and the counts are zero, as in a call that only
        // carries parameters.
        data.inputs = inputs.empty() ? nullptr : inputs.data();
        data.outputs = outputs.empty() ? nullptr : outputs.data();
    }

    /** True when every byte of every output sample the host gave holds `value`:
        0 once silenced, the host's own pattern while untouched. */
    bool outputsHold (unsigned char value) const
    {
        // Every byte of every output channel is checked, so one sample left partly unsilenced
        // fails the test.
        for (std::size_t c = firstOutputChannel; c < samples.size(); ++c)
            if (std::any_of (samples[c].begin(), samples[c].end(), [=] (unsigned char v) { return v != value; }))
                return false;
        return true;
    }

    static constexpr unsigned char pattern = 0x7f;

    Vst::ProcessData data;
    std::vector<Vst::AudioBusBuffers> inputs, outputs;
    std::vector<std::vector<void*>> channelPointers;
    std::vector<std::vector<unsigned char>> samples;  // per channel, inputs first
    std::size_t firstOutputChannel = 0;
};

struct CheckCase
{
    const char* name;
    // Runs after construction, breaking a single field of an otherwise consistent call, so each
    // case tests one fault.
    std::function<void (HostCall&)> spoil;  // what the host gets wrong
    int numSamples;
    std::vector<int> inputBuses, outputBuses;
    tresult expected;
    // Whether check must zero the outputs. Only calls that are valid but cannot be cut into
    // portions are silenced. Rejected calls keep the pattern.
    bool outputsSilenced;
};
} // namespace

TEST (Vst3BlockPortions, ACallIsCheckedBeforeAnythingIsReadAndOneThatCannotBeCutIsSilenced)
{
    constexpr int portion = 256;
    // Seventeen one-channel buses or one 65-channel bus: the case names mark these as more than a
    // portion holds.
    const std::vector<int> stereo { 2 }, manyBuses (17, 1), manyChannels { 65 };
    const auto none = [] (HostCall&) {};

    // Too many buses matter only when cutting is needed. At 256 samples the block passes whole and
    // is accepted. At 512 the same buses give kResultFalse with silenced outputs. A null channel
    // array with a long block is still accepted.
    const CheckCase cases[] = {
        { "a block of the prepared length", none, portion, stereo, stereo, kResultOk, false },
        { "a block longer than prepared", none, 5 * portion + 3, stereo, stereo, kResultOk, false },
        { "a call that only hands over parameters", none, 0, {}, {}, kResultOk, false },
        { "a negative length", [] (HostCall& h) { h.data.numSamples = -5; }, portion, stereo, stereo, kInvalidArgument, false },
        { "a negative bus count", [] (HostCall& h) { h.data.numOutputs = -1; }, portion, stereo, stereo, kInvalidArgument, false },
        { "input buses counted but not given", [] (HostCall& h) { h.data.inputs = nullptr; }, portion, stereo, stereo, kInvalidArgument, false },
        { "output buses counted but not given", [] (HostCall& h) { h.data.outputs = nullptr; }, portion, stereo, stereo, kInvalidArgument, false },
        { "a negative channel count", [] (HostCall& h) { h.inputs[0].numChannels = -2; }, portion, stereo, stereo, kInvalidArgument, false },
        { "more buses than a portion holds, in a short block", none, portion, manyBuses, stereo, kResultOk, false },
        { "more buses than a portion holds, in a long block", none, 2 * portion, manyBuses, stereo, kResultFalse, true },
        { "more channels than a portion holds, in a long block", none, 2 * portion, stereo, manyChannels, kResultFalse, true },
        { "a bus without its channels, in a long block",
          [] (HostCall& h) { h.inputs[0].channelBuffers32 = nullptr; }, 2 * portion, manyChannels, stereo, kResultOk, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostCall call (c.numSamples, c.inputBuses, c.outputBuses);
        c.spoil (call);

        // Each call is built fresh, so one case's silencing cannot hide another's writes.
        EXPECT_EQ (BlockPortions::check (call.data, portion), c.expected);
        EXPECT_TRUE (call.outputsHold (c.outputsSilenced ? 0 : HostCall::pattern))
            << (c.outputsSilenced ? "a block that cannot be cut is silenced" : "the check writes nothing");
    }

    HostCall call (2 * portion, { 2 }, { 2 });
    // A portion length of zero cannot cut any block, so even a well-formed stereo call is refused.
    EXPECT_EQ (BlockPortions::check (call.data, 0), kResultFalse) << "no portion length";
}

TEST (Vst3BlockPortions, ALongBlockReachesEachPortionInOrderWithTheHostsChannelsAdvanced)
{
    // 868 samples give four portions: 256, 256, 256, then 100.
    constexpr int portion = 256, length = 3 * portion + 100;

    for (bool doubles : { false, true })
    {
        SCOPED_TRACE (doubles ? "64-bit samples" : "32-bit samples");
        const std::size_t sampleBytes = doubles ? sizeof (double) : sizeof (float);

        HostCall call (length, { 2, 1 }, { 2 }, doubles);
        // The mono bus's only channel is null. Each portion must pass null on rather than
        // offsetting it into a pointer.
        call.inputs[1].channelBuffers32[0] = nullptr;  // a missing channel stays missing
        ASSERT_EQ (BlockPortions::check (call.data, portion), kResultOk);

        struct Seen
        {
            int numSamples;
            std::array<const void*, 3> inputs;
            const void* output;
        };
        std::vector<Seen> seen;

        BlockPortions portions;
        // The callback records the sample count and channel starts of each portion, in the order
        // they are reached.
        portions.process (call.data, portion, [&] (Vst::ProcessData& p)
        {
            const auto channel = [&] (Vst::AudioBusBuffers& bus, int c) -> const void*
            { return doubles ? (const void*) bus.channelBuffers64[c] : (const void*) bus.channelBuffers32[c]; };

            EXPECT_EQ (p.numInputs, 2);
            EXPECT_EQ (p.numOutputs, 1);
            EXPECT_EQ (p.symbolicSampleSize, call.data.symbolicSampleSize);
            seen.push_back ({ p.numSamples, { channel (p.inputs[0], 0), channel (p.inputs[0], 1), channel (p.inputs[1], 0) },
                              channel (p.outputs[0], 0) });
        });

        ASSERT_EQ (seen.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            // Portion k starts k × 256 samples in. For example, the third portion with floats
            // starts 2 × 256 × 4 = 2048 bytes into each channel.
            const std::size_t offset = (std::size_t) (k * portion) * sampleBytes;
            const auto base = [&] (const std::vector<void*>& pointers, int c)
            { return static_cast<const unsigned char*> (pointers[(size_t) c]) + offset; };

            EXPECT_EQ (seen[(size_t) k].numSamples, k < 3 ? portion : 100);
            EXPECT_EQ (seen[(size_t) k].inputs[0], base (call.channelPointers[0], 0));
            EXPECT_EQ (seen[(size_t) k].inputs[1], base (call.channelPointers[0], 1));
            EXPECT_EQ (seen[(size_t) k].inputs[2], nullptr);
            // The input buses {2, 1} occupy channelPointers 0 and 1, so the one output bus is
            // index 2.
            EXPECT_EQ (seen[(size_t) k].output, base (call.channelPointers[2], 0));
        }

        // A block that fits goes through as the host gave it.
        HostCall shortCall (portion, { 2 }, { 2 }, doubles);
        int calls = 0;
        portions.process (shortCall.data, portion, [&] (Vst::ProcessData& p)
        {
            ++calls;
            // A block no longer than a portion reaches the callback as the host's own ProcessData
            // object, not a copy.
            EXPECT_EQ (&p, &shortCall.data);
        });
        EXPECT_EQ (calls, 1);
    }
}
