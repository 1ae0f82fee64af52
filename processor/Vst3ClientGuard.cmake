# The VST3 wrapper with its state reader and its process call guarded.
#
# JUCE 7.0.5's VST3 wrapper has faults that reach the host:
# - setState trusts the 8-byte size of the "JUCEPrivateData" section that it
#   appends to the processor's state, and parses that section as a value tree
#   without bounds: a damaged project (one wrong byte in the size) makes it
#   read outside the block or free what it never owned, and a damaged tree can
#   make it allocate without limit, all before our own state reader runs. The
#   guarded copy checks the whole framing first (Vst3StateFraming.h) and
#   answers kResultFalse, with nothing applied, for a state that fails.
# - setState answers kResultOk for every state it could read from the stream,
#   whatever the processor made of it: the host cannot tell a state that was
#   refused (nothing changed) from one that was applied, and the wrapper has
#   applied its own part of it (the bypass switch) either way. The guarded copy
#   hands the processor its record first (StateRestoreResult.h), applies its
#   own part only when the processor applied the record, and answers
#   kResultFalse otherwise; a state with no record at all is refused too.
# - a value that the processor tells the host from any thread but the
#   wrapper's message thread (on Linux: every host thread until an editor
#   opens) never reaches the edit controller, and reaches the host late, as it
#   was when told: after a program change the host reads the old values from
#   the controller and writes them back, and a session reopened after a
#   program was chosen plays the pure program. The guarded copy keeps the
#   controller's value in step on every thread and tells the host each value
#   as it stands when the host is told.
# - every process call copies a std::vector per input bus
#   (JuceVST3Component::processAudio -> ClientBufferMapperData::setUpInputChannels),
#   allocating and freeing on the audio thread. The guarded copy reads it by
#   reference.
# Until a host attaches its run loop (an open editor), the wrapper also runs the
# framework's polling message thread: the guarded copy includes the one of
# MessageThreadGuard.cmake, which sleeps while idle.
#
# The VST3 target therefore compiles a copy of the wrapper (and of the
# juce_VST3Common.h and message thread it includes) made at configure time by
# GuardedSource.cmake; configuring fails when the framework no longer holds the
# code replaced here. To guard another place, add one zarn_guard_replace before
# the copies are written at the end of this file.

include_guard (GLOBAL)

include ("${CMAKE_CURRENT_LIST_DIR}/GuardedSource.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/MessageThreadGuard.cmake")

