# Sourced by the Ardour tests: a fresh user for ardour7-lua and ardour7-export,
# with the built bundles installed and the VST3 scanned.
#   fresh_user <work folder> <build artefacts folder>
# Ardour's configuration, caches and plug-in folders all go inside the work
# folder (HOME and the XDG folders, which GLib prefers, point there).
fresh_user() {
    local work="$1" artefacts="$2"
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
           XDG_DATA_HOME="$work/home/.local/share" LV2_PATH="$work/home/.lv2"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    cp -r "$artefacts/VST3/Solvarent Surround.vst3" "$HOME/.vst3/"
    cp -r "$artefacts/LV2/Solvarent Surround.lv2" "$HOME/.lv2/"

    # ardour7-lua never scans VST3 bundles: it trusts the scanner's cache only when
    # it is newer than the plug-in, in whole seconds.
    find "$HOME/.vst3" -exec touch -m -d 2000-01-01 {} +
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Solvarent Surround.vst3" > /dev/null 2>&1
}
