#pragma once

// How the guarded LV2 wrapper (processor/Lv2ClientGuard.cmake) makes instances
// of the bundle's plug-ins and of their UIs.
//
// An instance is made for the plug-in's channel configuration
// (Lv2ChannelConfigurations.h) and refused (null) when the host's sample rate
// lies outside the plug-in's range (PreparationLimits.h), when the processor
// does not take the configuration's buses or the wrapper numbers its ports
// otherwise than the Turtle files say (PortLayout), when the processor's
// preparation failed (out of memory: PreparationResult.h), and when making it
// throws: no exception reaches the host. The framework's wrapper took any
// rate, and sized its memory for whatever maximum block length the host
// announced (2^31-1 threw std::bad_alloc into the host); the instance is now
// prepared for the host's maximum up to the engine's longest block, read from
// the options in any width (Lv2Options.h), for the longest block when the host
// gives none that can be read, and runs longer blocks in portions
// (Lv2BlockPortions.h).
//
// A UI is attached to its instance's parameter ports (Lv2ParameterPorts.h)
// while it is made, so that what its editor does from the start reaches the
// host; when making it fails, it is detached again.
//
// Threads: the host's instantiation thread; the UI's on the UI thread.

#include "ExceptionBoundary.h"
#include "PreparationLimits.h"
#include "PreparationResult.h"
#include "lv2/Lv2ChannelConfigurations.h"
#include "lv2/Lv2Options.h"
#include "lv2/Lv2ParameterPorts.h"

#include "lv2/core/lv2.h"
#include "lv2/ui/ui.h"
#include "lv2/urid/urid.h"

#include <memory>

namespace zarn::lv2
{
/** A new Instance of the plug-in with this URI (the wrapper's instance class,
    constructed from the sample rate, the block length to prepare for, the
    bundle's path, the URID map and the channel configuration, and answering
    runsIn) for a host that passes these features to instantiate, or null. */
template <typename Instance>
LV2_Handle createInstance (const char* pluginUri, double sampleRate, const LV2_Feature* const* features,
                           const char* bundlePath, const LV2_URID_Map& map) noexcept
{
    if (! PreparationLimits::isSupportedSampleRate (sampleRate))
        return nullptr;

    return answerOnException (nullptr, [&]() -> LV2_Handle
    {
        const auto channels = findChannelConfiguration (pluginUri);

        if (! channels.has_value())
            return nullptr;

        auto instance = std::make_unique<Instance> (sampleRate, getPreparedBlockSize (features, map), bundlePath, map,
                                                    *channels);
        return instance->runsIn (*channels) ? instance.release() : nullptr;
    });
}

/** Whether the processor took the configuration's buses and completed its
    preparation, and the wrapper numbers its ports (its PortIndices, by its
    PortKind) and the parameter ports as the Turtle files describe them. */
template <typename PortKind, typename PortIndices>
bool runsIn (const ChannelConfiguration& channels, const juce::AudioProcessor& processor, const PortIndices& indices,
             const ParameterPorts& parameterPorts) noexcept
{
    const PortLayout layout { channels.numInputs, channels.numOutputs };

    return processor.getTotalNumInputChannels() == channels.numInputs
           && processor.getTotalNumOutputChannels() == channels.numOutputs
           && isProcessorPrepared (processor)
           && indices.getPortIndexForAudioOutput (0) == channels.numInputs
           && indices.getPortIndexFor (PortKind::seqInput) == layout.eventInput()
           && indices.getPortIndexFor (PortKind::seqOutput) == layout.eventOutput()
           && indices.getPortIndexFor (PortKind::latencyOutput) == layout.latency()
           && indices.getPortIndexFor (PortKind::freeWheelingInput) == layout.freeWheeling()
           && indices.getPortIndexFor (PortKind::enabledInput) == layout.enabled()
           && parameterPorts.getFirstPortIndex() == layout.firstParameter();
}

/** The UI that makeUi makes (a pointer to the wrapper's UI instance), attached to
    the instance's parameter ports; null, detached again, when making it fails or
    throws. */
template <typename MakeUi>
LV2UI_Handle createUi (ParameterPorts& ports, LV2UI_Write_Function write, LV2UI_Controller controller,
                       const LV2UI_Touch* touch, MakeUi&& makeUi) noexcept
{
    ports.attachUi (write, controller, touch);

    if (LV2UI_Handle ui = answerOnException (nullptr, [&]() -> LV2UI_Handle { return makeUi(); }))
        return ui;

    ports.detachUi (controller);
    return nullptr;
}
} // namespace zarn::lv2
