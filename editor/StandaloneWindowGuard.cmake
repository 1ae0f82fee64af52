# The Standalone's own window in the user's language.
#
# JUCE 7.0.5's Standalone frame (juce_StandaloneFilterWindow.h) passes its menu
# and dialog texts through the framework's translation, which the plug-in loads
# (SolvarentSurround_<language>.loc), but not five texts it shows: the title bar's
# "Options" button, the bar "Audio input is muted to avoid feedback loop" with
# its "Settings..." button, and the audio settings dialog's "Feedback Loop:" and
# "Mute audio input"; and the audio settings' list of buffer sizes ("256
# samples (5.3 ms)", juce_AudioDeviceSelectorComponent.cpp) writes "samples"
# untranslated. In German they stayed English beside a German window. The
# guarded copies pass them through the translation too; the "Options" button
# takes its text once the plug-in (which loads the translation) exists, since
# the framework names it before it creates the plug-in.
#
# The Standalone target compiles a copy of its entry file, which includes copies
# of the application file and of the window header. The audio utilities module
# is compiled from a copy with the guarded settings panel wherever it is used:
# the plug-in's shared code (the plug-ins never show that panel) and any other
# program that uses the module compile the copy in place of the framework's
# unit, so the Standalone's link holds one definition of the panel, the
# translated one, whatever the order in which the linker meets its inputs
# (Packaging.TheStandaloneHoldsOnlyTheTranslatedSettingsPanel). All copies are
# made at configure time by GuardedSource.cmake, and configuring fails when the
# framework no longer holds the code replaced here.

include_guard (GLOBAL)

include ("${PROJECT_SOURCE_DIR}/processor/GuardedSource.cmake")

