# The VST3 wrapper with its state reader, its process call and its entry
# points guarded.
#
# JUCE 7.0.5's VST3 wrapper has faults that reach the host:
# - setState trusts the 8-byte size of the "JUCEPrivateData" section that it
#   appends to the processor's state, and parses that section as a value tree
#   without bounds: a damaged project (one wrong byte in the size) makes it
#   read outside the block or free what it never owned, and a damaged tree can
#   make it allocate without limit, all before our own state reader runs.
# - setState answers kResultOk for every state it could read from the stream,
#   whatever the processor made of it: the host cannot tell a state that was
#   refused (nothing changed) from one that was applied, and the wrapper has
#   applied its own part of it (the bypass switch) either way.
#   The guarded copy restores through zarn::vst3::restoreState
#   (vst3/Vst3StateRestore.h): the whole framing is checked first
#   (Vst3StateFraming.h), the processor gets its record first
#   (StateRestoreResult.h), the wrapper's own part is applied only when the
#   processor applied the record, and setState answers kResultFalse otherwise,
#   for a state with no record at all too.
# - a value that the processor tells the host from any thread but the
#   wrapper's message thread (on Linux: every host thread until an editor
#   opens) never reaches the edit controller, and reaches the host late, as it
#   was when told: after a program change the host reads the old values from
#   the controller and writes them back, and a session reopened after a
#   program was chosen plays the pure program. The guarded copy keeps the
#   controller's value in step on every thread and tells the host each value
#   as it stands when the host is told.
# - the edit controller's parameters keep their values in the SDK's plain
#   double, which the wrapper writes on whatever thread the processor tells the
#   host a value (see above) while the host's UI thread reads it: a data race.
#   The guarded copy derives them from zarn::vst3::ControllerParameter
#   (vst3/Vst3ControllerParameter.h), whose value is atomic, and the controller
#   answers the host from it.
# - a program change that the processor ignores (within its guard after a state
#   restore) stayed in the controller's program parameter: the host showed the
#   new program while the old one played. The guarded copy asks the processor
#   whether it took the change (StateRestoreResult.h) and otherwise tells the
#   host the program that plays, as the wrapper tells it of any program change.
# - every process call copies a std::vector per input bus
#   (JuceVST3Component::processAudio -> ClientBufferMapperData::setUpInputChannels),
#   allocating and freeing on the audio thread. The guarded copy reads it by
#   reference.
# - process copies each block into work buffers sized for the maximum block
#   length given to setupProcessing, and writes past them when a host passes a
#   longer block; a negative length answers kResultOk and the next block
#   crashes. setupProcessing sizes those buffers for whatever maximum the host
#   announces (2^31-1 throws std::bad_alloc into the host) and takes any sample
#   rate. The guarded copy refuses a rate outside the plug-in's range
#   (PreparationLimits.h) with kResultFalse, prepares for at most the engine's
#   longest block, and hands every process call through
#   zarn::vst3::BlockPortions (vst3/Vst3BlockPortions.h), which refuses a call
#   it cannot read with kInvalidArgument and cuts a longer block into portions
#   of the prepared length. setBusArrangements left those buffers sized for
#   the layout of the last preparation, so that blocks processed after a change
#   of layout without a new activation wrote past them: the copy sizes them for
#   the new layout at once.
# - a host that goes on after setupProcessing refused its setup (the
#   framework's own hosting does) got the processor prepared for the wrapper's
#   default or last accepted setup, playing at that rate while the host
#   streamed at another; setActive answered kResultOk whatever became of the
#   processor's preparation, and an allocation that failed on the way left the
#   processor or the work buffers half-prepared for the blocks that followed.
#   The guarded copy runs the processor only after an activation that completed
#   for an accepted setup (zarn::vst3::PreparationGate,
#   vst3/Vst3PreparationGate.h); otherwise setActive answers kResultFalse and
#   the process calls silence the outputs.
# - an exception from the plug-in's work (an allocation that fails, for one)
#   leaves the component, controller, view and factory calls into the host,
#   which ends the host. The guarded copy answers those calls with a failure
#   code instead (zarn_guard_entry_point, ExceptionBoundary.h).
# Until a host attaches its run loop (an open editor), the wrapper also runs the
# framework's polling message thread: the guarded copy includes the one of
# MessageThreadGuard.cmake, which sleeps while idle.
#
# The VST3 target therefore compiles a copy of the wrapper (and of the
# juce_VST3Common.h and message thread it includes) made at configure time by
# GuardedSource.cmake; configuring fails when the framework no longer holds the
# code replaced here. Each replacement calls our code in processor/ and
# processor/vst3/, which the VST3 target compiles with our warnings. To guard
# another place, add one zarn_guard_replace before the copies are written at the
# end of this file.

