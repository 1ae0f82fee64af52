#!/usr/bin/env bash
# Runs a command with its own virtual X display, when Xvfb is installed:
#   with_display.sh <command> [arguments...]
# The server picks a free display number itself (-displayfd), so parallel runs
# never collide. Without Xvfb the command runs as it is.
set -euo pipefail

if ! command -v Xvfb > /dev/null; then
    exec "$@"
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$fifo" 2> /dev/null &
server=$!
trap 'kill $server 2> /dev/null; wait $server 2> /dev/null; rm -f "$fifo"' EXIT

read -r -t 20 number < "$fifo" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$number" "$@"
