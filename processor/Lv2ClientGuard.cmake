# The LV2 wrapper with its unconnected audio ports guarded.
#
# JUCE 7.0.5's LV2 wrapper copies each audio input port in run() without a null
# check (and zero-fills every output port of a suspended processor without
# one), so a host that leaves an audio port unconnected makes run() read
# through a null pointer before the processor sees the block. The wrapper
# declares the ports of a bus that is disabled by default lv2:connectionOptional,
# inviting exactly that; the processor's buses are enabled from construction, so
# its ports are required, but hosts still break the rule: the framework's own LV2
# hosting connects the ports of a channel missing from the buffer to null.
#
# The LV2 target therefore compiles a copy of the wrapper made at configure
# time with those two places guarded: an unconnected input reads as silence,
# an unconnected output is left alone. Configuring fails if the wrapper no
# longer holds the code this guards, so a framework update gets a review here.

set (ZARN_LV2_CLIENT_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set (ZARN_LV2_CLIENT_ENTRY "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
set (ZARN_LV2_GUARDED_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/lv2-client/juce_LV2_Client_Guarded.cpp")

function (zarn_guard_lv2_client)
    if (NOT TARGET juce_audio_plugin_client_LV2 OR NOT EXISTS "${ZARN_LV2_CLIENT_SOURCE}")
        message (FATAL_ERROR "The framework's LV2 wrapper was not found at ${ZARN_LV2_CLIENT_SOURCE}")
    endif()

    file (READ "${ZARN_LV2_CLIENT_SOURCE}" code)

    # Each pair: the framework's line, and its guarded replacement.
    set (inputOriginal "audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());")
    set (inputGuarded
        "if (const auto* zarnInput = ports.getBufferForAudioInput (i)) audio.copyFrom (i, 0, zarnInput, audio.getNumSamples()); else audio.clear (i, 0, audio.getNumSamples());")
    set (outputOriginal "std::fill (ptr, ptr + numSteps, 0.0f);")
    set (outputGuarded "if (ptr != nullptr) std::fill (ptr, ptr + numSteps, 0.0f);")

    foreach (pair input output)
        string (FIND "${code}" "${${pair}Original}" at)
        if (at EQUAL -1)
            message (FATAL_ERROR "The framework's LV2 wrapper changed: review the unconnected-port guard "
                                 "in ${CMAKE_CURRENT_LIST_FILE} (\"${${pair}Original}\" not found)")
        endif()
        string (REPLACE "${${pair}Original}" "${${pair}Guarded}" code "${code}")
    endforeach()

    # Rewritten only when it changes, so a reconfigure does not rebuild the wrapper.
    file (WRITE "${ZARN_LV2_GUARDED_SOURCE}.new" "${code}")
    configure_file ("${ZARN_LV2_GUARDED_SOURCE}.new" "${ZARN_LV2_GUARDED_SOURCE}" COPYONLY)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZARN_LV2_CLIENT_SOURCE}")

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
