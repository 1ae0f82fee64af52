#!/bin/sh
# Runs a command on a private virtual X display, for tests that open real
# windows and menus:  tools/run_with_virtual_display.sh <command> [arguments]
# The display number is the first free one from 200 on: the X server (Xvfb)
# claims its number itself and refuses a taken one, so runs in parallel never
# share a display, and numbers that desktops and other tools use (0, 99) stay
# alone. The server is stopped when the command ends, and the command's exit
# status is returned.
set -u

dir=$(mktemp -d)
server=""

cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}

number=200
while [ -z "$server" ]; do
    if [ "$number" -ge 400 ]; then
        echo "could not start a virtual display:" >&2
        cat "$dir/log" >&2
        cleanup
        exit 1
    fi

    # The server writes its number to fd 3 once it accepts clients, or exits at
    # once when the number is taken.
    : >"$dir/ready"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/ready" 2>"$dir/log" &
    candidate=$!
    tries=0

    while [ ! -s "$dir/ready" ] && kill -0 "$candidate" 2>/dev/null && [ "$tries" -lt 200 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done

    if [ -s "$dir/ready" ]; then
        server=$candidate
    else
        kill "$candidate" 2>/dev/null
        wait "$candidate" 2>/dev/null
        number=$((number + 1))
    fi
done

DISPLAY=":$number" "$@"
status=$?
cleanup
exit "$status"
