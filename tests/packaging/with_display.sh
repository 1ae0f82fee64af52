#!/usr/bin/env bash
# Runs a command with its own virtual X display, when Xvfb is installed:
#   with_display.sh <command> [arguments...]
# The display number is taken from a high range: the framework connects a GUI
# program without DISPLAY to ":0", so a server there would capture (and, when it
# goes, break) the other tests' plug-ins. Xvfb's lock file makes a number that
# another run holds fail at once; the next one is tried. Without Xvfb the
# command runs as it is.
set -euo pipefail

if ! command -v Xvfb > /dev/null; then
    exec "$@"
fi

server=
trap '[ -z "$server" ] || { kill $server 2> /dev/null; wait $server 2> /dev/null; }' EXIT

for attempt in $(seq 1 20); do
    number=$((200 + RANDOM % 700))
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
    server=$!

    for wait in $(seq 1 50); do
        [ -S "/tmp/.X11-unix/X$number" ] && break
        kill -0 $server 2> /dev/null || break
        sleep 0.1
    done

    if kill -0 $server 2> /dev/null && [ -S "/tmp/.X11-unix/X$number" ]; then
        DISPLAY=":$number" "$@"
        exit $?
    fi

    wait $server 2> /dev/null || true
    server=
done

echo "Xvfb did not start"
exit 1
