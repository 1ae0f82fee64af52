#!/usr/bin/env bash
# Saves and reopens an Ardour 7 session with the built VST3 and LV2 and checks
# that the reopened plug-in sounds and reads as saved: a factory program
# ("Cathedral", 6.5 s) chosen, then ReverbTime set to 4.5 s and ERType to 3.
# With the LV2 it also saves and reopens a surround session set up as the
# README says (a 6-channel master; panners bypassed; a mono track's strict I/O
# off): a 6-channel track with the 5.1 plug-in, the same program and edits and
# a click in its centre channel, and a mono track with the Mono -> 5.1 plug-in.
# Before saving and after reopening, Ardour must run each as one instance with
# all its outputs in use, each click must come out of the master's C output
# alone, and the reverb must reach the master's five full-range outputs and not
# its LFE (tools/ardour/surround_master.py).
# Headless: ardour7-lua with the dummy backend builds and saves the sessions,
# reopens them (reading the parameters as a mixer strip does) and saves the
# stereo one again; ardour7-export renders it, and the decay time of its click
# response is measured.
#
#   tools/ardour/ardour_session_test.sh [build-folder]    (default: build-dev, the one ./test.sh makes)
#
# Needs Debian's ardour (tools/setup.sh --tests installs it); takes about 30 s. Exits 0
# when both formats restore; prints what it measured. The decay times measured
# from the click response differ from the ReverbTime setting: the saved session
# measures 4.3 s, a reopened session that plays the pure program 6.4 s.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/fresh_user.sh"
ardour_test_arguments "tools/ardour/$(basename "$0")" "Saves and reopens Ardour 7 sessions (headless) with the built VST3 and LV2 and checks that they read and sound as saved." "$@"
vst3_id="ABCDEF019182FAEB5A41524E5A534F4C"
lv2_uri="https://zarn.digital/plugins/solvarent-surround"

for tool in ardour7-lua ardour7-export python3; do
    command -v "$tool" > /dev/null || { echo "ardour_session_test: $tool is missing (tools/setup.sh --tests)"; exit 1; }
done

work="$(mktemp -d /tmp/ardour-session-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT

export ZARN_ARDOUR_TOOLS="$here"
fresh_user "$work" "$artefacts"
cp "$here/zarn_test_click.lua" "$here/zarn_test_meter.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

# Ardour 7.3's exporter crashes now and then (here about one export in twenty),
# after or while writing its file; a file it leaves behind on a crash may be
# whole in length and still wrong in content. An export counts only when the
# exporter ends normally with the whole session range written.
export_session() {
    local folder="$1" snapshot="$2" out="$3" status
    for attempt in 1 2 3 4; do
        rm -f "$out"
        status=0
        timeout 90 ardour7-export -b float -o "$out" "$folder" "$snapshot" > "$work/export.log" 2>&1 || status=$?
        if [ "$status" -eq 0 ] && [ -s "$out" ] \
           && python3 "$here/decay_time.py" --length "$out" | awk '{ exit !($1 >= 7.99) }'; then
            return 0
        fi
        echo "(ardour7-export failed with exit status $status; attempt $attempt of 4)"
    done
    echo "ardour7-export failed four times:"; tail -5 "$work/export.log"
    return 1
}

# One ardour7-lua script, tried twice: it counts when it prints its last line.
# A script takes seconds; one that has not ended after 90 s hangs and is tried
# again, as is an export (both are limited so that a retry fits in the test's time).
# Folders to start afresh each time may follow.
run_lua() {
    local script="$1" done_line="$2" log="$3"
    shift 3
    for attempt in 1 2; do
        rm -rf "$@"
        timeout 90 ardour7-lua "$here/$script" > "$log" 2>&1 || true
        grep -q "^$done_line\$" "$log" && return 0
        echo "($script did not finish; attempt $attempt of 2)"
    done
    return 1
}

