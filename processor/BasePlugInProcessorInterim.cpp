// Stand-ins for programs, host state, snapshots and the processor's files until
// their full versions exist: no programs, a state of plain parameter values.

#include "BasePlugInProcessor.h"

// Programs come from the presets list, with the chosen index kept as given. Host state is a stream
// of one float per public parameter, in public order, written from the engine's current values.
// Restoring it requires the exact length, skips non-finite values, applies all changes together
// and then notifies every listener once. Preset files, undo, alternate settings, localisation and
// help do nothing or answer false, null or empty.
int BasePlugInProcessor::getNumPrograms() { return presets.size(); }
int BasePlugInProcessor::getCurrentProgram() { return currentProgram; }
void BasePlugInProcessor::setCurrentProgram (int index) { currentProgram = index; }
const juce::String BasePlugInProcessor::getProgramName (int index) { return presets[index].name; }

void BasePlugInProcessor::changeProgramName (int index, const juce::String& newName)
{
    // An index outside the presets list leaves every name unchanged.
    if (index >= 0 && index < presets.size())
        presets.getReference (index).name = newName;
}

bool BasePlugInProcessor::importFromPresetFile (const juce::File&) { return false; }
bool BasePlugInProcessor::exportToPresetFile (const juce::File&) { return false; }
void BasePlugInProcessor::setPresetParametersToIgnore (const juce::Array<int>& ids) { presetParametersToIgnore = ids; }
juce::String BasePlugInProcessor::getCurrentPresetName() const { return currentPresetName; }
void BasePlugInProcessor::setCurrentPresetName (const juce::String& name) { currentPresetName = name; }
void BasePlugInProcessor::updatePresetTree() { presetTree = juce::ValueTree ("Root"); }

void BasePlugInProcessor::getStateInformation (juce::MemoryBlock& destData) { getCurrentProgramStateInformation (destData); }

void BasePlugInProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    // Emptied first, so the block ends up holding only the floats written below.
    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    getParameterSettings (out);
}

void BasePlugInProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is read as an empty stream, which the length check then rejects unless there
    // are no parameters.
    juce::MemoryInputStream in (data, (size_t) juce::jmax (0, sizeInBytes), false);
    setParameterSettings (in);
    // Recorded even when the data was rejected.
    lastStateRestoreTime = juce::Time::getMillisecondCounter();
}

void BasePlugInProcessor::getParameterSettings (juce::OutputStream& out)
{
    // Four bytes per parameter, in the same order that setParameterSettings reads them back.
    for (auto* p : parameters)
        out.writeFloat (engine->getParameterValue (p->internalId));
}

bool BasePlugInProcessor::setParameterSettings (juce::InputStream& in)
{
    // With 5 parameters exactly 20 bytes are accepted; 19 or 24 bytes leave every value unchanged.
    if (in.getTotalLength() != (juce::int64) parameters.size() * 4)
        return false;

    for (auto* p : parameters)
    {
        const float value = in.readFloat();

        // A NaN or infinite value is skipped, so that parameter keeps its present value.
        if (std::isfinite (value))
            engine->setParameterValue (p->internalId, value, false);
    }

    // Each value above was set without being effectuated; this applies them all in one step.
    engine->effectuateParameterChanges();
    // -1 is not a public index and stands for the whole set in one notice.
    notifyListeners (-1);
    return true;
}

int BasePlugInProcessor::getVersionCode() const { return 0; }
void BasePlugInProcessor::addUndoState() {}
void BasePlugInProcessor::undo() {}
void BasePlugInProcessor::redo() {}
void BasePlugInProcessor::copyToAlternate() {}
void BasePlugInProcessor::switchToAlternateSettings() {}

juce::PropertiesFile* BasePlugInProcessor::createPropertiesFile() { return nullptr; }
void BasePlugInProcessor::initializeLocalization() {}
void BasePlugInProcessor::initializePresetHandling() { presetTree = juce::ValueTree ("Root"); }
void BasePlugInProcessor::loadPresetDirectory (juce::ValueTree&, const juce::File&, int&) {}
void BasePlugInProcessor::addPresetFilesToFolderNode (const juce::File&, juce::ValueTree&, int&) {}
juce::String BasePlugInProcessor::getHelpFilePath (const juce::String&) const { return {}; }
void BasePlugInProcessor::showHelp() {}