set (ZARN_STANDALONE_CLIENT_DIR "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set (ZARN_STANDALONE_GUARDED_DIR "${CMAKE_CURRENT_BINARY_DIR}/standalone-client")

# --- juce_StandaloneFilterWindow.h: the texts -----------------------------------
zarn_guard_replace (STANDALONE_WINDOW
    [=[#include "../utility/juce_CreatePluginFilter.h"]=]
    [=[#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>]=])

zarn_guard_replace (STANDALONE_WINDOW
    [=[constrainToConfiguration, autoOpenMidiDevices));]=]
    [=[constrainToConfiguration, autoOpenMidiDevices));

        optionsButton.setButtonText (TRANS ("Options"));]=])

zarn_guard_replace (STANDALONE_WINDOW
    [=[notification ("notification", "Audio input is muted to avoid feedback loop"),]=]
    [=[notification ("notification", TRANS ("Audio input is muted to avoid feedback loop")),]=])

zarn_guard_replace (STANDALONE_WINDOW
    [=[settingsButton ("Settings...")]=]
    [=[settingsButton (TRANS ("Settings..."))]=])

# The bar's button takes the width its text needs ("Einstellungen..." was
# squeezed into the framework's fixed 70 pixels).
zarn_guard_replace (STANDALONE_WINDOW
    [=[settingsButton.setBounds (r.removeFromRight (70));]=]
    [=[settingsButton.setBounds (r.removeFromRight (jmax (70, settingsButton.getBestWidthForHeight (r.getHeight()))));]=])

zarn_guard_replace (STANDALONE_WINDOW
    [=[shouldMuteLabel  ("Feedback Loop:", "Feedback Loop:"),]=]
    [=[shouldMuteLabel  ("Feedback Loop:", TRANS ("Feedback Loop:")),]=])

zarn_guard_replace (STANDALONE_WINDOW
    [=[shouldMuteButton ("Mute audio input")]=]
    [=[shouldMuteButton (TRANS ("Mute audio input"))]=])

zarn_write_guarded_copy (STANDALONE_WINDOW
    "${ZARN_STANDALONE_CLIENT_DIR}/Standalone/juce_StandaloneFilterWindow.h"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_StandaloneFilterWindow_Guarded.h")

# --- juce_StandaloneFilterApp.cpp: includes the guarded window ------------------
foreach (header CheckSettingMacros IncludeSystemHeaders IncludeModuleHeaders WindowsHooks)
    zarn_guard_replace (STANDALONE_APP
        "#include \"../utility/juce_${header}.h\""
        "#include <juce_audio_plugin_client/utility/juce_${header}.h>")
endforeach()

zarn_guard_replace (STANDALONE_APP
    [=[#include "juce_StandaloneFilterWindow.h"]=]
    [=[#include "juce_StandaloneFilterWindow_Guarded.h"]=])

zarn_write_guarded_copy (STANDALONE_APP
    "${ZARN_STANDALONE_CLIENT_DIR}/Standalone/juce_StandaloneFilterApp.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_StandaloneFilterApp_Guarded.cpp")

# --- juce_audio_plugin_client_Standalone.cpp: the entry, compiled instead ---------
zarn_guard_replace (STANDALONE_CLIENT
    [=[#include "Standalone/juce_StandaloneFilterApp.cpp"]=]
    [=[#include "juce_StandaloneFilterApp_Guarded.cpp"]=])

zarn_write_guarded_copy (STANDALONE_CLIENT
    "${ZARN_STANDALONE_CLIENT_DIR}/juce_audio_plugin_client_Standalone.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_audio_plugin_client_Standalone_Guarded.cpp")

zarn_compile_guarded_source (juce_audio_plugin_client_Standalone
    "${ZARN_STANDALONE_CLIENT_DIR}/juce_audio_plugin_client_Standalone.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_audio_plugin_client_Standalone_Guarded.cpp")

# --- juce_audio_utils: the buffer sizes' unit -------------------------------------
set (ZARN_AUDIO_UTILS_DIR "${JUCE_MODULES_DIR}/juce_audio_utils")

zarn_guard_replace (STANDALONE_DEVICE_SELECTOR
    [=[bufferSizeDropDown->addItem (String (bs) + " samples (" + String (bs * 1000.0 / currentRate, 1) + " ms)", bs);]=]
    [=[bufferSizeDropDown->addItem (String (bs) + " " + TRANS ("samples") + " (" + String (bs * 1000.0 / currentRate, 1) + " ms)", bs);]=])

zarn_write_guarded_copy (STANDALONE_DEVICE_SELECTOR
    "${ZARN_AUDIO_UTILS_DIR}/gui/juce_AudioDeviceSelectorComponent.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_AudioDeviceSelectorComponent_Guarded.cpp")

# The module's own files, found from the copy's folder by their module path.
zarn_guard_replace (STANDALONE_AUDIO_UTILS
    [=[#include "gui/juce_AudioDeviceSelectorComponent.cpp"]=]
    [=[#include "juce_AudioDeviceSelectorComponent_Guarded.cpp"]=])

foreach (file juce_audio_utils.h
              gui/juce_AudioThumbnail.cpp gui/juce_AudioThumbnailCache.cpp gui/juce_AudioVisualiserComponent.cpp
              gui/juce_KeyboardComponentBase.cpp gui/juce_MidiKeyboardComponent.cpp gui/juce_MPEKeyboardComponent.cpp
              gui/juce_AudioAppComponent.cpp players/juce_SoundPlayer.cpp players/juce_AudioProcessorPlayer.cpp
              audio_cd/juce_AudioCDReader.cpp native/juce_linux_AudioCDReader.cpp
              native/juce_linux_BluetoothMidiDevicePairingDialogue.cpp)
    zarn_guard_replace (STANDALONE_AUDIO_UTILS "#include \"${file}\"" "#include <juce_audio_utils/${file}>")
endforeach()

zarn_write_guarded_copy (STANDALONE_AUDIO_UTILS
    "${ZARN_AUDIO_UTILS_DIR}/juce_audio_utils.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_audio_utils_Guarded.cpp")

zarn_compile_guarded_source (juce_audio_utils
    "${ZARN_AUDIO_UTILS_DIR}/juce_audio_utils.cpp"
    "${ZARN_STANDALONE_GUARDED_DIR}/juce_audio_utils_Guarded.cpp")