failures=0
for format in VST3 LV2; do
    session="$work/$format"
    surround="$work/$format-surround"
    export ZARN_SESSION_DIR="$session" ZARN_SESSION_NAME="roundtrip" ZARN_PLUGIN_FORMAT="$format"
    export ZARN_PLUGIN_ID="$([ "$format" = VST3 ] && echo "$vst3_id" || echo "$lv2_uri")"
    if [ "$format" = LV2 ]; then export ZARN_SURROUND_SESSION_DIR="$surround"; else unset ZARN_SURROUND_SESSION_DIR; fi

    run_lua save_session.lua saved "$work/save.log" "$session" "$surround" || { echo "$format: saving failed:"; tail -5 "$work/save.log"; exit 1; }
    run_lua reopen_session.lua reopened "$work/reopen.log" || { echo "$format: reopening failed:"; tail -5 "$work/reopen.log"; exit 1; }

    # The surround session (LV2), as saved and as reopened.
    if [ "$format" = LV2 ]; then
        for stage in save reopen; do
            python3 "$here/surround_master.py" "$work/$stage.log" "$stage" || failures=$((failures + $?))
        done
        read_surround() { awk -v name="$1" '$1 == "surround" && $2 == "value" && $3 == name { print $4 }' "$work/reopen.log"; }
        surround_preset="$(awk '$1 == "surround" && $2 == "preset" { $1 = $2 = ""; print substr ($0, 3) }' "$work/reopen.log")"
        echo "LV2 5.1: read back program \"$surround_preset\", ReverbTime $(read_surround ReverbTime) s, ERType $(read_surround ERType)"
        [ "$surround_preset" = "Cathedral" ] \
            || { echo "LV2: FAILED: the 5.1 plug-in's program is not shown after reopening"; failures=$((failures + 1)); }
        python3 -c "import sys; sys.exit(0 if abs($(read_surround ReverbTime) - 4.5) < 0.01 and abs($(read_surround ERType) - 3) < 0.01 else 1)" \
            || { echo "LV2: FAILED: the 5.1 plug-in's values read back are not the saved ones"; failures=$((failures + 1)); }
    fi

    # The session range that the export renders: 8 s (Ardour's superclock runs at 282240000 per second).
    python3 - "$session/reopened.ardour" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace("<Locations/>", '<Locations>\n    <Location id="990001" name="session" start="a0" end="a%d" '
                    'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>' % (8 * 282240000))
open(path, "w").write(text)
PY
    export_session "$session" reopened "$work/$format.wav"
    decay="$(python3 "$here/decay_time.py" "$work/$format.wav")"

    # The values read back, in plain units: the VST3's are normalised.
    read_value() { awk -v name="$1" '$1 == "value" && $2 == name { print $3 }' "$work/reopen.log"; }
    if [ "$format" = VST3 ]; then
        reverb_time="$(python3 -c "print(0.1 + 31.9 * $(read_value ReverbTime))")"
        er_type="$(python3 -c "print(10 * $(read_value ERType))")"
    else
        reverb_time="$(read_value ReverbTime)"
        er_type="$(read_value ERType)"
    fi
    echo "$format: read back ReverbTime $(printf '%.2f' "$reverb_time") s, ERType $(printf '%.1f' "$er_type")"
    python3 -c "import sys; sys.exit(0 if abs($reverb_time - 4.5) < 0.01 and abs($er_type - 3) < 0.01 else 1)" \
        || { echo "$format: FAILED: the values read back are not the saved ones"; failures=$((failures + 1)); }

    # What the offline host measures for Cathedral with these two edits; pure
    # Cathedral measures 6.4 s, the default program with the edits 4.0 s.
    expected=4.3
    echo "$format: rendered decay time $decay s (as saved: $expected s)"
    python3 -c "import sys; sys.exit(0 if abs($decay - $expected) < 0.15 else 1)" \
        || { echo "$format: FAILED: the reopened session does not sound as saved"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] && echo "Both formats restore the saved session." || exit 1
