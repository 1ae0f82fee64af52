# The LV2 wrapper with its audio ports, block length, options, state, entry
# points and message thread guarded, and with control ports and one plug-in per
# channel configuration.
#
# JUCE 7.0.5's LV2 wrapper copies each audio input port in run() without a null
# check (and zero-fills every output port of a suspended processor without
# one), so a host that leaves an audio port unconnected makes run() read
# through a null pointer before the processor sees the block. The wrapper
# declares the ports of a bus that is disabled by default lv2:connectionOptional,
# inviting exactly that; the processor's buses are enabled from construction, so
# its ports are required, but hosts still break the rule: the framework's own LV2
# hosting connects the ports of a channel missing from the buffer to null. The
# same holds for the event output, which run() wrote through a null pointer.
# run() also resizes its block buffer to every run's length, allocating on the
# audio thread, and instantiate sizes it for whatever maximum block length the
# host announces (2^31-1 throws std::bad_alloc into the host) at whatever
# sample rate. The guarded copy runs the audio through
# zarn::lv2::processInPortions (lv2/Lv2BlockPortions.h), which reads an
# unconnected input as silence, leaves an unconnected output alone and never
# makes the block longer than prepared, cutting a longer run into portions;
# instances are made by zarn::lv2::createInstance (lv2/Lv2InstanceFactory.h),
# which refuses a sample rate outside the plug-in's range (PreparationLimits.h)
# and prepares for at most the engine's longest block.
#
# instantiate answered NULL unless the host passed the options and the bounded
# block length and a maximum block length the framework's parser could read,
# which takes an atom:Int only at 4 bytes: Audacity 3.2 sends its block lengths
# as 8-byte atom:Int and could load none of the plug-ins. The guarded copy reads
# the options in any integer or float form (lv2/Lv2Options.h) and prepares for
# the engine's longest block when it finds no maximum; only a sample rate the
# plug-in cannot serve is refused. The UI's scale factor reads the same way.
# activate takes the values the host set before it and completes the rebuilds
# they ask for, so that the first block sounds as they say.
#
# Every LV2 instance also runs the framework's polling message thread: the
# guarded copy includes the one of MessageThreadGuard.cmake, which sleeps while
# idle.
#
# The host parameters become control ports. The wrapper offers them only as LV2
# parameters (patch:Set messages), which Ardour 7 neither shows nor automates
# and jalv's console cannot set. The guarded copy gives every parameter a
# control input port after the wrapper's own ports
# (lv2/Lv2ParameterPorts.h): the instance connects them and applies what the
# host changes at the start of each run, its UI reports the plug-in's own
# changes and gestures to the host in its idle callback, and the bundle's
# Turtle files come from our writers (lv2/Lv2Turtle.h), which describe those
# ports. The wrapper's patch:Set messages for parameters, which the bundle no
# longer declares as LV2 parameters, are no longer sent.
#
# The bundle holds one plug-in per channel configuration. The wrapper offers
# one, in the first configuration of JucePlugin_PreferredChannelConfigurations
# (stereo): LV2 has no layout negotiation, so a host runs copies of it side by
# side on a surround track, each a stereo reverb. In the guarded copy
# lv2_descriptor answers one descriptor per configuration
# (lv2/Lv2ChannelConfigurations.h), the stereo one first under the product's
# URI; an instance gives its processor the buses of its configuration before
# preparing it, and is refused when the processor does not take them or the
# wrapper numbers its ports otherwise than the Turtle files say
# (zarn::lv2::runsIn).
#
# A restored state that the plug-in cannot read answers an error and changes
# nothing (lv2/Lv2StateRestore.h). The wrapper sized its block to the byte
# count at the head of the state text, whatever it said (a hostile "-1.A"
# wrote through a failed allocation inside the host), applied whatever the
# block held and answered success; a program number outside the list also
# answered success.
#
# No exception from the plug-in's work reaches the host: instantiate answers
# null, the state functions an error, activate, run and the UI's functions
# return (ExceptionBoundary.h). The wrapper made an instance whatever became of
# the processor's preparation; one whose preparation failed (out of memory,
# which the processor keeps to itself: PreparationResult.h) is refused too.
#
# The LV2 target therefore compiles a copy of the wrapper made at configure
# time by GuardedSource.cmake; configuring fails if the wrapper no longer holds
# the code replaced here, so a framework update gets a review. Each replacement
# calls our code in processor/ and processor/lv2/, which the LV2 target
# compiles with our warnings.

