#include "BasePlugInProcessor.h"

namespace zarn
{
const char* const companyName = "Zarn Digital";
} // namespace zarn

namespace
{
// How often the message thread completes engine rebuilds left pending by
// parameter changes from other threads.
constexpr int pendingChangesIntervalMs = 50;
} // namespace

BasePlugInProcessor::BasePlugInProcessor (zarn::audio::BaseAudioProcessor* engine_, const juce::String& bundleName_,
                                          const juce::String& plugInName_, juce::uint32 plugInCode_,
                                          const juce::String& version_)
      // Stereo in and out, enabled: the first supported pair. (The framework's
      // default, both buses disabled, is no supported layout, and a wrapper
      // setting up its layout bus by bus would pass through unsupported ones.)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      plugInName (plugInName_),
      plugInCode (plugInCode_),
      bundleName (bundleName_),
      version (version_),
      engine (engine_)
{
    currentProgram = 0;
    resetProgramIndex = 0;
    lastStateRestoreTime = 0;

    // Room for the listeners an editor and a host bring, so that registering
    // rarely allocates while the lock is held.
    listeners.ensureStorageAllocated (8);

    propertiesFile.reset (createPropertiesFile());
    lastOutputDelay = 0;
    lastAdditionalLatency = 0;
    initializeLocalization();
    initializePresetHandling();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (pendingChangesIntervalMs);
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    stopTimer();
}

const juce::String BasePlugInProcessor::getName() const
{
    return juce::String (zarn::companyName) + " " + plugInName;
}

juce::String BasePlugInProcessor::getShortName() const
{
    return plugInName;
}

void BasePlugInProcessor::timerCallback()
{
    handlePendingParameterChanges();
}

void BasePlugInProcessor::handlePendingParameterChanges()
{
    if (effectuatePending.exchange (false))
        engine->effectuateParameterChanges();
}
