// Presets and programs: the factory and user preset folders, the preset tree
// that the editor's menu shows, the program list that the host sees, and
// preset import and export (PresetFile does the file format).
//
// Program numbers are stable: folders and files are listed sorted by name
// without regard to case, and a rescan keeps the number of every file it has
// seen before and appends new files at the end. The number of programs the
// host sees is fixed when the instance is set up (the VST3 and LV2 wrappers
// read it once); presets that appear later are reachable through the tree.
//
// Only files that read as presets become programs: one that cannot be read
// (empty, not XML, a DOCTYPE, nested too deeply, no parameter settings ...)
// would be listed for the host and in the editor's menu, and choosing it would
// change nothing. It takes no number, so the readable presets number as if it
// were not there, and the factory presets, which come first, never depend on
// the user's files. The tree keeps it as an "UnreadablePreset" node with the
// reason, for the window to show. A file that becomes readable later is found
// by the next rescan like a new file; a program whose file breaks after it got
// its number keeps the number, like a file that has gone, and leaves the tree.

#include "BasePlugInProcessor.h"
#include "PlugInLocations.h"
#include "PresetFile.h"

#include "dsp/DspCore.h"

namespace
{
    // What PresetFile::check keeps for the process is freed as the library
    // goes, like the engine's shared set-ups: only while no instance is alive
    // or being built (each holds a DspCore::SharedUse).
    struct ForgetCheckedFilesAtModuleEnd
    {
        ~ForgetCheckedFilesAtModuleEnd() { zarn::audio::DspCore::releaseIfUnused (&PresetFile::forgetCheckedFiles); }
    } forgetCheckedFilesAtModuleEnd;

    const juce::Identifier rootType ("Root");
    const juce::Identifier folderType ("PresetFolder");
    const juce::Identifier presetType ("Preset");
    const juce::Identifier unreadablePresetType ("UnreadablePreset");
    const juce::Identifier nameProperty ("Name");
    const juce::Identifier indexProperty ("Index");
    const juce::Identifier reasonProperty ("Reason");

    // The guard against hosts that send a program change right after restoring
    // state, which would overwrite the restored settings.
    constexpr juce::uint32 programChangeGuardMs = 200;

    bool isHidden (const juce::File& file)
    {
        return file.getFileName().startsWithChar ('.');
    }

    void sortByName (juce::Array<juce::File>& files)
    {
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto order = a.getFileName().compareIgnoreCase (b.getFileName());
            return order != 0 ? order < 0 : a.getFileName().compare (b.getFileName()) < 0;
        });
    }

    juce::Array<juce::File> listSubFolders (const juce::File& folder)
    {
        juce::Array<juce::File> result;

        for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false, "*"))
            if (! isHidden (f))
                result.add (f);

        sortByName (result);
        return result;
    }

    juce::Array<juce::File> listPresetFiles (const juce::File& folder)
    {
        juce::Array<juce::File> result;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (! isHidden (f) && f.getFileExtension().equalsIgnoreCase (".xml") && PresetFile::isRegularFile (f))
                result.add (f);

        sortByName (result);
        return result;
    }
}

//==============================================================================
void BasePlugInProcessor::initializePresetHandling()
{
    const auto configFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    setPresetFolders (PlugInLocations::getResourcesFolder().getChildFile ("Presets"),
                      PlugInLocations::getUserPresetFolder (configFolder, zarn::companyName, plugInName));
}

void BasePlugInProcessor::setPresetFolders (const juce::File& factoryFolder, const juce::File& userFolder)
{
    factoryPresetFolder = factoryFolder;
    userPresetFolder = userFolder;
    userPresetFolder.createDirectory();   // a failure only means no user presets

    presets.clearQuick();
    resetProgramIndex = 0;
    presetTree = juce::ValueTree (rootType);
    updatePresetTree();

    hostProgramCount = presets.size();
    currentProgram = resetProgramIndex;

    if (juce::isPositiveAndBelow (resetProgramIndex, presets.size()))
        currentPresetName = presets.getReference (resetProgramIndex).name;
}

void BasePlugInProcessor::setMillisecondCounter (std::function<juce::uint32()> counter)
{
    millisecondCounter = counter ? std::move (counter) : [] { return juce::Time::getMillisecondCounter(); };
}

void BasePlugInProcessor::updatePresetTree()
{
    presetTree.removeAllChildren (nullptr);

    juce::ValueTree factoryNode (folderType);
    factoryNode.setProperty (nameProperty, "Factory presets", nullptr);
    juce::ValueTree userNode (folderType);
    userNode.setProperty (nameProperty, "User presets", nullptr);
    presetTree.addChild (factoryNode, 0, nullptr);
    presetTree.addChild (userNode, 1, nullptr);

    // Names come back from the files; a file that has gone keeps its number.
    int counter = 0;
    loadPresetDirectory (factoryNode, factoryPresetFolder, counter);
    loadPresetDirectory (userNode, userPresetFolder, counter);
}

