/*
 * Checks a VST3 process call and builds the portions that BlockPortions::process hands on. check
 * rejects unreadable counts, passes a block that fits as it is, and for a longer block refuses and
 * silences the outputs when its buses exceed the fixed arrays or the portion length is below 1.
 * describePortion copies the host's data into portion, points its buses at the object's own arrays
 * and fills those with the host's channel pointers advanced by the portion's start, measured in
 * bytes of the sample size the call declares.
 */
#include "Vst3BlockPortions.h"

#include <cstring>

using namespace Steinberg;

namespace zarn::vst3
{
namespace
{
bool isDouble (const Vst::ProcessData& data) noexcept
{
    return data.symbolicSampleSize == Vst::kSample64;
}

void** getChannels (const Vst::ProcessData& data, Vst::AudioBusBuffers& bus) noexcept
{
    return isDouble (data) ? reinterpret_cast<void**> (bus.channelBuffers64) : reinterpret_cast<void**> (bus.channelBuffers32);
}

/** True when a portion can describe the buses: at most maxBuses, with at most
    maxChannels channels over those that give their channels. */
bool fitsPortion (const Vst::AudioBusBuffers* buses, int32 numBuses) noexcept
{
    if (numBuses > BlockPortions::maxBuses)
        return false;

    // Slots left in the fixed channel array: with two buses of 40 channels the first leaves 24,
    // and the second then does not fit.
    int room = BlockPortions::maxChannels;

    for (int32 b = 0; b < numBuses; ++b)
    {
        // A bus without a channel array takes no slots, as advanceBuses copies it unchanged; in
        // the SDK's union this pointer is also channelBuffers64, so the test holds for both sample
        // sizes.
        if (buses[b].channelBuffers32 == nullptr)
            continue;

        if (buses[b].numChannels > room)
            return false;

        room -= buses[b].numChannels;
    }

    return true;
}

/** Copies the buses with every channel pointer advanced by `offset` bytes into
    `channels`; a missing channel array or channel stays missing. */
void advanceBuses (const Vst::ProcessData& data, Vst::AudioBusBuffers* source, int32 numBuses,
                   Vst::AudioBusBuffers* destination, void** channels, std::size_t offset) noexcept
{
    for (int32 b = 0; b < numBuses; ++b)
    {
        destination[b] = source[b];
        void** sourceChannels = getChannels (data, source[b]);

        if (sourceChannels == nullptr)
            continue;

        for (int32 c = 0; c < source[b].numChannels; ++c)
            channels[c] = sourceChannels[c] != nullptr ? static_cast<char*> (sourceChannels[c]) + offset : nullptr;

        if (isDouble (data))
            destination[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (channels);
        else
            destination[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (channels);

        // The next bus's pointers follow this bus's; fitsPortion has kept their total within
        // maxChannels.
        channels += source[b].numChannels;
    }
}

void silenceOutputs (Vst::ProcessData& data) noexcept
{
    // Byte length of one channel: 512 samples of 32 bits clear 2048 bytes.
    const std::size_t bytes = (std::size_t) data.numSamples * (isDouble (data) ? sizeof (Vst::Sample64) : sizeof (Vst::Sample32));

    for (int32 b = 0; b < data.numOutputs; ++b)
        if (void** channels = getChannels (data, data.outputs[b]))
            for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                if (channels[c] != nullptr)
                    std::memset (channels[c], 0, bytes);
}

bool hasReadableBuses (const Vst::AudioBusBuffers* buses, int32 numBuses) noexcept
{
    if (numBuses < 0 || (numBuses > 0 && buses == nullptr))
        return false;

    for (int32 b = 0; b < numBuses; ++b)
        if (buses[b].numChannels < 0)
            return false;

    return true;
}
} // namespace

tresult BlockPortions::check (Vst::ProcessData& data, int portionLength) noexcept
{
    if (data.numSamples < 0 || ! hasReadableBuses (data.inputs, data.numInputs)
        || ! hasReadableBuses (data.outputs, data.numOutputs))
        return kInvalidArgument;

    // Such a block goes through unchanged, so the bus limits do not apply to it.
    if (data.numSamples <= portionLength)
        return kResultOk;

    // With a length below 1 the loop in process would never advance.
    if (portionLength < 1 || ! fitsPortion (data.inputs, data.numInputs) || ! fitsPortion (data.outputs, data.numOutputs))
    {
        silenceOutputs (data);
        return kResultFalse;
    }

    return kResultOk;
}

void BlockPortions::silence (Vst::ProcessData& data) noexcept
{
    silenceOutputs (data);
}

void BlockPortions::describePortion (const Vst::ProcessData& data, int start, int length) noexcept
{
    const std::size_t offset = (std::size_t) start * (isDouble (data) ? sizeof (Vst::Sample64) : sizeof (Vst::Sample32));

    portion = data;
    portion.numSamples = length;
    portion.inputs = inputBuses.data();
    portion.outputs = outputBuses.data();
    advanceBuses (data, data.inputs, data.numInputs, inputBuses.data(), inputChannels.data(), offset);
    advanceBuses (data, data.outputs, data.numOutputs, outputBuses.data(), outputChannels.data(), offset);
}
} // namespace zarn::vst3