include_guard (GLOBAL)
include ("${CMAKE_CURRENT_LIST_DIR}/GuardedSource.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/MessageThreadGuard.cmake")

set (ZARN_LV2_CLIENT_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set (ZARN_LV2_CLIENT_ENTRY "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
set (ZARN_LV2_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/lv2-client")
set (ZARN_LV2_GUARDED_SOURCE "${ZARN_LV2_GUARDED_DIR}/juce_LV2_Client_Guarded.cpp")
set (ZARN_LV2_SOURCES "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2ChannelConfigurations.cpp"
                      "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2Options.cpp"
                      "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2ParameterPorts.cpp"
                      "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2StateRestore.cpp"
                      "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2StateText.cpp"
                      "${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2Turtle.cpp")

zarn_guard_replace (LV2_CLIENT
    [=[#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>]=]
    [=[#include "juce_LinuxMessageThread_Guarded.h"]=])

zarn_guard_replace (LV2_CLIENT
    [=[#include <fstream>]=]
    [=[#include <fstream>
#include "ExceptionBoundary.h"
#include "lv2/Lv2BlockPortions.h"
#include "lv2/Lv2ChannelConfigurations.h"
#include "lv2/Lv2InstanceFactory.h"
#include "lv2/Lv2Options.h"
#include "lv2/Lv2ParameterPorts.h"
#include "lv2/Lv2StateRestore.h"
#include "lv2/Lv2Turtle.h"]=])

# run(): the audio in portions of at most the prepared length, every port
# checked for a connection; the block is sized per portion, never to the run.
zarn_guard_replace (LV2_CLIENT
    [=[        // If this is hit, the host is trying to process more samples than it told us to prepare
        jassert (static_cast<int> (numSteps) <= processor->getBlockSize());

        midi.clear();
        playHead.invalidate();
        audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);]=]
    [=[        // A run longer than prepared goes through in portions (processInPortions).
        midi.clear();
        playHead.invalidate();]=])

zarn_guard_replace (LV2_CLIENT
    [=[        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());

        jassert (countNaNs (audio) == 0);

        {
            const ScopedLock lock { processor->getCallbackLock() };

            if (processor->isSuspended())
            {
                for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
                {
                    const auto ptr = ports.getBufferForAudioOutput (i);
                    std::fill (ptr, ptr + numSteps, 0.0f);
                }
            }
            else
            {
                const auto isEnabled = ports.isEnabled();

                if (auto* param = processor->getBypassParameter())
                {
                    param->setValueNotifyingHost (isEnabled ? 0.0f : 1.0f);
                    processor->processBlock (audio, midi);
                }
                else if (isEnabled)
                {
                    processor->processBlock (audio, midi);
                }
                else
                {
                    processor->processBlockBypassed (audio, midi);
                }
            }
        }

        for (auto i = 0, end = processor->getTotalNumOutputChannels(); i < end; ++i)
        {
            const auto src = audio.getReadPointer (i);
            const auto dst = ports.getBufferForAudioOutput (i);

            if (dst != nullptr)
                std::copy (src, src + numSteps, dst);
        }]=]
    [=[        zarn::lv2::processInPortions (*processor, audio, midi, ports, numSteps);]=])

# An unconnected event output (a host bug: the port is required) is left
# alone: the plug-in's messages then have nowhere to go and are dropped, where
# the wrapper wrote them through a null pointer. An unconnected event input
# already reads as empty.
zarn_guard_replace (LV2_CLIENT
    [=[forge.setBuffer (reinterpret_cast<char*> (outputData), outputData->atom.size);]=]
    [=[forge.setBuffer (reinterpret_cast<char*> (outputData), outputData != nullptr ? outputData->atom.size : 0);]=])

# The host parameters as control ports.
zarn_guard_replace (LV2_CLIENT
    [=[ports.connect ((int) port, data);]=]
    [=[if (! parameterPorts.connect ((int) port, data)) ports.connect ((int) port, data);]=])

zarn_guard_replace (LV2_CLIENT
    [=[lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=]
    [=[zarn::lv2::ParameterPorts parameterPorts { *processor };
    lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=])

# activate: the host sets its values before activating (Audacity for every
# Apply and Preview, Ardour when a session opens); the instance takes them,
# completes the rebuilds they ask for and clears its history, so that its first
# block sounds as they say. The wrapper left them to the first run, which
# handed their rebuilds to the background worker: an offline host that never
# sets the freewheeling port (Audacity) rendered the first second of a factory
# program's reverb without its early reflections and filters. Nothing is
# prepared anew: activate cannot answer a failure, and an instance that
# instantiate answered for goes on playing when memory runs out here.
zarn_guard_replace (LV2_CLIENT
    [=[    void activate() {}]=]
    [=[    void activate()
    {
        parameterPorts.readHostValues();
        zarn::startNewStream (*processor);
    }]=])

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

    bool runsIn (const zarn::lv2::ChannelConfiguration& channels) const noexcept
    {
        return zarn::lv2::runsIn<PortKind> (channels, *processor, ports.indices, parameterPorts);
    }]=])

zarn_guard_replace (LV2_CLIENT
    [=[            return new LV2UIInstance { pluginUri,]=]
    [=[            return zarn::lv2::createUi (plugin->getParameterPorts(), writeFunction, controller,
                                        findMatchingFeatureData<const LV2UI_Touch*> (features, LV2_UI__touch),
                                        [&] { return new LV2UIInstance { pluginUri,]=])

zarn_guard_replace (LV2_CLIENT
    [=[scaleFactor };]=]
    [=[scaleFactor }; });]=])

zarn_guard_replace (LV2_CLIENT
    [=[plugin->editorBeingDeleted (editor.get());]=]
    [=[plugin->getParameterPorts().detachUi (controller);
        plugin->editorBeingDeleted (editor.get());]=])

zarn_guard_replace (LV2_CLIENT
    [=[messageThread->processPendingEvents();]=]
    [=[messageThread->processPendingEvents();
        plugin->getParameterPorts().reportToHost();]=])

# The UI's scale factor, when the UI is made and through its options interface,
# read in any numeric form and refused outside the editor's range (the
# framework took only a 4-byte float at run time, any number when made).
zarn_guard_replace (LV2_CLIENT
    [=[    const lv2_shared::NumericAtomParser parser { *symap };
    const auto scaleFactorUrid = symap->map (symap->handle, LV2_UI__scaleFactor);
    const auto* scaleFactorOption = findMatchingOption (options, scaleFactorUrid);
    return parser.parseNumericOption<float> (scaleFactorOption);]=]
    [=[    if (const auto scale = zarn::lv2::findScaleFactor (options, symap))
        return *scale;

    return {};]=])

zarn_guard_replace (LV2_CLIENT
    [=[        const auto scaleFactorUrid = symap->map (symap->handle, LV2_UI__scaleFactor);
        const auto floatUrid = symap->map (symap->handle, LV2_ATOM__Float);;

        for (auto* opt = options; opt->key != 0; ++opt)
        {
            if (opt->context != LV2_OPTIONS_INSTANCE
                || opt->subject != 0
                || opt->key != scaleFactorUrid
                || opt->type != floatUrid
                || opt->size != sizeof (float))
            {
                continue;
            }

            scaleFactor = *static_cast<const float*> (opt->value);
            updateScale();
        }

        return LV2_OPTIONS_SUCCESS;]=]
    [=[        bool refused = false;

        if (const auto scale = zarn::lv2::findScaleFactor (options, symap, &refused))
        {
            scaleFactor = *scale;
            updateScale();
        }

        return refused ? LV2_OPTIONS_ERR_BAD_VALUE : LV2_OPTIONS_SUCCESS;]=])

zarn_guard_replace (LV2_CLIENT
    [=[const auto writers = { writeManifestTtl, writeDspTtl, writeUiTtl };]=]
    [=[const auto writers = { zarn::lv2::writeManifestTtl, zarn::lv2::writeDspTtl, zarn::lv2::writeUiTtl };]=])

# The state.
zarn_guard_replace (LV2_CLIENT
    [=[            processor->setCurrentProgram (programIndex);
            return LV2_STATE_SUCCESS;]=]
    [=[            return zarn::lv2::restoreProgram (*processor, programIndex);]=])

zarn_guard_replace (LV2_CLIENT
    [=[        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());

        return LV2_STATE_SUCCESS;]=]
    [=[        return zarn::lv2::restoreState (*processor, data, size);]=])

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

# instantiate: the host's options as hosts send them (lv2/Lv2Options.h); a
# host without the options, the bounded block length or a readable maximum gets
# an instance prepared for the engine's longest block.
zarn_guard_replace (LV2_CLIENT
    [=[            const auto boundedBlockLength = hasFeature (features, LV2_BUF_SIZE__boundedBlockLength);

            if (! boundedBlockLength)
            {
                // The host doesn't provide the 'bounded block length' feature
                jassertfalse;
                return nullptr;
            }

            const auto* options = findMatchingFeatureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);

            if (options == nullptr)
            {
                // The host doesn't provide the 'options' feature
                jassertfalse;
                return nullptr;
            }

            const lv2_shared::NumericAtomParser parser { *mapFeature };
            const auto blockLengthUrid = mapFeature->map (mapFeature->handle, LV2_BUF_SIZE__maxBlockLength);
            const auto blockSize = parser.parseNumericOption<int64_t> (findMatchingOption (options, blockLengthUrid));

            if (! blockSize.hasValue())
            {
                // The host doesn't specify a maximum block size
                jassertfalse;
                return nullptr;
            }

            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };]=]
    [=[            return zarn::lv2::createInstance<LV2PluginInstance> (pluginDescriptor->URI, sampleRate, features, pathToBundle, *mapFeature);]=])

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
    return zarn::lv2::getDescriptor (index, makeDescriptor);
}

static Optional<float> findScaleFactor]=])

# The entry points whose work can throw.
zarn_guard_replace (LV2_CLIENT
    [=[static_cast<LV2PluginInstance*> (instance)->activate();]=]
    [=[zarn::ignoreExceptions ([&] { static_cast<LV2PluginInstance*> (instance)->activate(); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[static_cast<LV2PluginInstance*> (instance)->run (sampleCount);]=]
    [=[zarn::ignoreExceptions ([&] { static_cast<LV2PluginInstance*> (instance)->run (sampleCount); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[return static_cast<LV2PluginInstance*> (instance)->store (store, handle, flags, features);]=]
    [=[return zarn::answerOnException (LV2_STATE_ERR_UNKNOWN, [&] { return static_cast<LV2PluginInstance*> (instance)->store (store, handle, flags, features); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[return static_cast<LV2PluginInstance*> (instance)->retrieve (retrieve, handle, flags, features);]=]
    [=[return zarn::answerOnException (LV2_STATE_ERR_UNKNOWN, [&] { return static_cast<LV2PluginInstance*> (instance)->retrieve (retrieve, handle, flags, features); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[static_cast<LV2UIInstance*> (ui)->portEvent (portIndex, bufferSize, format, buffer);]=]
    [=[zarn::ignoreExceptions ([&] { static_cast<LV2UIInstance*> (ui)->portEvent (portIndex, bufferSize, format, buffer); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[return static_cast<LV2UIInstance*> (handle)->resize (width, height);]=]
    [=[return zarn::answerOnException (1, [&] { return static_cast<LV2UIInstance*> (handle)->resize (width, height); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[static_cast<LV2UIInstance*> (handle)->idleCallback();]=]
    [=[zarn::ignoreExceptions ([&] { static_cast<LV2UIInstance*> (handle)->idleCallback(); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[return static_cast<LV2UIInstance*> (handle)->getOptions (optionsIn);]=]
    [=[return zarn::answerOnException (LV2_OPTIONS_ERR_UNKNOWN, [&] { return static_cast<LV2UIInstance*> (handle)->getOptions (optionsIn); });]=])

zarn_guard_replace (LV2_CLIENT
    [=[return static_cast<LV2UIInstance*> (handle)->setOptions (optionsIn);]=]
    [=[return zarn::answerOnException (LV2_OPTIONS_ERR_UNKNOWN, [&] { return static_cast<LV2UIInstance*> (handle)->setOptions (optionsIn); });]=])

zarn_write_guarded_copy (LV2_CLIENT "${ZARN_LV2_CLIENT_SOURCE}" "${ZARN_LV2_GUARDED_SOURCE}")
zarn_write_guarded_message_thread ("${ZARN_LV2_GUARDED_DIR}")
zarn_compile_guarded_source (juce_audio_plugin_client_LV2 "${ZARN_LV2_CLIENT_ENTRY}" "${ZARN_LV2_GUARDED_SOURCE}")
