#pragma once

// The product-independent plug-in processor: a juce::AudioProcessor around one
// signal-processing engine (zarn::audio::BaseAudioProcessor) that it owns.
//
// It turns the format wrappers' calls into engine calls:
// - host parameters: one ParameterDescription per public parameter, exposed to
//   the wrappers as juce::AudioProcessorParameter objects
//   (BasePlugInProcessorParameters.cpp);
// - the audio path: speaker layouts, block processing, the output delay for
//   engines that need one, latency and tail (BasePlugInProcessorAudio.cpp);
// - the settings record for host state, undo/redo and A/B, programs from
//   preset files, and the settings, translation and help files
//   (BasePlugInProcessorState.cpp, BasePlugInProcessorPresets.cpp,
//   BasePlugInProcessorFiles.cpp).
//
// Threads: the constructor, the destructor, programs, presets, snapshots and
// the settings file belong to the message thread; processBlock to the host's
// audio thread (under the wrapper's callback lock); the host's parameter calls
// may come from any host thread, the audio thread included. The processor takes
// one lock of its own, around its listener list; expensive engine rebuilds
// that a parameter or program change asks for never run on a real-time audio
// thread: a change from any other thread than the message thread marks them
// pending, and the process-wide RebuildWorker completes them on its own thread
// (an offline render completes them itself before each block, see
// processBlock; a state restore rebuilds on the thread that restores). The
// destructor waits for a rebuild in flight, so a host may delete an instance on
// any thread at any time.

#include "DocumentOpener.h"
#include "OutputDelayLine.h"
#include "ParameterDescription.h"
#include "PreparationResult.h"
#include "PresetFile.h"
#include "RebuildWorker.h"
#include "StateRestoreResult.h"

#include "dsp/AudioFormat.h"
#include "dsp/BaseAudioProcessor.h"
#include "dsp/DspCore.h"
#include "dsp/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zarn
{
/** The maker's name, used in the plug-in's name and in its folders. */
extern const char* const companyName;
} // namespace zarn