set (ZARN_VST3_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set (ZARN_VST3_CLIENT_ENTRY "${ZARN_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
set (ZARN_VST3_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/vst3-client")
set (ZARN_VST3_GUARDED_SOURCE "${ZARN_VST3_GUARDED_DIR}/juce_VST3_Wrapper_Guarded.cpp")

# --- juce_VST3Common.h: the per-block buffer mapping --------------------------
zarn_guard_replace (VST3_COMMON
    [=[const auto mapping = map[busIndex];]=]
    [=[const auto& mapping = map[busIndex];]=])

zarn_write_guarded_copy (VST3_COMMON
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
    "${ZARN_VST3_GUARDED_DIR}/juce_VST3Common_Guarded.h")

# --- juce_VST3_Wrapper.cpp ------------------------------------------------------
zarn_guard_replace (VST3_CLIENT
    [=[#include <juce_audio_processors/format_types/juce_VST3Common.h>]=]
    [=[#include "juce_VST3Common_Guarded.h"
#include "Vst3StateFraming.h"
#include "StateRestoreResult.h"]=])

# The guarded message thread brings juce_linux_EventLoopInternal.h (which has no
# include guard) itself.
zarn_guard_replace (VST3_CLIENT
    [=[#include "../utility/juce_LinuxMessageThread.h"]=]
    [=[#include "juce_LinuxMessageThread_Guarded.h"]=])

zarn_guard_replace (VST3_CLIENT
    [=[ #include "juce_events/native/juce_linux_EventLoopInternal.h"]=]
    [=[ // juce_linux_EventLoopInternal.h: included by juce_LinuxMessageThread_Guarded.h]=])

# A state whose framing fails is refused by both stream readers: setState then
# answers kResultFalse and neither the wrapper nor the processor sees the bytes.
# A state that the processor refuses is refused by them too. (After a refusal
# by the first reader setState tries the second, which finds the stream read
# to its end and refuses in turn.)
zarn_guard_replace (VST3_CLIENT
    [=[            loadStateData (block.getData(), (int) block.getSize());
            return true;]=]
    [=[            return zarn::vst3::isIntactState (block.getData(), block.getSize())
                && loadStateData (block.getData(), (int) block.getSize());]=])

zarn_guard_replace (VST3_CLIENT
    [=[        loadStateData (allData.getData(), (int) dataSize);
        return true;]=]
    [=[        return zarn::vst3::isIntactState (allData.getData(), dataSize)
            && loadStateData (allData.getData(), (int) dataSize);]=])

zarn_guard_replace (VST3_CLIENT
    [=[    void loadStateData (const void* data, int size)
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        if (loadVST2CompatibleState ((const char*) data, size))
            return;
       #endif
        setStateInformation (data, size);
    }]=]
    [=[    bool loadStateData (const void* data, int size)
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        if (loadVST2CompatibleState ((const char*) data, size))
            return true;
       #endif
        return setStateInformation (data, size);
    }]=])

# The processor's record first, the wrapper's private data (its bypass switch)
# only once the processor has applied the record; the answer is whether it did.
zarn_guard_replace (VST3_CLIENT
    [=[    void setStateInformation (const void* data, int sizeAsInt)
    {]=]
    [=[    bool setStateInformation (const void* data, int sizeAsInt)
    {
        const char* zarnPrivateData = nullptr;
        uint64 zarnPrivateDataSize = 0;]=])

zarn_guard_replace (VST3_CLIENT
    [=[                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
    }]=]
    [=[                zarnPrivateData = buffer + size;
                zarnPrivateDataSize = privateDataSize;

                size -= sizeof (uint64);
            }
        }

        if (size == 0 || ! zarn::restoreProcessorState (*pluginInstance, data, static_cast<int> (size)))
            return false;

        if (zarnPrivateDataSize > 0)
            setJucePrivateStateInformation (zarnPrivateData, static_cast<int> (zarnPrivateDataSize));

        return true;
    }]=])

# The edit controller's values follow the processor on every thread. The
# wrapper stored a value the processor tells the host in the controller only on
# its own message thread; from a host's thread (a program change, an undo, a
# state the host restores) the controller kept the old value, which the host
# reads, shows and writes back into the processor. The base class's setter
# stores the value without handing it back to the processor (which holds it
# already) or changing the program; it takes no lock and allocates nothing
# (the wrapper's controller installs no update handler), so it is safe on any
# thread.
zarn_guard_replace (VST3_CLIENT
    [=[        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized
            EditController::setParamNormalized (vstParamId, newValue);
            performEdit (vstParamId, newValue);
        }
        else
        {
            audioProcessor->setParameterValue (parameterIndex, (float) newValue);
        }]=]
    [=[        if (auto* controllerParameter = getParameterObject (vstParamId))
            controllerParameter->Vst::Parameter::setNormalized (newValue);

        if (MessageManager::getInstance()->isThisTheMessageThread())
            performEdit (vstParamId, newValue);
        else
            audioProcessor->setParameterValue (parameterIndex, (float) newValue);]=])

# A value told off the message thread waits for the next process call, which
# hands it to the host as an output parameter change. The wrapper handed over
# the value as it was when told, after whatever the host had set meanwhile: a
# reopened session's restored values and state were overwritten by the
# program's values queued before them. The host now gets the parameter's value
# as it stands (a lock-free read); the wrapper's own program parameter does not
# follow the processor's program, so its told value stands.
zarn_guard_replace (VST3_CLIENT
    [=[                                                                Steinberg::int32 pointIndex = 0;
                                                                queue->addPoint (0, value, pointIndex);]=]
    [=[                                                                if (paramID != comPluginInstance->getProgramParamID())
                                                                    if (auto* parameter = comPluginInstance->getParamForVSTParamID (paramID))
                                                                        value = parameter->getValue();

                                                                Steinberg::int32 pointIndex = 0;
                                                                queue->addPoint (0, value, pointIndex);]=])

zarn_write_guarded_copy (VST3_CLIENT "${ZARN_VST3_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" "${ZARN_VST3_GUARDED_SOURCE}")
zarn_write_guarded_message_thread ("${ZARN_VST3_GUARDED_DIR}")

# The copy keeps the wrapper's relative includes ("../utility/..."): they
# resolve against the wrapper's own folder.
set_source_files_properties ("${ZARN_VST3_GUARDED_SOURCE}" PROPERTIES
    INCLUDE_DIRECTORIES "${ZARN_VST3_CLIENT_DIR}/VST3")

zarn_compile_guarded_source (juce_audio_plugin_client_VST3 "${ZARN_VST3_CLIENT_ENTRY}" "${ZARN_VST3_GUARDED_SOURCE}")
