// The build step that writes the LV2 bundle's Turtle files: the framework's
// helper program, which loads the freshly built plug-in and asks it for its
// manifest, run with a home folder inside the build tree.
//
// Creating the plug-in there runs its constructor, which makes the user preset
// folder and may touch the settings file, and the editor that it creates to
// describe its window reads and writes the settings file too. In the builder's
// real home folder that would be a write outside the build tree, and the user's
// own presets there would leak into the bundle's preset list.

#include <cstdlib>

namespace
{
const bool homeInsideBuildTree = []
{
    setenv ("HOME", ZARN_LV2_HELPER_HOME, 1);
    setenv ("XDG_CONFIG_HOME", ZARN_LV2_HELPER_HOME "/.config", 1);
    setenv ("XDG_CACHE_HOME", ZARN_LV2_HELPER_HOME "/.cache", 1);
    setenv ("XDG_DATA_HOME", ZARN_LV2_HELPER_HOME "/.local/share", 1);
    return true;
}();
} // namespace

#include <juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp>