include_guard (GLOBAL)

include ("${CMAKE_CURRENT_LIST_DIR}/GuardedSource.cmake")
include ("${CMAKE_CURRENT_LIST_DIR}/MessageThreadGuard.cmake")

set (ZARN_VST3_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set (ZARN_VST3_CLIENT_ENTRY "${ZARN_VST3_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp")
set (ZARN_VST3_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/vst3-client")
set (ZARN_VST3_GUARDED_SOURCE "${ZARN_VST3_GUARDED_DIR}/juce_VST3_Wrapper_Guarded.cpp")
set (ZARN_VST3_SOURCES "${CMAKE_CURRENT_LIST_DIR}/vst3/Vst3BlockPortions.cpp"
                       "${CMAKE_CURRENT_LIST_DIR}/vst3/Vst3StateRestore.cpp")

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
#include "ExceptionBoundary.h"
#include "PreparationLimits.h"
#include "vst3/Vst3BlockPortions.h"
#include "vst3/Vst3PreparationGate.h"
#include "vst3/Vst3StateRestore.h"]=])

zarn_guard_replace (VST3_CLIENT
    [=[#include "../utility/juce_LinuxMessageThread.h"]=]
    [=[#include "juce_LinuxMessageThread_Guarded.h"]=])

# The state: both stream readers answer what the restore answers.
zarn_guard_replace (VST3_CLIENT
    [=[            loadStateData (block.getData(), (int) block.getSize());
            return true;]=]
    [=[            return loadStateData (block.getData(), (int) block.getSize());]=])

zarn_guard_replace (VST3_CLIENT
    [=[        loadStateData (allData.getData(), (int) dataSize);
        return true;]=]
    [=[        return loadStateData (allData.getData(), (int) dataSize);]=])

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

zarn_guard_replace (VST3_CLIENT
    [=[    void setStateInformation (const void* data, int sizeAsInt)]=]
    [=[    bool setStateInformation (const void* data, int sizeAsInt)]=])

zarn_guard_replace (VST3_CLIENT
    [=[        auto size = (uint64) sizeAsInt;

        // Check if this data was written with a newer JUCE version
        // and if it has the JUCE private data magic code at the end
        auto jucePrivDataIdentifierSize = std::strlen (kJucePrivateDataIdentifier);

        if ((size_t) size >= jucePrivDataIdentifierSize + sizeof (int64))
        {
            auto buffer = static_cast<const char*> (data);

            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
    }]=]
    [=[        return zarn::vst3::restoreState (*pluginInstance, data, sizeAsInt, [this] (const void* privateData, int privateSize)
                                         { setJucePrivateStateInformation (privateData, privateSize); });
    }]=])

# The edit controller's values follow the processor on every thread. The
# wrapper stored a value the processor tells the host in the controller only on
# its own message thread; from a host's thread (a program change, an undo, a
# state the host restores) the controller kept the old value, which the host
# reads, shows and writes back into the processor. The value is stored in the
# controller's parameter without handing it back to the processor (which holds
# it already) or changing the program: an atomic store, no lock, no allocation
# (vst3/Vst3ControllerParameter.h), so it is safe on any thread while the host
# reads the controller on another.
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
    [=[        zarn::vst3::storeNormalisedValue (getParameterObject (vstParamId), newValue);

        if (MessageManager::getInstance()->isThisTheMessageThread())
            performEdit (vstParamId, newValue);
        else
            audioProcessor->setParameterValue (parameterIndex, (float) newValue);]=])

# The controller's parameters share their values between threads: the
# wrapper's parameter classes derive from ControllerParameter, whose atomic
# value hides the SDK's plain one, and the host reads that value. The program
# parameter's comparison after a program change reads it too.
zarn_guard_replace (VST3_CLIENT
    [=[#include <juce_audio_processors/utilities/juce_FlagCache.h>]=]
    [=[#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include "StateRestoreResult.h"
#include "vst3/Vst3ControllerParameter.h"]=])

zarn_guard_replace (VST3_CLIENT
    [=[    struct Param  : public Vst::Parameter]=]
    [=[    struct Param  : public zarn::vst3::ControllerParameter]=])

zarn_guard_replace (VST3_CLIENT
    [=[    struct ProgramChangeParameter  : public Vst::Parameter]=]
    [=[    struct ProgramChangeParameter  : public zarn::vst3::ControllerParameter]=])

zarn_guard_replace (VST3_CLIENT
    [=[    //==============================================================================
    void beginGesture (Vst::ParamID vstParamId)]=]
    [=[    //==============================================================================
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID tag) override
    {
        return zarn::vst3::normalisedValueOf (getParameterObject (tag));
    }

    //==============================================================================
    void beginGesture (Vst::ParamID vstParamId)]=])

zarn_guard_replace (VST3_CLIENT
    [=[EditController::getParamNormalized (programParameterId)]=]
    [=[getParamNormalized (programParameterId)]=])

# A program change the processor ignores is not shown as taken. The host set
# the program parameter, and the controller kept the host's value while the
# processor went on playing its program (it drops a change that follows a
# state restore too closely, which hosts send with stale program numbers). Now
# the parameter takes the host's value as before, and when the processor did
# not take the change, the processor reports a program change: the controller
# then finds its value differs from the processor's program and tells the host
# that program, as it tells any program change the processor makes (performEdit
# on the message thread, the next process call's output otherwise), storing it
# in the parameter on the way.
zarn_guard_replace (VST3_CLIENT
    [=[            if (programValue != owner.getCurrentProgram())
                owner.setCurrentProgram (programValue);

            if (valueNormalized != v)
            {
                valueNormalized = v;
                changed();

                return true;
            }

            return false;]=]
    [=[            const auto zarnIgnored = programValue != owner.getCurrentProgram()
                                     && ! zarn::changeProgram (owner, programValue);
            const auto zarnChanged = valueNormalized != v;

            if (zarnChanged)
            {
                valueNormalized = v;
                changed();
            }

            if (zarnIgnored)
                owner.updateHostDisplay (AudioProcessorListener::ChangeDetails().withProgramChanged (true));

            return zarnChanged;]=])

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

# setupProcessing: a sample rate outside the plug-in's range is refused with
# nothing else changed; the stored setup, from which the wrapper sizes its
# buffers and prepares the processor (here and in setActive), holds the block
# length the plug-in prepares for, at most the engine's longest block.
# A refused setup stays refused for a host that goes on anyway, as the
# framework's own hosting does: the wrapper prepared the processor for its
# default or last accepted setup and played at that rate while the host
# streamed at the refused one. Now the preparation gate
# (vst3/Vst3PreparationGate.h) keeps the process calls silent, and setActive
# prepares nothing, until a setup is accepted.
zarn_guard_replace (VST3_CLIENT
    [=[        if (canProcessSampleSize (newSetup.symbolicSampleSize) != kResultTrue)
            return kResultFalse;

        processSetup = newSetup;]=]
    [=[        if (canProcessSampleSize (newSetup.symbolicSampleSize) != kResultTrue
            || ! zarn::PreparationLimits::isSupportedSampleRate (newSetup.sampleRate))
            return zarnPreparation.refuseSetup();

        zarnPreparation.beginSetup();
        processSetup = newSetup;
        processSetup.maxSamplesPerBlock = zarn::PreparationLimits::getPreparedBlockSize (newSetup.maxSamplesPerBlock);]=])

zarn_guard_replace (VST3_CLIENT
    [=[        preparePlugin (processSetup.sampleRate, processSetup.maxSamplesPerBlock, CallPrepareToPlay::no);

        return kResultTrue;]=]
    [=[        preparePlugin (processSetup.sampleRate, processSetup.maxSamplesPerBlock, CallPrepareToPlay::no);
        zarnPreparation.acceptSetup();

        return kResultTrue;]=])

# setActive: the processor runs only after an activation that completed. The
# wrapper answered kResultOk whatever became of prepareToPlay, and when an
# allocation failed on the way (in the processor, which keeps such a failure
# to itself and stays silent, or in the wrapper's own buffers) the host's next
# blocks ran the half-prepared processor through buffers sized for another
# preparation. Now setActive answers kResultFalse (kInternalError for an
# exception), the process calls stay silent until an activation completes, and
# a failed activation leaves the component inactive, so that a host that takes
# the answer may set up its buses again.
zarn_guard_replace (VST3_CLIENT
    [=[        const ScopeGuard scope { [&] { active = willBeActive; } };]=]
    [=[        const ScopeGuard scope { [&] { active = willBeActive && zarnPreparation.isOpen(); } };]=])

zarn_guard_replace (VST3_CLIENT
    [=[            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);]=]
    [=[            if (! zarnPreparation.beginActivation())
                return kResultFalse;

            preparePlugin (sampleRate, bufferSize, CallPrepareToPlay::yes);

            if (! zarnPreparation.completeActivation (getPluginInstance()))
                return kResultFalse;]=])

# process: a call that cannot be read is refused before anything is applied; a
# block longer than prepared goes through in portions of the prepared length.
zarn_guard_replace (VST3_CLIENT
    [=[        if ((processSetup.symbolicSampleSize == Vst::kSample64) != pluginInstance->isUsingDoublePrecision())
            return kResultFalse;]=]
    [=[        if ((processSetup.symbolicSampleSize == Vst::kSample64) != pluginInstance->isUsingDoublePrecision())
            return kResultFalse;

        if (const auto zarnAnswer = zarn::vst3::BlockPortions::check (data, processSetup.maxSamplesPerBlock); zarnAnswer != kResultOk)
            return zarnAnswer;]=])

zarn_guard_replace (VST3_CLIENT
    [=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);]=]
    [=[            if      (! zarnPreparation.isOpen()) zarn::vst3::BlockPortions::silence (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample32) zarnPortions.process (data, processSetup.maxSamplesPerBlock, [this] (Vst::ProcessData& portion) { processAudio<float> (portion); });
            else if (processSetup.symbolicSampleSize == Vst::kSample64) zarnPortions.process (data, processSetup.maxSamplesPerBlock, [this] (Vst::ProcessData& portion) { processAudio<double> (portion); });]=])

# setBusArrangements: the work buffers follow the new layout at once. The
# wrapper sized them for the layout of the last preparation, so a host that
# changed the buses and processed without activating the plug-in again made it
# write past them; now such blocks are silent (the preparation gate stays
# closed until an activation prepares for the layout) and stay in bounds.
zarn_guard_replace (VST3_CLIENT
    [=[        auto numInputBuses  = pluginInstance->getBusCount (true);
        auto numOutputBuses = pluginInstance->getBusCount (false);

        if (numIns > numInputBuses || numOuts > numOutputBuses)]=]
    [=[        zarnPreparation.changeLayout();

        auto numInputBuses  = pluginInstance->getBusCount (true);
        auto numOutputBuses = pluginInstance->getBusCount (false);

        if (numIns > numInputBuses || numOuts > numOutputBuses)]=])

zarn_guard_replace (VST3_CLIENT
    [=[            bufferMapper.updateFromProcessor (*pluginInstance);
            return kResultTrue;]=]
    [=[            bufferMapper.updateFromProcessor (*pluginInstance);
            bufferMapper.prepare (processSetup.maxSamplesPerBlock);
            return kResultTrue;]=])

zarn_guard_replace (VST3_CLIENT
    [=[            bufferMapper.updateFromProcessor (*pluginInstance);

        return kResultFalse;]=]
    [=[            bufferMapper.updateFromProcessor (*pluginInstance);

        bufferMapper.prepare (processSetup.maxSamplesPerBlock);
        return kResultFalse;]=])

zarn_guard_replace (VST3_CLIENT
    [=[    ClientBufferMapper bufferMapper;]=]
    [=[    ClientBufferMapper bufferMapper;
    zarn::vst3::BlockPortions zarnPortions;
    zarn::vst3::PreparationGate zarnPreparation;]=])

# The entry points whose work can throw: an allocation that fails, or an
# exception from the processor, the editor or the engine.
set (ZARN_VST3_BODY "\n    {")
set (ZARN_VST3_NESTED_BODY "\n        {")

# The component.
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API initialize (FUnknown* hostContext) override]=] "${ZARN_VST3_BODY}" "hostContext" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API terminate() override]=]
    "${ZARN_VST3_BODY}\n        getPluginInstance().releaseResources();" "" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API connect (IConnectionPoint* other) override]=]
    "${ZARN_VST3_BODY}\n        if (other != nullptr && juceVST3EditController == nullptr)" "other" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API notify (Vst::IMessage* message) override]=] "${ZARN_VST3_BODY}" "message" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setActive (TBool state) override]=] "${ZARN_VST3_BODY}" "state" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setState (IBStream* state) override]=] "${ZARN_VST3_BODY}" "state" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API getState (IBStream* state) override]=] "${ZARN_VST3_BODY}" "state" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API activateBus (Vst::MediaType type,
                                    Vst::BusDirection dir,
                                    Steinberg::int32 index,
                                    TBool state) override]=] "${ZARN_VST3_BODY}" "type, dir, index, state" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                           Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override]=]
    "${ZARN_VST3_BODY}" "inputs, numIns, outputs, numOuts" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& newSetup) override]=] "${ZARN_VST3_BODY}" "newSetup" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setProcessing (TBool state) override]=] "${ZARN_VST3_BODY}" "state" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API process (Vst::ProcessData& data) override]=] "${ZARN_VST3_BODY}" "data" kInternalError)

