# Sourced by the Ardour tests: their command line, and a fresh user for
# ardour7-lua and ardour7-export, with the built bundles installed and the VST3
# scanned.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    echo "usage: source tools/ardour/fresh_user.sh (in the Ardour tests, not a command of its own)"
    echo "Gives ardour_session_test.sh and ardour_fresh_instance_test.sh their command line and a fresh"
    echo "Ardour user with the built bundles installed."
    case "${1-}" in -h|--help) exit 0 ;; *) exit 2 ;; esac
fi

# The command line of an Ardour test, "[build folder]": answers --help with the
# usage and the test's purpose, refuses anything else that is not a folder
# holding a build, and sets build and artefacts.
#   ardour_test_arguments <script> <purpose> "$@"
ardour_test_arguments() {
    local script=$1 purpose=$2
    shift 2
    local usage="usage: $script [build folder]    (default: build-dev, the one ./test.sh makes)"
    case "${1-}" in
        -h|--help) echo "$usage"; echo "$purpose"; exit 0 ;;
        -*) echo "$script: unknown option '$1'" >&2; echo "$usage" >&2; exit 2 ;;
    esac
    [ $# -le 1 ] || { echo "$script: one build folder at most, not '$*'" >&2; echo "$usage" >&2; exit 2; }
    build=${1:-$(dirname "${BASH_SOURCE[0]}")/../../build-dev}
    [ -d "$build/processor/SolvarentSurround_artefacts/Release" ] || { echo "$script: $build holds no built plug-ins (./test.sh builds them in build-dev)" >&2; exit 1; }
    build=$(cd "$build" && pwd)
    artefacts="$build/processor/SolvarentSurround_artefacts/Release"
}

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
