#pragma once

// Whether the last preparation left the processor ready to play.
//
// juce::AudioProcessor::prepareToPlay answers nothing, and an exception from
// it would end the program that called it: a host calling a format's entry
// point, or the Standalone starting its audio device. A processor that can
// fail to prepare (out of memory) therefore keeps the failure to itself, stays
// silent, and tells whoever asks. The guarded format wrappers ask right after
// they prepare it and answer their host with a failure: VST3 setActive
// (vst3/Vst3PreparationGate.h), LV2 instantiate (lv2/Lv2InstanceFactory.h).

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarn
{
/** Implemented by a processor whose preparation may fail. */
class PreparationResult
{
public:
    virtual ~PreparationResult() = default;

    /** True when the last prepareToPlay completed; false when it refused the
        sample rate or the layout, or failed on the way, leaving every block
        silent until a preparation completes. Ask on the thread that prepared,
        right after the call. */
    virtual bool wasLastPreparationComplete() const noexcept = 0;

    /** Before a host starts a new stream on a prepared processor (an LV2
        activation), off the audio thread and while no block runs: completes
        the rebuilds that changes left pending and clears the history, so that
        the first block sounds as the current values say. Prepares nothing
        anew: out of memory keeps what plays, with the change still pending. */
    virtual void startNewStream() noexcept = 0;
};

/** Whether the processor is ready to play after its last prepareToPlay. A
    processor that cannot report a failure is taken at its word: true. */
inline bool isProcessorPrepared (const juce::AudioProcessor& processor) noexcept
{
    if (const auto* result = dynamic_cast<const PreparationResult*> (&processor))
        return result->wasLastPreparationComplete();

    return true;
}

/** startNewStream for a processor that has it; the framework's reset for another. */
inline void startNewStream (juce::AudioProcessor& processor)
{
    if (auto* result = dynamic_cast<PreparationResult*> (&processor))
        result->startNewStream();
    else
        processor.reset();
}
} // namespace zarn
