/*
 * Builds every file location from the executable path, the user's configuration folder, a bundle
 * name and a language, so most functions only join path pieces. Translations and help pages are
 * named from the bundle name without blanks plus a language, and getLanguage reduces that language
 * to ASCII letters before it becomes part of a file name. Only getDisplayLanguage reads the
 * environment, through a locale object of its own. Every existence test goes through
 * PresetFile::isRegularFile, which uses stat and so follows symbolic links.
 */
#include "PlugInLocations.h"

#include "PresetFile.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace
{
    // Removes spaces only, not tabs: "Solvarent Surround" becomes "SolvarentSurround".
    juce::String withoutBlanks (const juce::String& text)
    {
        return text.removeCharacters (" ");
    }

    // A range test that does not depend on the locale, so letters with accents or from other
    // scripts are refused.
    bool isAsciiLetter (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
}

juce::File PlugInLocations::getResourcesFolder (const juce::File& executable)
{
    // For VST3 ".../Name.vst3/Contents/x86_64-linux/Name.so" the parent's parent is "Contents";
    // for LV2 ".../Name.lv2/Name.so" it is the folder that holds the bundle.
    const auto folder = executable.getParentDirectory();
    const auto contents = folder.getParentDirectory();

    // VST3: the executable sits in an architecture folder inside Contents.
    if (contents.getFileName() == "Contents")
        return contents.getChildFile ("Resources");

    // LV2 bundle folder or the Standalone's folder.
    return folder.getChildFile ("Contents").getChildFile ("Resources");
}

juce::File PlugInLocations::getResourcesFolder()
{
    return getResourcesFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::String PlugInLocations::getSettingsName (const juce::String& bundleName, const juce::String& version)
{
    // "Solvarent Surround" with "1.4.2" gives "SolvarentSurround1"; a version without a "." is
    // used whole.
    return withoutBlanks (bundleName + version.upToFirstOccurrenceOf (".", false, false));
}

juce::File PlugInLocations::getSettingsFile (const juce::File& executable, const juce::File& configFolder,
                                             const juce::String& companyName, const juce::String& settingsName)
{
    const auto fileName = settingsName + ".prop";
    const auto executableFolder = executable.getParentDirectory();
    const auto portable = executableFolder.getChildFile (fileName);

    // The file must exist and its folder must be writable, so that a portable installation can
    // also save its settings there.
    if (isRegularFile (portable)
        && ::access (executableFolder.getFullPathName().toRawUTF8(), W_OK) == 0)
        return portable;

    return configFolder.getChildFile (companyName).getChildFile (fileName);
}

juce::File PlugInLocations::getUserPresetFolder (const juce::File& configFolder, const juce::String& companyName,
                                                 const juce::String& plugInName)
{
    return configFolder.getChildFile (companyName).getChildFile (plugInName).getChildFile ("Presets");
}

juce::String PlugInLocations::getDisplayLanguage()
{
    // A private locale object built from the environment (LC_ALL, LC_IDENTIFICATION, LANG):
    // thread-safe, and the process-wide locale stays as the host set it.
    const auto locale = ::newlocale (LC_ALL_MASK, "", (locale_t) nullptr);

    // The environment names no usable locale; there is nothing to free.
    if (locale == (locale_t) nullptr)
        return {};

    // Both texts point into the locale's own data, so they are copied into Strings before
    // freelocale releases it.
    auto result = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_LANGUAGE, locale));
    const auto region = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_TERRITORY, locale));

    // A locale without a territory gives the language alone, such as "German".
    if (region.isNotEmpty())
        result << "-" << region;

    ::freelocale (locale);
    return result;
}

juce::String PlugInLocations::getLanguage (const juce::String& displayLanguage)
{
    const auto language = displayLanguage.upToFirstOccurrenceOf ("-", false, false);

    // A "." or "/" makes the result empty, so a language can never lead out of the resources
    // folder; an empty language stays empty.
    for (auto c : language)
        if (! isAsciiLetter (c))
            return {};

    return language;
}

juce::File PlugInLocations::getTranslationFile (const juce::File& resources, const juce::String& bundleName,
                                                const juce::String& language)
{
    return resources.getChildFile (withoutBlanks (bundleName) + "_" + language + ".loc");
}

juce::StringArray PlugInLocations::getTranslationLanguages (const juce::File& resources, const juce::String& bundleName)
{
    const auto prefix = withoutBlanks (bundleName) + "_";
    juce::StringArray languages;

    // Only direct children are searched; "SolvarentSurround_German.loc" yields "German".
    for (const auto& file : resources.findChildFiles (juce::File::findFiles, false, prefix + "*.loc"))
        languages.add (file.getFileNameWithoutExtension().fromFirstOccurrenceOf (prefix, false, false));

    languages.sort (true);
    return languages;
}

std::unique_ptr<juce::LocalisedStrings> PlugInLocations::loadTranslation (const juce::File& resources,
                                                                         const juce::String& bundleName,
                                                                         const juce::String& language)
{
    // Checked against the file's size before anything is read.
    constexpr juce::int64 maxTranslationFileSize = 1 << 20;   // a translation is a few kilobytes

    // "German-Germany" becomes "German"; a display language and a bare language both work.
    const auto safeLanguage = getLanguage (language);

    if (safeLanguage.isEmpty())
        return {};

    const auto file = getTranslationFile (resources, bundleName, safeLanguage);

    if (! isRegularFile (file) || file.getSize() > maxTranslationFileSize)
        return {};

    return std::make_unique<juce::LocalisedStrings> (file.loadFileAsString(), false);
}

juce::File PlugInLocations::getHelpFile (const juce::File& resources, const juce::String& bundleName,
                                         const juce::String& plugInName, const juce::String& language)
{
    const auto fileName = withoutBlanks (plugInName.toLowerCase()) + ".html";
    const auto prefix = withoutBlanks (bundleName) + "_";
    const auto safeLanguage = getLanguage (language);

    if (safeLanguage.isNotEmpty())
    {
        // Such as <resources>/SolvarentSurround_German/<name>.html.
        const auto localised = resources.getChildFile (prefix + safeLanguage).getChildFile (fileName);

        if (isRegularFile (localised))
            return localised;
    }

    // Returned even when it does not exist; isOpenableHelpFile tells whether it can be opened.
    return resources.getChildFile (prefix + "en").getChildFile (fileName);
}

bool PlugInLocations::isOpenableHelpFile (const juce::File& file)
{
    return isRegularFile (file) && file.getFileExtension() == ".html";
}

bool PlugInLocations::isRegularFile (const juce::File& file)
{
    return PresetFile::isRegularFile (file);
}