# The edit controller and its parameters.
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API initialize (FUnknown* context) override]=] "${ZARN_VST3_BODY}" "context" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API terminate() override]=]
    "${ZARN_VST3_BODY}\n        if (auto* pluginInstance = getPluginInstance())" "" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API connect (IConnectionPoint* other) override]=]
    "${ZARN_VST3_BODY}\n        if (other != nullptr && audioProcessor == nullptr)" "other" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setChannelContextInfos (Vst::IAttributeList* list) override]=] "${ZARN_VST3_BODY}" "list" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API setComponentState (IBStream* stream) override]=] "${ZARN_VST3_BODY}" "stream" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[IPlugView* PLUGIN_API createView (const char* name) override]=] "${ZARN_VST3_BODY}" "name" nullptr)
zarn_guard_entry_point (VST3_CLIENT [=[bool setNormalized (Vst::ParamValue v) override]=]
    "${ZARN_VST3_NESTED_BODY}\n            v = jlimit (0.0, 1.0, v);" "v" false)
zarn_guard_entry_point (VST3_CLIENT [=[bool fromString (const Vst::TChar* text, Vst::ParamValue& outValueNormalized) const override]=]
    "${ZARN_VST3_NESTED_BODY}\n            if (! LegacyAudioParameter::isLegacy (&param))" "text, outValueNormalized" false)
