#!/usr/bin/env bash
# The Standalone finds JACK and runs on it:
#   standalone_jack.sh <Standalone executable> <jack_click_probe> <run_with_virtual_display.sh>
# A private JACK server (jackd's dummy driver, 48 kHz, 256 frames, no real-time
# scheduling) under a name of its own; the Standalone on a virtual display, as
# a new user whose settings choose JACK's "system" device with the input not
# muted. Its ports must appear in jack_lsp connected to the system ports, and
# a click played into its inputs through JACK must come back with the reverb
# tail of its starting program (jack_click_probe). Every wait has a deadline.
set -euo pipefail

standalone=$1
probe=$2
virtual_display=$3
client="Zarn Digital Solvarent Surround"   # the Standalone's JACK client: the plug-in's name

work=$(mktemp -d /tmp/standalone-jack-XXXXXX)
jackd_pid=""
display_pid=""

cleanup() {
    # Only the processes started here, by their ids: the Standalone (the virtual
    # display's child, which then stops its server) and the JACK server.
    if [ -n "$display_pid" ]; then
        for child in $(pgrep -P "$display_pid" || true); do
            [ "$(cat "/proc/$child/comm" 2>/dev/null)" = Xvfb ] || kill "$child" 2>/dev/null || true
        done
        wait "$display_pid" 2>/dev/null || true
    fi
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null || true
        wait "$jackd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- jackd:"; tail -20 "$work/jackd.log" 2>/dev/null || true
    echo "--- Standalone:"; tail -20 "$work/standalone.log" 2>/dev/null || true
    exit 1
}

# Polls a command every 0.1 s until it succeeds, for at most $1 seconds.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" > /dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

export JACK_DEFAULT_SERVER="zarn-standalone-test-$$-$RANDOM"
export JACK_NO_START_SERVER=1          # no client may start a server of its own
export JACK_NO_AUDIO_RESERVATION=1

jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_for 20 jack_lsp || fail "the JACK server $JACK_DEFAULT_SERVER did not start"

# A new user whose Standalone settings choose JACK, with the input not muted.
export HOME="$work/home"
mkdir -p "$HOME/.config"
cat > "$HOME/.config/$client.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

"$virtual_display" "$standalone" > "$work/standalone.log" 2>&1 &
display_pid=$!

has_port() { jack_lsp | grep -qxF "$client:$1"; }
wait_for 60 has_port out_2 || fail "the Standalone's ports did not appear in jack_lsp"

jack_lsp -c > "$work/ports.txt"
echo "JACK ports and connections:"
cat "$work/ports.txt"
for port in in_1 in_2 out_1 out_2; do
    grep -qxF "$client:$port" "$work/ports.txt" || fail "no port $client:$port"
done
grep -A1 -xF "$client:out_1" "$work/ports.txt" | grep -qxF "   system:playback_1" \
    || fail "the Standalone's output is not connected to the device it chose"

"$probe" "$client" || fail "the Standalone does not process on JACK"
echo "The Standalone runs on JACK."
