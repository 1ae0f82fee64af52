#include "BasePlugInProcessor.h"

namespace zarn
{
const char* const companyName = "Zarn Digital";
} // namespace zarn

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

    rebuildWorker->add (pendingRebuilds);
}

BasePlugInProcessor::~BasePlugInProcessor()
{
    // First of all: once this returns no rebuild runs on the engine, whichever
    // thread the host deletes the instance on.
    rebuildWorker->remove (pendingRebuilds);
}

const juce::String BasePlugInProcessor::getName() const
{
    return juce::String (zarn::companyName) + " " + plugInName;
}

juce::String BasePlugInProcessor::getShortName() const
{
    return plugInName;
}

void BasePlugInProcessor::completePendingRebuilds()
{
    try
    {
        handlePendingParameterChanges();
    }
    catch (const std::exception&)
    {
        // A rebuild that fails (out of memory) keeps the engine's previous
        // filters, and the engine keeps the change pending for its next rebuild.
    }
}

void BasePlugInProcessor::handlePendingParameterChanges()
{
    if (effectuatePending.exchange (false))
        engine->effectuateParameterChanges();
}
