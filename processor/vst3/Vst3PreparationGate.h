#pragma once

// Whether the VST3 component may run its processor, after what the host set
// up and activated.
//
// A host may go on after the plug-in has said no: the framework's own VST3
// hosting only warns when setupProcessing answers kResultFalse, then activates
// and processes, and so do hosts built on it. The framework's wrapper then
// prepared the processor for the last setup it had accepted (or for its
// default 44.1 kHz) and played at that rate while the host streamed at
// another. An activation that failed on the way (out of memory in the
// processor or in the wrapper's own buffers) left the processor or those
// buffers half-prepared for the process calls that followed.
//
// The guarded wrapper (Vst3ClientGuard.cmake) tells this gate what happens to
// its setup, its activation and its bus layout, and its process call runs the
// processor only while the gate is open; otherwise it silences the host's
// outputs (parameter changes still go through). The gate opens when an
// activation completes for an accepted setup: the wrapper's buffers sized and
// the processor prepared (PreparationResult.h). It closes when a setup is
// refused or taken (until it is applied and activated), when an activation
// begins or fails, and when the bus layout changes. While no setup is accepted
// since the last refusal, an activation prepares nothing and answers
// kResultFalse.
//
// Threads: the set-up calls on the host's set-up thread (never during a
// process call, as the format requires); isOpen on the audio thread. Lock-free.

#include "PreparationResult.h"

#include <pluginterfaces/base/funknown.h>

#include <atomic>

namespace zarn::vst3
{
class PreparationGate
{
public:
    /** setupProcessing refuses the setup (a sample rate or size the plug-in
        does not serve): closed until a setup is accepted and activated.
        Answers kResultFalse. */
    Steinberg::tresult refuseSetup() noexcept
    {
        setupAccepted = false;
        open = false;
        return Steinberg::kResultFalse;
    }

    /** setupProcessing takes a setup: closed until it is applied (acceptSetup)
        and activated; a failure on the way leaves it closed. */
    void beginSetup() noexcept
    {
        setupAccepted = false;
        open = false;
    }

    /** The setup is applied. */
    void acceptSetup() noexcept { setupAccepted = true; }

    /** setActive (true) begins: closed until completeActivation. False while
        no setup is accepted: prepare nothing and answer kResultFalse. */
    bool beginActivation() noexcept
    {
        open = false;
        return setupAccepted;
    }

    /** The activation prepared the processor and the wrapper's buffers: opens
        when the processor reports its preparation complete; false otherwise
        (answer kResultFalse). */
    bool completeActivation (const juce::AudioProcessor& processor) noexcept
    {
        open = isProcessorPrepared (processor);
        return open;
    }

    /** setBusArrangements: closed until an activation prepares for the new layout. */
    void changeLayout() noexcept { open = false; }

    /** Whether the processor may run: the last activation completed for an
        accepted setup and nothing has changed since. Any thread. */
    bool isOpen() const noexcept { return open.load (std::memory_order_acquire); }

private:
    std::atomic<bool> setupAccepted { true };
    std::atomic<bool> open { false };
};
} // namespace zarn::vst3