zarn_guard_entry_point (VST3_CLIENT [=[bool setNormalized (Vst::ParamValue v) override]=]
    "${ZARN_VST3_NESTED_BODY}\n            const auto programValue = getProgramValueFromNormalised (v);" "v" false)
zarn_guard_entry_point (VST3_CLIENT [=[bool fromString (const Vst::TChar* text, Vst::ParamValue& outValueNormalized) const override]=]
    "${ZARN_VST3_NESTED_BODY}\n            auto paramValueString = getStringFromVstTChars (text);" "text, outValueNormalized" false)

# The editor's view.
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API attached (void* parent, FIDString type) override]=] "${ZARN_VST3_NESTED_BODY}" "parent, type" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API removed() override]=] "${ZARN_VST3_NESTED_BODY}" "" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API onSize (ViewRect* newSize) override]=] "${ZARN_VST3_NESTED_BODY}" "newSize" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API getSize (ViewRect* size) override]=] "${ZARN_VST3_NESTED_BODY}" "size" kInternalError)
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API checkSizeConstraint (ViewRect* rectToCheck) override]=] "${ZARN_VST3_NESTED_BODY}" "rectToCheck" kInternalError)
zarn_guard_entry_point (VST3_CLIENT
    [=[tresult PLUGIN_API setContentScaleFactor ([[maybe_unused]] const Steinberg::IPlugViewContentScaleSupport::ScaleFactor factor) override]=]
    "${ZARN_VST3_NESTED_BODY}" "factor" kInternalError)

# The factory, which makes the processor.
zarn_guard_entry_point (VST3_CLIENT [=[tresult PLUGIN_API createInstance (FIDString cid, FIDString sourceIid, void** obj) override]=]
    "${ZARN_VST3_BODY}" "cid, sourceIid, obj" kInternalError)

zarn_write_guarded_copy (VST3_CLIENT "${ZARN_VST3_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" "${ZARN_VST3_GUARDED_SOURCE}")
zarn_write_guarded_message_thread ("${ZARN_VST3_GUARDED_DIR}")

# The copy keeps the wrapper's relative includes ("../utility/..."): they
# resolve against the wrapper's own folder.
set_source_files_properties ("${ZARN_VST3_GUARDED_SOURCE}" PROPERTIES
    INCLUDE_DIRECTORIES "${ZARN_VST3_CLIENT_DIR}/VST3")

zarn_compile_guarded_source (juce_audio_plugin_client_VST3 "${ZARN_VST3_CLIENT_ENTRY}" "${ZARN_VST3_GUARDED_SOURCE}")
