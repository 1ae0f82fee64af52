// The settings file, the translation and the help file (PlugInLocations says
// where each one lives on Linux).

#include "BasePlugInProcessor.h"
#include "PlugInLocations.h"
#include "PresetFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace
{
    /** The editor keeps a handful of keys in the settings file, well under 1 kB. The
        framework's reader takes time quadratic in the number of keys (4 s for 30,000 of
        them in 1 MB): a file beyond this size is not ours and counts as damaged. */
    constexpr juce::int64 maxSettingsFileSize = 64 * 1024;

    /** Set-aside copies kept beside the settings file before further damaged files are
        left where they are (and not used). */
    constexpr int maxDamagedCopies = 100;

    /** Moves a damaged settings file to the first free name of "<name>.damaged",
        "<name>.damaged-2", ... beside it: an earlier copy is never replaced, also when
        several processes set files aside at once. */
    bool setAside (const juce::File& file)
    {
        for (int copy = 1; copy <= maxDamagedCopies; ++copy)
        {
            const auto target = file.getSiblingFile (file.getFileName() + ".damaged"
                                                     + (copy > 1 ? "-" + juce::String (copy) : juce::String()));
           #if defined(__linux__)
            if (::renameat2 (AT_FDCWD, file.getFullPathName().toRawUTF8(),
                             AT_FDCWD, target.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
                return true;

            if (errno == EEXIST)
                continue;

            if (errno != EINVAL)   // EINVAL: the file system cannot refuse to replace
                return false;
           #endif

            if (! target.exists())
                return file.moveFileTo (target);
        }

        return false;
    }

    /** The framework reads the settings file as soon as it is opened, with a parser that
        follows external entities, can loop forever on some malformed documents and
        recurses once per level of nesting; a FIFO in its place would block. A damaged
        file is moved aside (the settings start from their defaults) rather than handed
        to the parser; something that is not a regular file is left alone and not used. */
    juce::File usableSettingsFile (const juce::File& file)
    {
        if (! file.exists() || PresetFile::isSafeXmlFile (file, maxSettingsFileSize))
            return file;

        if (PresetFile::isRegularFile (file) && setAside (file))
            return file;

        return {};
    }
}

juce::PropertiesFile* BasePlugInProcessor::createPropertiesFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = PlugInLocations::getSettingsName (bundleName, version);
    options.filenameSuffix = "prop";
    options.folderName = zarn::companyName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    // Never saved on a timer: the editor saves when the user changes a setting and
    // when its window closes, and the file saves what is left when it goes. A
    // timer would fire on the message thread while a host deletes the instance on
    // another, and stopping it there does not wait for a callback in flight.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    const auto file = PlugInLocations::getSettingsFile (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile),
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
        zarn::companyName, options.applicationName);

    file.getParentDirectory().createDirectory();   // saving fails quietly if this does
    return new juce::PropertiesFile (usableSettingsFile (file), options);
}

void BasePlugInProcessor::initializeLocalization()
{
    auto translation = PlugInLocations::loadTranslation (PlugInLocations::getResourcesFolder(), bundleName,
                                                         PlugInLocations::getDisplayLanguage());

    // The framework owns the mappings from here on; they are shared by every instance in the process.
    if (translation != nullptr)
        juce::LocalisedStrings::setCurrentMappings (translation.release());
}

juce::String BasePlugInProcessor::getHelpFilePath (const juce::String& language) const
{
    const auto resources = helpResourcesFolder != juce::File() ? helpResourcesFolder : PlugInLocations::getResourcesFolder();
    return PlugInLocations::getHelpFile (resources, bundleName, plugInName, language).getFullPathName();
}

juce::File BasePlugInProcessor::getHelpFile() const
{
    return juce::File (getHelpFilePath (PlugInLocations::getLanguage (PlugInLocations::getDisplayLanguage())));
}

std::unique_ptr<DocumentOpener> BasePlugInProcessor::showHelp (DocumentOpener::Callback onOutcome)
{
    const auto file = getHelpFile();

    if (! PlugInLocations::isOpenableHelpFile (file))
        return nullptr;

    return std::make_unique<DocumentOpener> (file.getFullPathName(), std::move (onOutcome));
}

void BasePlugInProcessor::setHelpResourcesFolder (const juce::File& resources)
{
    helpResourcesFolder = resources;
}