class BasePlugInProcessor : public juce::AudioProcessor,
                            public zarn::PreparationResult,
                            public zarn::StateRestoreResult
{
public:
    /** Hears about parameter changes. May be called on any thread, the audio thread
        included: implementations only take note and do the work elsewhere. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** publicIndex -1: any or all parameters may have changed (program, preset,
            state restore, undo, redo or A/B). */
        virtual void parameterChanged (int publicIndex) = 0;
    };

    /** One program: a preset file. */
    struct PresetData
    {
        juce::String name;  // file name without extension
        juce::String path;  // full path
    };

    /** Takes ownership of the engine. */
    BasePlugInProcessor (zarn::audio::BaseAudioProcessor* engine, const juce::String& bundleName,
                         const juce::String& plugInName, juce::uint32 plugInCode, const juce::String& version);
    ~BasePlugInProcessor() override;

    //==============================================================================
    // Names

    /** Company name, a blank and the plug-in name. */
    const juce::String getName() const override;

    /** The plug-in name. */
    virtual juce::String getShortName() const;

    //==============================================================================
    // Audio path (BasePlugInProcessorAudio.cpp)

    /** Prepares the engine for the rate, the buses' layouts and the block size.
        Every block is silent until a preparation completes: after a rate
        outside PreparationLimits, a layout pair the engine refuses, or a failure
        on the way (out of memory), which this keeps to itself (no exception
        leaves) and reports through wasLastPreparationComplete. */
    void prepareToPlay (double sampleRate, int blockSize) override;
    bool wasLastPreparationComplete() const noexcept override { return preparedInputs >= 0; }
    void startNewStream() noexcept override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    /** Any main input and output layout whose channel counts form one of the
        supported (inputs, outputs) pairs; see getChannelConfigurations. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The supported (inputs, outputs) pairs, in the order the wrappers offer them:
        first the equal pairs, then every pair with fewer inputs than outputs,
        up to 8 channels. */
    static const juce::Array<std::pair<int, int>>& getChannelConfigurations();

    /** The position of one speaker id of an arrangement string, compared without
        regard to case; an unknown id gives an unassigned speaker at the origin. */
    static zarn::audio::SpeakerPosition speakerIdToPosition (const juce::String& id);

    /** The format for a speaker-arrangement string (ids separated by single blanks):
        one channel per id when the count of ids equals numChannels, otherwise the
        default layout for numChannels. */
    static zarn::audio::AudioFormat createAudioFormat (const juce::String& arrangement, int numChannels,
                                                       double sampleRate);

    /** The arrangement string of the current main input or output layout, in the
        framework's speaker ids; empty for a layout without speaker positions
        (discrete or ambisonic channels), which then gets the default layout. */
    juce::String getSpeakerArrangement (bool isInput) const;

    //==============================================================================
    // Host parameters (BasePlugInProcessorParameters.cpp)

    int getNumParameters() override;
    const juce::String getParameterName (int publicIndex) override;
    float getParameter (int publicIndex) override;
    const juce::String getParameterText (int publicIndex) override;

    /** The default a host shows and resets to: the parameter's normalised value as
        the constructed instance starts (the product's starting program), which is
        also each LV2 port's default; 0 out of range. The engine's initial value,
        which the window's double-click and resetParameter restore, stays the
        description's defaultValue. */
    float getParameterDefaultValue (int publicIndex) override;

    /** From the host on any thread. A value that is not finite is ignored. */
    void setParameter (int publicIndex, float normalizedValue) override;

    /** Sets a public parameter back to its default; when asked, tells the host. */
    virtual void resetParameter (int publicIndex, bool notifyHost);

    /** Tells the host the current value of a parameter that the editor wrote to the engine. */
    void notifyInternalParameterChange (int internalId);

    int findPublicParameterIndex (int internalId) const;
    ParameterDescription* findPublicParameter (int internalId) const;
    int getInternalParameterId (int publicIndex) const;

    zarn::audio::BaseAudioProcessor* getProcessor() const noexcept { return engine.get(); }

    /** Registration ignores null and duplicates. Safe from any thread; once
        removeListener has returned, the listener is not called again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    /** Completes engine rebuilds that parameter changes from a non-message thread
        left pending. Any thread but the audio thread; the rebuild worker calls it. */
    void handlePendingParameterChanges();

    /** True while a rebuild waits for handlePendingParameterChanges. */
    bool hasPendingParameterChanges() const noexcept { return effectuatePending.load(); }

    //==============================================================================
    // Programs (BasePlugInProcessorPresets.cpp)

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Loads a preset file: every parameter it may set starts from its default,
        then takes the file's value. False, with nothing changed, for a file
        that is not a preset. The rebuilds it asks for run at once on the
        message thread and in an offline render; on any other thread (a host's
        program change) the rebuild worker completes them. */
    bool importFromPresetFile (const juce::File& file);

    /** importFromPresetFile, answering the reader's status: ok, or why the file is
        no preset (PresetFile::describe words it), with nothing changed. */
    PresetFile::Status tryImportFromPresetFile (const juce::File& file);
    bool exportToPresetFile (const juce::File& file);
    void setPresetParametersToIgnore (const juce::Array<int>& internalIds);
    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& name);
    void updatePresetTree();

    /** The number of the first program with this name, -1 if none. */
    int findProgram (const juce::String& name) const;

    /** Points the preset folders elsewhere and rebuilds the program list, choosing the
        "Reset" program as current (nothing is loaded). For tests and the offline host:
        call it before a host has seen the instance, since it sets the program count. */
    void setPresetFolders (const juce::File& factoryFolder, const juce::File& userFolder);
    juce::File getFactoryPresetFolder() const { return factoryPresetFolder; }

    /** Replaces the millisecond clock of the program-change guard (tests). */
    void setMillisecondCounter (std::function<juce::uint32()> counter);

    //==============================================================================
    // Host state, undo/redo and A/B (BasePlugInProcessorState.cpp)

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    /** Whether the last state restore applied its record; false when the record
        was refused (malformed, foreign, a non-finite value or an unknown id) and
        nothing changed. The framework's restore calls answer nothing; the VST3
        wrapper asks this to answer its host. */
    bool wasLastStateApplied() const noexcept override { return lastStateApplied.load(); }

    /** Whether the last setCurrentProgram loaded its program; false when it ignored
        a number outside the list or a change within the guard after a state restore.
        The VST3 and LV2 wrappers ask this to show and answer the program that plays. */
    bool wasLastProgramChangeTaken() const noexcept override { return lastProgramChangeTaken.load(); }

    void getParameterSettings (juce::OutputStream& out);
    bool setParameterSettings (juce::InputStream& in);
    int getVersionCode() const;

    void addUndoState();

    /** Stores an earlier settings record (as getParameterSettings writes it) as the
        newest undo step and clears the redo steps: the state from before a user
        edit, stored once the edit turned out to change something. */
    void addUndoState (const juce::MemoryBlock& earlierSettings);
    void undo();
    void redo();
    void copyToAlternate();
    void switchToAlternateSettings();

    //==============================================================================
    // Settings, translation and help files (BasePlugInProcessorFiles.cpp)

    juce::String getHelpFilePath (const juce::String& language) const;

    /** The manual for the display language (or the English one): getHelpFilePath. */
    juce::File getHelpFile() const;

    /** Opens the manual in the desktop's web browser. The opener that is returned
        tells `onOutcome`, on the message thread, whether that failed; the caller
        keeps it while it wants to hear. Null, with nothing started, when the
        manual is missing or is no HTML file (getHelpFile says where it was looked
        for). Message thread. */
    std::unique_ptr<DocumentOpener> showHelp (DocumentOpener::Callback onOutcome);

    /** Looks for the manual in another resources folder from now on (tests); a
        default folder means the plug-in's own. */
    void setHelpResourcesFolder (const juce::File& resources);

    //==============================================================================
    std::unique_ptr<juce::PropertiesFile> propertiesFile;
    juce::File userPresetFolder;
    juce::ValueTree presetTree;

