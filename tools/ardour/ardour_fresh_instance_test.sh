#!/usr/bin/env bash
# A new instance of the built VST3 and LV2 in Ardour 7 (headless, ardour7-lua
# with the dummy backend): none of its controls shows as changed from its
# default, and a factory program chosen as soon as the instance is added, before
# its first cycle, holds ("Cathedral", 6.5 s) rather than being overwritten by
# the values Ardour hands a new plug-in with that cycle.
#
#   tools/ardour/ardour_fresh_instance_test.sh [build-folder]    (default: build-dev, the one ./test.sh makes)
#
# Needs Debian's ardour (tools/setup.sh --tests installs it); takes about 5 s.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/fresh_user.sh"
ardour_test_arguments "tools/ardour/$(basename "$0")" "Checks in Ardour 7 (headless) that a new instance of the built VST3 and LV2 shows no control changed and keeps a program chosen at once." "$@"

command -v ardour7-lua > /dev/null || { echo "ardour_fresh_instance_test: ardour7-lua is missing (tools/setup.sh --tests)"; exit 1; }

work="$(mktemp -d /tmp/ardour-fresh-instance-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT

fresh_user "$work" "$artefacts"

failures=0
for format in VST3 LV2; do
    export ZARN_SESSION_DIR="$work/$format" ZARN_SESSION_NAME="fresh" ZARN_PLUGIN_FORMAT="$format"
    if [ "$format" = VST3 ]; then
        export ZARN_PLUGIN_ID="ABCDEF019182FAEB5A41524E5A534F4C"
        cathedral=$(python3 -c "print((6.5 - 0.1) / 31.9)")   # the VST3's controls are normalised
    else
        export ZARN_PLUGIN_ID="https://zarn.digital/plugins/solvarent-surround"
        cathedral=6.5
    fi

    log="$work/$format.log"
    for attempt in 1 2; do
        rm -rf "$ZARN_SESSION_DIR"
        timeout 120 ardour7-lua "$here/fresh_instance.lua" > "$log" 2>&1 || true
        grep -q "^checked$" "$log" && break
        echo "(fresh_instance.lua did not finish; attempt $attempt of 2)"
    done
    grep -q "^checked$" "$log" || { echo "$format: ardour7-lua failed:"; tail -5 "$log"; exit 1; }

    changed=$(awk '$1 == "changed" && $2 == "controls" { print $3 }' "$log")
    grep "^changed " "$log" | grep -v "^changed controls" || true
    echo "$format: a new instance shows $changed controls changed from their defaults"
    [ "$changed" = 0 ] || { echo "$format: FAILED: a new instance should show none"; failures=$((failures + 1)); }

    reverb_time=$(awk '$1 == "program" && $2 == "ReverbTime" { print $3 }' "$log")
    echo "$format: ReverbTime after choosing Cathedral at once: $reverb_time (Cathedral: $cathedral)"
    python3 -c "import sys; sys.exit(0 if abs(float('${reverb_time:-nan}') - $cathedral) < 1e-4 else 1)" \
        || { echo "$format: FAILED: the program chosen before the first cycle did not hold"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] && echo "New instances start at their defaults and keep a program chosen at once." || exit 1
