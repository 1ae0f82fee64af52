#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   tools/setup.sh           what building the plug-ins, the offline host and the
#                            demo needs (./run.sh)
#   tools/setup.sh --tests   that, and what the tests, benchmarks and
#                            measurement scripts use (./test.sh)
# Quick when everything is already there; needs root (or sudo) otherwise.
set -euo pipefail

usage() {
    echo "usage: tools/setup.sh [--tests]"
    echo "Installs the Debian packages that building the plug-ins needs; with --tests also those"
    echo "that the tests, benchmarks and measurement scripts use."
}

# Building the plug-ins (VST3, LV2, Standalone with JACK), the offline host and
# the demo. JUCE's package brings the X11, ALSA, freetype, FLAC and Vorbis
# development packages.
build_packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source libfftw3-dev libjack-jackd2-dev
)

# Only the tests, the benchmarks and the measurement and developer scripts:
# test frameworks, fonts for the windows drawn headless, virtual displays, the
# hosts and peers the plug-in is tried against, sanitizer and fuzzing tool
# chains.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev python3
    fontconfig-config fonts-dejavu-core
    clang libclang-rt-14-dev
    xvfb xauth libxtst-dev
    jackd2
    libzita-convolver-dev dragonfly-reverb-lv2 liblilv-dev lilv-utils lv2-dev sordi
    ardour audacity
    sox
)

packages=("${build_packages[@]}")
case "${1-}" in
    "") ;;
    --tests) packages+=("${test_packages[@]}") ;;
    -h|--help) usage; exit 0 ;;
    *) echo "tools/setup.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "tools/setup.sh: one option at most, not '$*'" >&2; usage >&2; exit 2
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# Another package installation (apt, dpkg, unattended-upgrades, a software
# centre) holds the package system's locks while it runs: wait for it, at most
# ZARN_PACKAGE_LOCK_WAIT seconds, rather than fail at once.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
lock_wait=${ZARN_PACKAGE_LOCK_WAIT:-600}
case "$lock_wait" in ''|*[!0-9]*) echo "tools/setup.sh: ZARN_PACKAGE_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2; exit 1 ;; esac
deadline=$((SECONDS + lock_wait))

# Prints "<lock file> <process id>" for the first package lock that another
# process holds, and fails when none is held. dpkg and apt lock with fcntl
# record locks, which /proc/locks lists as POSIX (or OFDLCK, without a process)
# by device and inode; an flock(1) on the same file does not stop them.
held_package_lock() {
    local lock dev ino key pid
    for lock in "${package_locks[@]}"; do
        [ -e "$lock" ] || continue
        read -r dev ino < <(stat -L -c '%d %i' "$lock")
        key=$(printf '%02x:%02x:%d' $(( (dev >> 8) & 0xfff )) $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) "$ino")
        pid=$(awk -v key="$key" '($2 == "POSIX" || $2 == "OFDLCK") && $6 == key { print $5; exit }' /proc/locks 2> /dev/null)
        if [ -n "$pid" ]; then
            echo "$lock $pid"
            return 0
        fi
    done
    return 1
}

describe_process() {
    local pid=$1 name
    if [ "$pid" -gt 0 ] 2> /dev/null && name=$(cat "/proc/$pid/comm" 2> /dev/null); then
        echo "process $pid ($name)"
    else
        echo "another process"
    fi
}

wait_for_package_locks() {
    local lock pid announced="" next_note=0
    while read -r lock pid < <(held_package_lock); do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "tools/setup.sh: gave up after waiting ${lock_wait} s: $(describe_process "$pid") still holds $lock." >&2
            echo "Let that installation finish (or end it), then run this again; ZARN_PACKAGE_LOCK_WAIT sets the wait in seconds." >&2
            exit 1
        fi
        if [ -z "$announced" ]; then
            echo "tools/setup.sh: waiting for another package installation to finish: $(describe_process "$pid") holds" \
                 "$lock. Then ${missing[*]} will be installed (waiting at most ${lock_wait} s)." >&2
            announced=1
            next_note=$((SECONDS + 30))
        elif [ "$SECONDS" -ge "$next_note" ]; then
            echo "tools/setup.sh: still waiting: $(describe_process "$pid") holds $lock ($((deadline - SECONDS)) s left)" >&2
            next_note=$((SECONDS + 30))
        fi
        sleep 1
    done
    [ -z "$announced" ] || echo "tools/setup.sh: the package lock is free" >&2
}

# Runs apt-get once the locks are free; should another installation take a
# lock first (apt-get install then waits for it, apt-get update gives up at
# once), it waits again and retries, within the same deadline.
apt_get() {
    local errors status
    errors=$(mktemp)
    while true; do
        wait_for_package_locks
        status=0
        # (env: sudo would drop the variable)
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) \
            "$@" 2> "$errors" || status=$?
        # apt names the lock it could not get by its path, in any language.
        if [ "$status" -ne 0 ] && grep -q -F "${package_locks[@]/#/-e}" "$errors" && [ "$SECONDS" -lt "$deadline" ]; then
            continue
        fi
        cat "$errors" >&2
        rm -f "$errors"
        return "$status"
    done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
