# The offline host's LV2 hosting, guarded so that the bundle given by path is
# the one loaded.
#
# JUCE 7.0.5's LV2PluginFormat loads every bundle in ~/.lv2, /usr/lib/lv2 and
# /usr/local/lib/lv2 when it is created, and then finds plug-ins only by URI.
# lilv keeps the first plug-in it meets under a URI and ignores later ones
# ("Duplicate plugin ... (ignored)"), so once the plug-in is installed, a
# bundle given by path (the build's, in every test) is silently replaced by
# the installed copy, and a damaged installed copy crashes the host although
# the bundle asked for is whole.
#
# The guarded copy creates an empty lilv world, and answers a bundle folder
# given by its full path to findAllTypesForFile with the plug-ins of that
# bundle alone, loading nothing else. PluginHost::findLv2Bundle resolves an
# LV2 URI to its bundle (LV2_PATH, else the standard folders, as LV2 hosts do),
# which is then loaded the same way. One format object serves one bundle (PluginHost keeps
# one per bundle folder), so two copies of a plug-in never meet in one world.
#
# The format is compiled inside juce_audio_processors.cpp, so the host library
# compiles a copy of that file which includes the guarded format instead of the
# original; the original is left out of this folder's targets only. Configuring
# fails when the framework no longer holds the code replaced here.

include_guard (GLOBAL)
include ("${PROJECT_SOURCE_DIR}/processor/GuardedSource.cmake")

set (ZARN_HOSTING_MODULE_DIR "${JUCE_MODULES_DIR}/juce_audio_processors")
set (ZARN_HOSTING_MODULE_SOURCE "${ZARN_HOSTING_MODULE_DIR}/juce_audio_processors.cpp")
set (ZARN_LV2_HOSTING_SOURCE "${ZARN_HOSTING_MODULE_DIR}/format_types/juce_LV2PluginFormat.cpp")
set (ZARN_HOSTING_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/lv2-hosting")

# The world starts empty: nothing is loaded until a bundle is asked for.
zarn_guard_replace (LV2_HOSTING
    [=[loadAllPluginsFromPaths (getDefaultLocationsToSearch());]=]
    [=[// A bundle is loaded when findAllTypesForFile names it (see tools/host/Lv2HostingGuard.cmake).]=])

# A bundle folder's full path answers that bundle's plug-ins, and loads nothing else.
zarn_guard_replace (LV2_HOSTING
    [=[    void findAllTypesForFile (OwnedArray<PluginDescription>& result,
                              const String& identifier)
    {
]=]
    [=[    void findAllTypesForFile (OwnedArray<PluginDescription>& result,
                              const String& identifier)
    {
        if (File::isAbsolutePath (identifier) && File (identifier).isDirectory())
        {
            const auto bundleUri = world->newFileUri (nullptr, File::addTrailingSeparator (identifier).toRawUTF8());
            world->loadBundle (bundleUri);

            for (const auto* plugin : world->getAllPlugins())
                if (lilv_node_equals (lilv_plugin_get_bundle_uri (plugin), bundleUri.get()))
                    result.add (std::make_unique<PluginDescription> (getDescription (plugin)));

            return;
        }

]=])

# A plug-in's name is UTF-8 ("... Stereo → 5.1"); the framework reads it as
# ASCII, and prints it garbled.
zarn_guard_replace (LV2_HOSTING
    [=[        result.name                 = wrapped.getName().getTyped();
        result.descriptiveName      = wrapped.getName().getTyped();]=]
    [=[        result.name                 = String::fromUTF8 (wrapped.getName().getTyped());
        result.descriptiveName      = String::fromUTF8 (wrapped.getName().getTyped());]=])

# An enumeration's value is read from its label or its number: the framework
# takes only the exact label, and reads anything else ("3" for the third
# model, "hall 2") as the parameter's default without a word.
zarn_guard_replace (LV2_HOSTING
    [=[                                      [&] (const StoredScalePoint& stored) { return stored.label == text; });
        return it != info.scalePoints.end() ? range.convertTo0to1 (it->value) : normalisedDefault;]=]
    [=[                                      [&] (const StoredScalePoint& stored) { return stored.label.equalsIgnoreCase (text.trim()); });

        if (it != info.scalePoints.end())
            return range.convertTo0to1 (it->value);

        const auto number = text.trim();
        return number.isNotEmpty() && number.containsOnly ("+-.0123456789eE") ? range.convertTo0to1 (number.getFloatValue())
                                                                               : normalisedDefault;]=])

zarn_write_guarded_copy (LV2_HOSTING "${ZARN_LV2_HOSTING_SOURCE}"
                         "${ZARN_HOSTING_GUARDED_DIR}/juce_LV2PluginFormat_Guarded.cpp")

zarn_guard_replace (HOSTING_MODULE
    [=[#include "format_types/juce_LV2PluginFormat.cpp"]=]
    [=[#include "juce_LV2PluginFormat_Guarded.cpp"]=])

zarn_write_guarded_copy (HOSTING_MODULE "${ZARN_HOSTING_MODULE_SOURCE}"
                         "${ZARN_HOSTING_GUARDED_DIR}/juce_audio_processors_Guarded.cpp")

# Makes `target` (created in this folder) compile the guarded module file in
# place of the framework's. Source properties belong to the folder that
# creates the targets: the plug-in's own targets elsewhere keep the original.
function (zarn_use_guarded_lv2_hosting target)
    set_source_files_properties ("${ZARN_HOSTING_MODULE_SOURCE}" PROPERTIES HEADER_FILE_ONLY ON)
    set (guarded "${ZARN_HOSTING_GUARDED_DIR}/juce_audio_processors_Guarded.cpp")
    target_sources (${target} PRIVATE "${guarded}")
    # The copies include the framework's files by paths relative to the originals.
    set_source_files_properties ("${guarded}" PROPERTIES
        INCLUDE_DIRECTORIES "${ZARN_HOSTING_MODULE_DIR};${ZARN_HOSTING_MODULE_DIR}/format_types")
endfunction()