protected:
    /** Calls parameterChanged (publicIndex) on every listener, from the last
        registered to the first; a listener may remove itself during its call. */
    void notifyListeners (int publicIndex);

    /** Whether an engine write that a host call asks for may rebuild at once: only on
        the message thread (or in a non-real-time render) with no editor open.
        Otherwise the caller writes with effectuate false and marks the rebuild
        pending for handlePendingParameterChanges, which the rebuild worker runs
        on its own thread. */
    bool canEffectuateHostChangeNow() const;

    /** Marks a rebuild pending and wakes the rebuild worker; call after the engine
        write it belongs to. Lock-free and allocation-free: safe on the audio thread. */
    void markParameterChangesPending() noexcept
    {
        if (! effectuatePending.exchange (true))
            rebuildWorker->wake();
    }

    /** Tells the host a public parameter's normalised value. */
    void sendValueToHost (int publicIndex, float normalizedValue);

    /** The current settings as one settings record. */
    juce::MemoryBlock createSettingsRecord();

    /** Applies a settings record all-or-nothing: false, with nothing changed, for a
        record that is malformed, foreign, carries a non-finite value or names a
        parameter the engine does not have. On success effectuates, notifies the
        listeners with -1 and, when tellHost, sends the host every parameter's value. */
    bool loadSettingsRecord (const void* data, size_t size, bool tellHost);

    /** Tells the host the current value of every public parameter, after a bulk change. */
    void sendAllValuesToHost();

    juce::PropertiesFile* createPropertiesFile();
    void initializeLocalization();
    void initializePresetHandling();
    void loadPresetDirectory (juce::ValueTree& node, const juce::File& folder, int& counter);
    void addPresetFilesToFolderNode (const juce::File& folder, juce::ValueTree& node, int& counter);

    // What the library shares between instances (the preset files' answers,
    // the engine's set-ups) stays while this instance is alive.
    zarn::audio::DspCore::SharedUse sharedUse;

    juce::Array<juce::MemoryBlock> undoStates;
    juce::Array<juce::MemoryBlock> redoStates;
    juce::MemoryBlock alternateSettings;

    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;  // re-entrant: a listener may remove itself during its call

    juce::String plugInName;
    juce::uint32 plugInCode;
    juce::String bundleName;
    juce::String version;
    juce::uint32 lastStateRestoreTime = 0;
    std::atomic<bool> lastStateApplied { false };
    std::atomic<bool> lastProgramChangeTaken { true };

    zarn::audio::ProcessingInfo processingInfo;
    int lastOutputDelay = 0;
    int lastAdditionalLatency = 0;

    juce::OwnedArray<ParameterDescription> parameters;
    juce::Array<float> hostDefaultValues;  // normalised, by public index; set once at construction
    juce::Array<int> presetParametersToIgnore;
    std::unique_ptr<zarn::audio::BaseAudioProcessor> engine;

    juce::File factoryPresetFolder;
    juce::Array<PresetData> presets;
    juce::String currentPresetName;
    int resetProgramIndex = 0;
    int currentProgram = 0;
    int hostProgramCount = 0;  // fixed once set up: the wrappers read it only once
    std::function<juce::uint32()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };
    juce::File helpResourcesFolder;  // default: the plug-in's own resources

    /** Call once the subclass has filled `parameters`: creates the host-visible
        parameter objects (VST3 and AAX ids are the public index, LV2 ids the name). */
    void createHostParameters();

    /** Takes every public parameter's current value as its host default. The
        product's constructor calls it once, after loading its starting program;
        until then the host defaults are the engine's initial values. */
    void takeCurrentValuesAsHostDefaults();

