#!/bin/sh
# Runs a command on a private virtual X display, for tests that open real
# windows and menus:  tools/run_with_virtual_display.sh <command> [arguments]
# The X server (Xvfb) picks a free display number itself (-displayfd), so runs
# in parallel never collide; it is stopped when the command ends, and the
# command's exit status is returned.
set -u

dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!

cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}

tries=0
until [ -s "$dir/display" ]; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "could not start a virtual display:" >&2
        cat "$dir/log" >&2
        cleanup
        exit 1
    fi
    sleep 0.05
    tries=$((tries + 1))
done

DISPLAY=":$(head -n 1 "$dir/display")" "$@"
status=$?
cleanup
exit "$status"
