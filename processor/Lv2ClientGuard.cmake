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

function (zarn_guard_lv2_client)
    if (NOT TARGET juce_audio_plugin_client_LV2)
        message (FATAL_ERROR "The framework's LV2 wrapper target was not found")
    endif()

    zarn_write_guarded_copy (LV2_CLIENT "${ZARN_LV2_CLIENT_SOURCE}" "${ZARN_LV2_GUARDED_SOURCE}")
    zarn_write_guarded_message_thread ("${ZARN_LV2_GUARDED_DIR}")

    # The LV2 target gets its wrapper sources from this interface library.
    get_target_property (sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list (FIND sources "${ZARN_LV2_CLIENT_ENTRY}" entry)
    if (entry EQUAL -1)
        message (FATAL_ERROR "The LV2 wrapper's sources changed: review ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list (REMOVE_AT sources ${entry})
    list (INSERT sources ${entry} "${ZARN_LV2_GUARDED_SOURCE}")
    set_property (TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

zarn_guard_lv2_client()
