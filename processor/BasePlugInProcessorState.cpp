// Host state, undo/redo and A/B: everything that moves the binary settings
// record (SettingsRecord) in and out of the processor.
//
// Loading a record is all-or-nothing: the bytes are parsed and every id is
// checked against the engine before the first value is written, so a corrupt,
// truncated or foreign record answers false and changes nothing.

#include "BasePlugInProcessor.h"
#include "SettingsRecord.h"

namespace
{
    // Far above any record this product writes (about 250 bytes); bounds what a
    // stream of unknown origin can make us read.
    constexpr size_t maxRecordSize = 1 << 20;
}

//==============================================================================
juce::MemoryBlock BasePlugInProcessor::createSettingsRecord()
{
    SettingsRecord record;
    record.plugInCode = plugInCode;
    record.versionCode = getVersionCode();
    record.entries.reserve ((size_t) parameters.size());

    for (const auto* description : parameters)
        record.entries.push_back ({ description->internalId, engine->getParameterValue (description->internalId) });

    record.hasPresetName = true;
    record.presetName = currentPresetName.toStdString();

    const auto bytes = record.toBytes();
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

bool BasePlugInProcessor::loadSettingsRecord (const void* data, size_t size, bool tellHost)
{
    SettingsRecord record;

    if (size > maxRecordSize
        || SettingsRecord::read (data, size, plugInCode, record) != SettingsRecord::ReadError::none)
        return false;

    // Every id must be one the engine has before anything is written.
    for (const auto& entry : record.entries)
    {
        try
        {
            float min = 0.0f, max = 0.0f;
            engine->getParameterRange (entry.id, min, max);
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    for (const auto& entry : record.entries)
    {
        try
        {
            engine->setParameterValue (entry.id, entry.value, false);
        }
        catch (const std::exception&)
        {
            jassertfalse;   // the id was checked above
        }
    }

    engine->effectuateParameterChanges();

    // The program follows the restored preset, so that the next and previous
    // program step from the settings now in place. A name that is no program
    // (an exported or renamed preset) leaves the program number alone.
    if (record.hasPresetName)
    {
        currentPresetName = juce::String::fromUTF8 (record.presetName.data(), (int) record.presetName.size());

        if (const int program = findProgram (currentPresetName); program >= 0)
            currentProgram = program;
    }

    notifyListeners (-1);

    if (tellHost)
        sendAllValuesToHost();

    return true;
}

void BasePlugInProcessor::sendAllValuesToHost()
{
    for (int i = 0; i < parameters.size(); ++i)
        sendValueToHost (i, parameters[i]->getNormalizedParameterValue());
}

//==============================================================================
void BasePlugInProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getCurrentProgramStateInformation (destData);
}

void BasePlugInProcessor::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    destData = createSettingsRecord();
}

void BasePlugInProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    setCurrentProgramStateInformation (data, sizeInBytes);
}

void BasePlugInProcessor::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    // The host restored these values itself: it is not told them back. A
    // refusal changes nothing and is kept for wasLastStateApplied.
    lastStateApplied = sizeInBytes > 0 && loadSettingsRecord (data, (size_t) sizeInBytes, false);
    lastStateRestoreTime = millisecondCounter();
}

void BasePlugInProcessor::getParameterSettings (juce::OutputStream& out)
{
    out << createSettingsRecord();
}

bool BasePlugInProcessor::setParameterSettings (juce::InputStream& in)
{
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxRecordSize + 1);
    return loadSettingsRecord (bytes.getData(), bytes.getSize(), false);
}

int BasePlugInProcessor::getVersionCode() const
{
    return SettingsRecord::makeVersionCode (version.toStdString());
}

//==============================================================================
void BasePlugInProcessor::addUndoState()
{
    undoStates.add (createSettingsRecord());
    redoStates.clearQuick();
}

void BasePlugInProcessor::addUndoState (const juce::MemoryBlock& earlierSettings)
{
    undoStates.add (earlierSettings);
    redoStates.clearQuick();
}

void BasePlugInProcessor::undo()
{
    if (undoStates.isEmpty())
        return;

    redoStates.add (createSettingsRecord());
    const auto previous = undoStates.removeAndReturn (undoStates.size() - 1);
    loadSettingsRecord (previous.getData(), previous.getSize(), true);
}

void BasePlugInProcessor::redo()
{
    if (redoStates.isEmpty())
        return;

    undoStates.add (createSettingsRecord());
    const auto next = redoStates.removeAndReturn (redoStates.size() - 1);
    loadSettingsRecord (next.getData(), next.getSize(), true);
}

void BasePlugInProcessor::copyToAlternate()
{
    alternateSettings = createSettingsRecord();
}

void BasePlugInProcessor::switchToAlternateSettings()
{
    auto kept = createSettingsRecord();
    loadSettingsRecord (alternateSettings.getData(), alternateSettings.getSize(), true);
    alternateSettings = std::move (kept);
}
