// The settings file, the translation and the help file (PlugInLocations says
// where each one lives on Linux).

#include "BasePlugInProcessor.h"
#include "PlugInLocations.h"
#include "PresetFile.h"

namespace
{
    /** The framework reads the settings file as soon as it is opened, with a parser that
        follows external entities and can loop forever on some malformed documents; a
        FIFO in its place would block. A damaged file is moved aside (the settings start
        from their defaults) rather than handed to the parser; something that is not a
        regular file is left alone and not used. */
    juce::File usableSettingsFile (const juce::File& file)
    {
        if (! file.exists() || PresetFile::isSafeXmlFile (file))
            return file;

        if (PresetFile::isRegularFile (file)
            && file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged")))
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
    options.millisecondsBeforeSaving = 3000;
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
    return PlugInLocations::getHelpFile (PlugInLocations::getResourcesFolder(), bundleName, plugInName, language)
               .getFullPathName();
}

void BasePlugInProcessor::showHelp()
{
    const juce::File file (getHelpFilePath (PlugInLocations::getLanguage (PlugInLocations::getDisplayLanguage())));

    if (! PlugInLocations::isOpenableHelpFile (file))
        return;

    // The desktop's handler, started with an argument list: no shell ever sees the path.
    // Asking whether the previous viewer still runs reaps it once it has exited.
    if (helpViewer != nullptr)
        helpViewer->isRunning();

    auto viewer = std::make_unique<juce::ChildProcess>();

    if (viewer->start (juce::StringArray { "xdg-open", file.getFullPathName() }, 0))
        helpViewer = std::move (viewer);
}
