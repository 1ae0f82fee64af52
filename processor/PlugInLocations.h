#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Where the plug-in finds its files on Linux.

    Bundle resources (factory presets, translations, the manual) sit in a
    "Contents/Resources" folder that the build copies into every package:

        VST3        Name.vst3/Contents/x86_64-linux/Name.so   ->  Name.vst3/Contents/Resources
        LV2         Name.lv2/Name.so                          ->  Name.lv2/Contents/Resources
        Standalone  <folder>/Name                             ->  <folder>/Contents/Resources

    The shared settings file and the user presets live in the user's
    configuration folder (juce::File::userApplicationDataDirectory: ~/.config,
    or the folder that ~/.config/user-dirs.dirs names), under the company name.

    Pure functions of their arguments, except getDisplayLanguage, which reads
    the environment's locale without touching the process locale. Any thread.
*/
struct PlugInLocations
{
    /** The bundle's resources folder for the plug-in's executable file. */
    static juce::File getResourcesFolder (const juce::File& executable);

    /** The resources folder of the running plug-in. */
    static juce::File getResourcesFolder();

    /** Name of the settings file without extension: bundle name and the version up
        to its first ".", blanks removed ("SolvarentSurround1"). */
    static juce::String getSettingsName (const juce::String& bundleName, const juce::String& version);

    /** The settings file: "<settings name>.prop" beside the executable when that file
        exists and its folder is writable (a portable installation); otherwise in
        <configFolder>/<company>/. */
    static juce::File getSettingsFile (const juce::File& executable, const juce::File& configFolder,
                                       const juce::String& companyName, const juce::String& settingsName);

    /** <configFolder>/<company>/<plug-in name>/Presets */
    static juce::File getUserPresetFolder (const juce::File& configFolder, const juce::String& companyName,
                                           const juce::String& plugInName);

    /** The display language of the environment's locale in the framework's form, such
        as "German-Germany" or "English-United States"; empty in the C locale. Unlike
        juce::SystemStats::getDisplayLanguage, it never changes the process locale,
        which the host owns. */
    static juce::String getDisplayLanguage();

    /** The language part of a display language: the text up to its first "-". Only
        letters are allowed (it becomes part of file names): anything else gives "". */
    static juce::String getLanguage (const juce::String& displayLanguage);

    /** <resources>/<bundle name without blanks>_<language>.loc */
    static juce::File getTranslationFile (const juce::File& resources, const juce::String& bundleName,
                                          const juce::String& language);

    /** The languages of the translation files in <resources> (the <language> of each
        getTranslationFile there), sorted. */
    static juce::StringArray getTranslationLanguages (const juce::File& resources, const juce::String& bundleName);

    /** The translation for a language, read from getTranslationFile (keys compared with
        regard to case); null when there is none, it is no regular file or too large. */
    static std::unique_ptr<juce::LocalisedStrings> loadTranslation (const juce::File& resources,
                                                                   const juce::String& bundleName,
                                                                   const juce::String& language);

    /** <resources>/<bundle name without blanks>_<language>/<plug-in name in lower case
        without blanks>.html when that file exists, else the same in the "_en" folder. */
    static juce::File getHelpFile (const juce::File& resources, const juce::String& bundleName,
                                   const juce::String& plugInName, const juce::String& language);

    /** Whether a help file may be handed to the desktop: an existing regular file
        with the extension ".html". */
    static bool isOpenableHelpFile (const juce::File& file);

    /** True for an existing regular file (symbolic links followed). */
    static bool isRegularFile (const juce::File& file);
};
