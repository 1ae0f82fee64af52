#pragma once

// A VST3 host's process call, checked and cut into portions no longer than
// the block the plug-in prepared for.
//
// The framework's wrapper copies every block into work buffers sized for the
// maximum the host gave setupProcessing, and wrote past them when a host
// passed a longer block; a negative length it answered with success and left
// the next block to crash. The guarded copy of the wrapper
// (processor/Vst3ClientGuard.cmake) asks check first, which refuses a call
// whose counts cannot be read, and hands the audio through process: a block
// that fits goes through as it is, a longer one as consecutive portions of at
// most the prepared length, each with the host's channel pointers advanced to
// its first sample. It then sounds as the same samples in blocks of the
// prepared length do; the block's parameter changes are applied once, before
// its first portion.
//
// Threads: the audio thread. Allocation-free and lock-free: a portion's bus
// descriptions live in fixed storage inside the object, which is why a block
// to cut may have at most maxBuses buses and maxChannels channels each way.

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <algorithm>
#include <array>

namespace zarn::vst3
{
class BlockPortions
{
public:
    static constexpr int maxBuses = 16;
    static constexpr int maxChannels = 64;  // over all buses of one direction

    /** kResultOk for a call that process can take with portions of at most
        portionLength samples. kInvalidArgument, with nothing touched, for a call
        whose counts cannot be read: a negative length or bus count, or buses
        counted but not given. kResultFalse, with every output channel the host
        gave silenced, for a block longer than portionLength with more buses or
        channels than a portion can describe, or when portionLength is below 1. */
    static Steinberg::tresult check (Steinberg::Vst::ProcessData& data, int portionLength) noexcept;

    /** Silences every output channel the host gave, for the block's length.
        Only for a call that check did not answer kInvalidArgument. */
    static void silence (Steinberg::Vst::ProcessData& data) noexcept;

    /** Calls processPortion (a ProcessData&) once for a block of at most
        portionLength samples, with the host's own data; otherwise once per
        portion, in order. Only for a call that check answered kResultOk. */
    template <typename Function>
    void process (Steinberg::Vst::ProcessData& data, int portionLength, Function&& processPortion)
    {
        if (data.numSamples <= portionLength)
        {
            processPortion (data);
            return;
        }

        for (int start = 0; start < data.numSamples; start += portionLength)
        {
            describePortion (data, start, std::min (portionLength, data.numSamples - start));
            processPortion (portion);
        }
    }

private:
    void describePortion (const Steinberg::Vst::ProcessData& data, int start, int length) noexcept;

    Steinberg::Vst::ProcessData portion;
    std::array<Steinberg::Vst::AudioBusBuffers, maxBuses> inputBuses {}, outputBuses {};
    std::array<void*, maxChannels> inputChannels {}, outputChannels {};
};
} // namespace zarn::vst3