private:
    class HostParameter;

    /** The rebuild worker's client. A member rather than a base class: the worker
        calls it through its own vtable pointer, which stays put until it leaves
        the worker, whereas the processor's is rewritten by a subclass's
        destructor while a pass may still be calling. */
    class PendingRebuilds final : public RebuildWorker::Client
    {
    public:
        explicit PendingRebuilds (BasePlugInProcessor& p) : processor (p) {}
        void completePendingRebuilds() override { processor.completePendingRebuilds(); }

    private:
        BasePlugInProcessor& processor;
    };

    void completePendingRebuilds();

    /** prepareToPlay's work: on success the blocks play (preparedInputs and
        preparedOutputs set); it may throw on the way (out of memory). */
    void prepareEngine (double sampleRate, int blockSize);
    void primeOutputDelay (int numChannels, int delaySamples, int blockSize);

    /** processBlock's engine pass over n <= preparedBlockSize samples of the buffer from start. */
    void processPortion (juce::AudioBuffer<float>& buffer, int start, int n, int numInputs, int numOutputs);
    bool isPublicIndex (int publicIndex) const noexcept { return publicIndex >= 0 && publicIndex < parameters.size(); }

    std::atomic<bool> effectuatePending { false };
    juce::SharedResourcePointer<RebuildWorker> rebuildWorker;
    PendingRebuilds pendingRebuilds { *this };

    // Audio-thread work storage, sized by prepareToPlay.
    int preparedInputs = -1;
    int preparedOutputs = -1;
    int preparedBlockSize = 0;
    zarn::audio::Signal32 inputSignal;
    zarn::audio::Signal32 delayedSignal;

    /** Delays the engine's output for an engine that reports an output delay; null otherwise. */
    std::unique_ptr<OutputDelayLine> outputQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasePlugInProcessor)
};
