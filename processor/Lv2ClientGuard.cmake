# The LV2 wrapper with its unconnected audio ports guarded and its message
# thread sleeping while idle.
#
# JUCE 7.0.5's LV2 wrapper copies each audio input port in run() without a null
# check (and zero-fills every output port of a suspended processor without
# one), so a host that leaves an audio port unconnected makes run() read
# through a null pointer before the processor sees the block. The wrapper
# declares the ports of a bus that is disabled by default lv2:connectionOptional,
# inviting exactly that; the processor's buses are enabled from construction, so
# its ports are required, but hosts still break the rule: the framework's own LV2
# hosting connects the ports of a channel missing from the buffer to null.
# The guarded copy reads an unconnected input as silence and leaves an
# unconnected output alone.
#
# Every LV2 instance also runs the framework's polling message thread: the
# guarded copy includes the one of MessageThreadGuard.cmake, which sleeps while
# idle.
#
# The host parameters become control ports. The wrapper offers them only as LV2
# parameters (patch:Set messages), which Ardour 7 neither shows nor automates
# and jalv's console cannot set. The guarded copy gives every parameter a
# control input port after the wrapper's own ports
# (processor/lv2/Lv2ParameterPorts.h): the instance connects them and applies
# what the host changes at the start of each run, its UI reports the plug-in's
# own changes and gestures to the host in its idle callback, and the bundle's
# Turtle files come from our writers (processor/lv2/Lv2Turtle.h), which
# describe those ports. The wrapper's patch:Set messages for parameters, which
# the bundle no longer declares as LV2 parameters, are no longer sent.
#
# The bundle holds one plug-in per channel configuration. The wrapper offers
# one, in the first configuration of JucePlugin_PreferredChannelConfigurations
# (stereo): LV2 has no layout negotiation, so a host runs copies of it side by
# side on a surround track, each a stereo reverb. In the guarded copy
# lv2_descriptor answers one descriptor per configuration
# (processor/lv2/Lv2ChannelConfigurations.h), the stereo one first under the
# product's URI; an instance gives its processor the buses of its
# configuration before preparing it, and is refused when the processor does
# not take them or the wrapper numbers its ports otherwise than the Turtle
# files say (zarn::lv2::PortLayout).
#
# The LV2 target therefore compiles a copy of the wrapper made at configure
# time by GuardedSource.cmake; configuring fails if the wrapper no longer holds
# the code replaced here, so a framework update gets a review.

include_guard (GLOBAL)
include ("${CMAKE_CURRENT_LIST_DIR}/GuardedSource.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/MessageThreadGuard.cmake")

set (ZARN_LV2_CLIENT_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set (ZARN_LV2_CLIENT_ENTRY "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
set (ZARN_LV2_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/lv2-client")
set (ZARN_LV2_GUARDED_SOURCE "${ZARN_LV2_GUARDED_DIR}/juce_LV2_Client_Guarded.cpp")

zarn_guard_replace (LV2_CLIENT
    [=[audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());]=]
    [=[if (const auto* zarnInput = ports.getBufferForAudioInput (i)) audio.copyFrom (i, 0, zarnInput, audio.getNumSamples()); else audio.clear (i, 0, audio.getNumSamples());]=])

zarn_guard_replace (LV2_CLIENT
    [=[std::fill (ptr, ptr + numSteps, 0.0f);]=]
    [=[if (ptr != nullptr) std::fill (ptr, ptr + numSteps, 0.0f);]=])

# Blocks of any length up to the host's maximum without allocating. The wrapper
# sizes its buffer for the maximum when the instance is made, but run() resizes
# it to each block keeping its content, and JUCE 7.0.5's AudioBuffer::setSize
# then reallocates whenever a block is longer than the one before (it compares
# with the buffer's length, not with what it has allocated). Without keeping
# the content it reuses the allocation up to its size; run() fills the input
# channels right after, and the processor writes every output channel.
zarn_guard_replace (LV2_CLIENT
    [=[audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);]=]
    [=[audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);]=])