void BasePlugInProcessor::loadPresetDirectory (juce::ValueTree& node, const juce::File& folder, int& counter)
{
    if (! folder.isDirectory())
        return;

    const auto subFolders = listSubFolders (folder);

    // The folder's own presets come first in the menu's order of files, after the
    // sub-folders in the tree.
    addPresetFilesToFolderNode (folder, node, counter);

    for (int k = 0; k < subFolders.size(); ++k)
    {
        juce::ValueTree subNode (folderType);
        addPresetFilesToFolderNode (subFolders.getReference (k), subNode, counter);
        subNode.setProperty (nameProperty, subFolders.getReference (k).getFileNameWithoutExtension(), nullptr);
        node.addChild (subNode, k, nullptr);
    }
}

void BasePlugInProcessor::addPresetFilesToFolderNode (const juce::File& folder, juce::ValueTree& node, int& counter)
{
    for (const auto& file : listPresetFiles (folder))
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto path = file.getFullPathName();

        if (const auto status = PresetFile::check (file); status != PresetFile::Status::ok)
        {
            juce::ValueTree unreadableNode (unreadablePresetType);
            unreadableNode.setProperty (nameProperty, name, nullptr);
            unreadableNode.setProperty (reasonProperty, PresetFile::describe (status), nullptr);
            node.appendChild (unreadableNode, nullptr);
            continue;
        }

        int index = -1;

        for (int i = 0; i < presets.size() && index < 0; ++i)
            if (presets.getReference (i).path == path)
                index = i;

        if (index < 0)
        {
            index = presets.size();
            presets.add ({ name, path });
        }
        else
        {
            presets.getReference (index).name = name;
        }

        if (name.equalsIgnoreCase ("Reset"))
            resetProgramIndex = index;

        juce::ValueTree presetNode (presetType);
        presetNode.setProperty (nameProperty, name, nullptr);
        presetNode.setProperty (indexProperty, index, nullptr);
        node.appendChild (presetNode, nullptr);
        ++counter;
    }
}

int BasePlugInProcessor::findProgram (const juce::String& name) const
{
    for (int i = 0; i < presets.size(); ++i)
        if (presets.getReference (i).name == name)
            return i;

    return -1;
}

//==============================================================================
int BasePlugInProcessor::getNumPrograms()
{
    return hostProgramCount;
}

int BasePlugInProcessor::getCurrentProgram()
{
    return currentProgram;
}

void BasePlugInProcessor::setCurrentProgram (int index)
{
    lastProgramChangeTaken = millisecondCounter() - lastStateRestoreTime >= programChangeGuardMs
                             && juce::isPositiveAndBelow (index, presets.size());

    if (! lastProgramChangeTaken)
        return;

    currentProgram = index;
    importFromPresetFile (juce::File (presets.getReference (index).path));
    notifyListeners (-1);
}

const juce::String BasePlugInProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, presets.size()) ? presets.getReference (index).name : juce::String();
}

void BasePlugInProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (juce::isPositiveAndBelow (index, presets.size()))
        presets.getReference (index).name = newName;
}

//==============================================================================
bool BasePlugInProcessor::importFromPresetFile (const juce::File& file)
{
    return tryImportFromPresetFile (file) == PresetFile::Status::ok;
}

PresetFile::Status BasePlugInProcessor::tryImportFromPresetFile (const juce::File& file)
{
    std::vector<PresetFile::Entry> entries;

    if (const auto status = PresetFile::read (file, entries); status != PresetFile::Status::ok)
        return status;

    // Every parameter the preset may set starts from its default, so that a preset
    // that names only some parameters gives the same sound whatever came before.
    for (const auto* description : parameters)
        if (! presetParametersToIgnore.contains (description->internalId))
            engine->setParameterValue (description->internalId, description->defaultValue, false);

    for (const auto& entry : entries)
    {
        if (presetParametersToIgnore.contains (entry.id))
            continue;

        try
        {
            engine->setParameterValue (entry.id, entry.value, false);
        }
        catch (const std::exception&)
        {
            // An id this engine does not have: skipped, the rest still loads.
        }
    }

    // The rebuilds a preset asks for run here only on the message thread (or
    // in an offline render); a host's own thread (a VST3 host sets the
    // program parameter on its UI thread) leaves them to the rebuild worker,
    // as it does for any parameter, instead of waiting for them.
    if (isNonRealtime() || juce::MessageManager::existsAndIsCurrentThread())
        engine->effectuateParameterChanges();
    else
        markParameterChangesPending();

    currentPresetName = file.getFileNameWithoutExtension();
    notifyListeners (-1);
    sendAllValuesToHost();
    return PresetFile::Status::ok;
}

bool BasePlugInProcessor::exportToPresetFile (const juce::File& file)
{
    std::vector<PresetFile::Parameter> values;
    values.reserve ((size_t) parameters.size());

    for (const auto* description : parameters)
        values.push_back ({ description->internalId, description->unit,
                            engine->getParameterValue (description->internalId), description->name });

    if (! PresetFile::write (file, values))
        return false;

    currentPresetName = file.getFileNameWithoutExtension();
    return true;
}

void BasePlugInProcessor::setPresetParametersToIgnore (const juce::Array<int>& internalIds)
{
    presetParametersToIgnore = internalIds;
}

juce::String BasePlugInProcessor::getCurrentPresetName() const
{
    return currentPresetName;
}

void BasePlugInProcessor::setCurrentPresetName (const juce::String& name)
{
    currentPresetName = name;
}
