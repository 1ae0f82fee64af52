#pragma once

// The audio of one LV2 run: the host's input ports into the wrapper's block,
// the processor, the block into the host's output ports, in portions no longer
// than the block the instance was prepared for.
//
// The framework's wrapper resized its block to each run's length, allocating on
// the audio thread for a run longer than any before and sizing its memory from
// whatever count the host passes; it read an unconnected input port, and
// zero-filled an unconnected output port, through a null pointer. The guarded
// copy (processor/Lv2ClientGuard.cmake) runs its audio through
// processInPortions, which never makes the block longer than the instance was
// prepared for (at most PreparationLimits::maxBlockSize), reads an unconnected
// input as silence and leaves an unconnected output alone. A longer run (a host
// passing more than it announced, or announcing more than the plug-in prepares
// for) goes through in portions of the prepared length: it sounds as the same
// samples in runs of that length do. The run's events, read before, apply to
// the whole run; every portion gets the run's MIDI, which this plug-in ignores.
//
// Threads: the audio thread; allocation-free.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>

namespace zarn::lv2
{
/** Ports is the wrapper's port set: getBufferForAudioInput and
    getBufferForAudioOutput give the host's buffer of a channel (null when
    unconnected), isEnabled the host's enabled switch. The block has a channel
    for every input and output and room for processor.getBlockSize() samples,
    the length the instance was prepared for. */
template <typename Ports>
void processInPortions (juce::AudioProcessor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                        const Ports& ports, std::uint32_t numSamples)
{
    const int numInputs = processor.getTotalNumInputChannels();
    const int numOutputs = processor.getTotalNumOutputChannels();
    const auto portionLength = (std::uint32_t) std::max (1, processor.getBlockSize());

    for (std::uint32_t start = 0; start < numSamples; start += portionLength)
    {
        const int n = (int) std::min (portionLength, numSamples - start);
        block.setSize (block.getNumChannels(), n, false, false, true);

        for (int c = 0; c < numInputs; ++c)
        {
            if (const float* input = ports.getBufferForAudioInput (c))
                block.copyFrom (c, 0, input + start, n);
            else
                block.clear (c, 0, n);
        }

        {
            const juce::ScopedLock lock (processor.getCallbackLock());

            if (processor.isSuspended())
            {
                block.clear();
            }
            else if (auto* bypass = processor.getBypassParameter())
            {
                bypass->setValueNotifyingHost (ports.isEnabled() ? 0.0f : 1.0f);
                processor.processBlock (block, midi);
            }
            else if (ports.isEnabled())
            {
                processor.processBlock (block, midi);
            }
            else
            {
                processor.processBlockBypassed (block, midi);
            }
        }

        for (int c = 0; c < numOutputs; ++c)
            if (float* output = ports.getBufferForAudioOutput (c))
                std::copy_n (block.getReadPointer (c), n, output + start);
    }
}
} // namespace zarn::lv2