zarn_guard_replace (LV2_CLIENT
    [=[#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>]=]
    [=[#include "juce_LinuxMessageThread_Guarded.h"]=])

# The host parameters as control ports.
zarn_guard_replace (LV2_CLIENT
    [=[#include <fstream>]=]
    [=[#include <fstream>
#include "lv2/Lv2ChannelConfigurations.h"
#include "lv2/Lv2ParameterPorts.h"
#include "lv2/Lv2StateText.h"
#include "lv2/Lv2Turtle.h"
#include "StateRestoreResult.h"]=])

zarn_guard_replace (LV2_CLIENT
    [=[ports.connect ((int) port, data);]=]
    [=[if (! parameterPorts.connect ((int) port, data)) ports.connect ((int) port, data);]=])

zarn_guard_replace (LV2_CLIENT
    [=[lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=]
    [=[zarn::lv2::ParameterPorts parameterPorts { *processor };
    lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=])

zarn_guard_replace (LV2_CLIENT
    [=[processor->setNonRealtime (ports.isFreeWheeling());]=]
    [=[processor->setNonRealtime (ports.isFreeWheeling());
        parameterPorts.readHostValues();]=])

zarn_guard_replace (LV2_CLIENT
    [=[stateCache.setValueAndBits ((size_t) parameterIndex, value, newClientValue);]=]
    [=[ignoreUnused (parameterIndex, value);]=])

zarn_guard_replace (LV2_CLIENT
    [=[void deactivate() {}]=]
    [=[void deactivate() {}

    zarn::lv2::ParameterPorts& getParameterPorts() noexcept { return parameterPorts; }

    /** Whether the processor took the configuration's buses and the wrapper numbers
        the ports as the Turtle files describe them. */
    bool runsIn (const zarn::lv2::ChannelConfiguration& channels) const noexcept
    {
        const zarn::lv2::PortLayout layout { channels.numInputs, channels.numOutputs };

        return processor->getTotalNumInputChannels() == channels.numInputs
               && processor->getTotalNumOutputChannels() == channels.numOutputs
               && ports.indices.getPortIndexForAudioOutput (0) == channels.numInputs
               && ports.indices.getPortIndexFor (PortKind::seqInput) == layout.eventInput()
               && ports.indices.getPortIndexFor (PortKind::seqOutput) == layout.eventOutput()
               && ports.indices.getPortIndexFor (PortKind::latencyOutput) == layout.latency()
               && ports.indices.getPortIndexFor (PortKind::freeWheelingInput) == layout.freeWheeling()
               && ports.indices.getPortIndexFor (PortKind::enabledInput) == layout.enabled()
               && parameterPorts.getFirstPortIndex() == layout.firstParameter();
    }]=])

zarn_guard_replace (LV2_CLIENT
    [=[auto* resizeFeature = findMatchingFeatureData<const LV2UI_Resize*> (features, LV2_UI__resize);]=]
    [=[auto* resizeFeature = findMatchingFeatureData<const LV2UI_Resize*> (features, LV2_UI__resize);
            plugin->getParameterPorts().attachUi (writeFunction, controller, findMatchingFeatureData<const LV2UI_Touch*> (features, LV2_UI__touch));]=])

zarn_guard_replace (LV2_CLIENT
    [=[plugin->editorBeingDeleted (editor.get());]=]
    [=[plugin->getParameterPorts().detachUi (controller);
        plugin->editorBeingDeleted (editor.get());]=])

zarn_guard_replace (LV2_CLIENT
    [=[messageThread->processPendingEvents();]=]
    [=[messageThread->processPendingEvents();
        plugin->getParameterPorts().reportToHost();]=])

zarn_guard_replace (LV2_CLIENT
    [=[const auto writers = { writeManifestTtl, writeDspTtl, writeUiTtl };]=]
    [=[const auto writers = { zarn::lv2::writeManifestTtl, zarn::lv2::writeDspTtl, zarn::lv2::writeUiTtl };]=])

# A restored state that the plug-in cannot read answers an error and changes
# nothing. The wrapper sized its block to the byte count at the head of the
# state text, whatever it said (a hostile "-1.A" wrote through a failed
# allocation inside the host), applied whatever the block held and answered
# success; a program number outside the list also answered success.
zarn_guard_replace (LV2_CLIENT
    [=[            processor->setCurrentProgram (programIndex);
            return LV2_STATE_SUCCESS;]=]
    [=[            if (! isPositiveAndBelow (programIndex, processor->getNumPrograms()))
                return LV2_STATE_ERR_UNKNOWN;

            processor->setCurrentProgram (programIndex);
            return LV2_STATE_SUCCESS;]=])

zarn_guard_replace (LV2_CLIENT
    [=[        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());

        return LV2_STATE_SUCCESS;]=]
    [=[        MemoryBlock block;

        if (! zarn::lv2::readStateText (static_cast<const char*> (data), size, block)
            || ! zarn::restoreProcessorState (*processor, block.getData(), (int) block.getSize()))
            return LV2_STATE_ERR_UNKNOWN;

        return LV2_STATE_SUCCESS;]=])

# One plug-in per channel configuration.
zarn_guard_replace (LV2_CLIENT
    [=[static std::unique_ptr<AudioProcessor> createProcessorInstance()]=]
    [=[static std::unique_ptr<AudioProcessor> createProcessorInstance (zarn::lv2::ChannelConfiguration channels = zarn::lv2::getChannelConfigurations().front())]=])

zarn_guard_replace (LV2_CLIENT
    [=[result->setPlayConfigDetails (channelConfigurations[0][0], channelConfigurations[0][1], 44100.0, 1024);]=]
    [=[zarn::lv2::applyChannelConfiguration (*result, channels);
        result->setRateAndBufferSizeDetails (44100.0, 1024);]=])

zarn_guard_replace (LV2_CLIENT
    [=[const auto desiredChannels = std::make_tuple (channelConfigurations[0][0], channelConfigurations[0][1]);]=]
    [=[const auto desiredChannels = std::make_tuple (channels.numInputs, channels.numOutputs);]=])

zarn_guard_replace (LV2_CLIENT
    [=[LV2_URID_Map mapFeatureIn)
        : mapFeature (mapFeatureIn),]=]
    [=[LV2_URID_Map mapFeatureIn,
                       const zarn::lv2::ChannelConfiguration& channels)
        : processor (createProcessorInstance (channels)),
          mapFeature (mapFeatureIn),]=])

zarn_guard_replace (LV2_CLIENT
    [=[[] (const LV2_Descriptor*,]=]
    [=[[] (const LV2_Descriptor* pluginDescriptor,]=])

zarn_guard_replace (LV2_CLIENT
    [=[return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };]=]
    [=[const auto channels = zarn::lv2::findChannelConfiguration (pluginDescriptor->URI);

            if (! channels.has_value())
                return nullptr;

            auto instance = std::make_unique<LV2PluginInstance> (sampleRate, *blockSize, pathToBundle, *mapFeature, *channels);
            return instance->runsIn (*channels) ? instance.release() : nullptr;]=])

zarn_guard_replace (LV2_CLIENT
    [=[LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor
    {
        JucePlugin_LV2URI,]=]
    [=[static LV2_Descriptor makeDescriptor (const char* pluginUri)
{
    const LV2_Descriptor descriptor
    {
        pluginUri,]=])

zarn_guard_replace (LV2_CLIENT
    [=[    return &descriptor;
}

static Optional<float> findScaleFactor]=]
    [=[    return descriptor;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // One per channel configuration, in their order; the URIs live as long as the library.
    static const std::vector<std::string> uris = []
    {
        std::vector<std::string> result;

        for (const auto& configuration : zarn::lv2::getChannelConfigurations())
            result.push_back (zarn::lv2::getPluginUri (configuration).toStdString());

        return result;
    }();

    static const std::vector<LV2_Descriptor> descriptors = []
    {
        std::vector<LV2_Descriptor> result;

        for (const auto& uri : uris)
            result.push_back (makeDescriptor (uri.c_str()));

        return result;
    }();

    return index < descriptors.size() ? &descriptors[index] : nullptr;
}

static Optional<float> findScaleFactor]=])

zarn_write_guarded_copy (LV2_CLIENT "${ZARN_LV2_CLIENT_SOURCE}" "${ZARN_LV2_GUARDED_SOURCE}")
zarn_write_guarded_message_thread ("${ZARN_LV2_GUARDED_DIR}")
zarn_compile_guarded_source (juce_audio_plugin_client_LV2 "${ZARN_LV2_CLIENT_ENTRY}" "${ZARN_LV2_GUARDED_SOURCE}")
