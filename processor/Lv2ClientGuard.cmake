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
# The LV2 target therefore compiles a copy of the wrapper made at configure
# time by GuardedSource.cmake; configuring fails if the wrapper no longer holds
# the code replaced here, so a framework update gets a review.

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

zarn_guard_replace (LV2_CLIENT
    [=[#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>]=]
    [=[#include "juce_LinuxMessageThread_Guarded.h"]=])

# The host parameters as control ports.
zarn_guard_replace (LV2_CLIENT
    [=[#include <fstream>]=]
    [=[#include <fstream>
#include "lv2/Lv2ParameterPorts.h"
#include "lv2/Lv2Turtle.h"]=])

zarn_guard_replace (LV2_CLIENT
    [=[ports.connect ((int) port, data);]=]
    [=[if (! parameterPorts.connect ((int) port, data)) ports.connect ((int) port, data);]=])

zarn_guard_replace (LV2_CLIENT
    [=[lv2_shared::PatchSetHelper patchSetHelper { mapFeature, JucePlugin_LV2URI };]=]
    [=[zarn::lv2::ParameterPorts parameterPorts { *processor, ports.indices.getPortIndexFor (PortKind::enabledInput) + 1 };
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

    zarn::lv2::ParameterPorts& getParameterPorts() noexcept { return parameterPorts; }]=])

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

zarn_write_guarded_copy (LV2_CLIENT "${ZARN_LV2_CLIENT_SOURCE}" "${ZARN_LV2_GUARDED_SOURCE}")
zarn_write_guarded_message_thread ("${ZARN_LV2_GUARDED_DIR}")
zarn_compile_guarded_source (juce_audio_plugin_client_LV2 "${ZARN_LV2_CLIENT_ENTRY}" "${ZARN_LV2_GUARDED_SOURCE}")
