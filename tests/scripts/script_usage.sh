#!/usr/bin/env bash
# The project's scripts answer --help with their usage and refuse what they do
# not know, before they install, configure or build anything:
#   script_usage.sh <source folder>
# Each case runs a script as a user would type it, with the tools that do work
# (cmake, ctest, apt-get, dpkg-query, sudo, gcc, ardour7-lua) replaced by stubs
# that record being called: a case fails when one was, when the exit status is
# not the expected one, when the usage line is missing, or when the script
# reports success or trips over an unset variable. (tools/sanitize.sh once took
# any word, --help included, built nothing and said "sanitizer runs passed".)
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for tool in cmake ctest apt-get dpkg-query sudo gcc ardour7-lua ardour7-export; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

# exit status | the usage line's start | command, from the source folder
cases=(
    "0|usage: tools/sanitize.sh|tools/sanitize.sh --help"
    "2|usage: tools/sanitize.sh|tools/sanitize.sh ASAN"
    "2|usage: tools/sanitize.sh|tools/sanitize.sh everything"
    "2|usage: tools/sanitize.sh|tools/sanitize.sh asan tsan"
    "0|usage: tools/setup.sh|tools/setup.sh --help"
    "2|usage: tools/setup.sh|tools/setup.sh --test"
    "0|usage: ./run.sh|./run.sh --help"
    "2|usage: ./run.sh|./run.sh demo"
    "0|usage: ./test.sh|./test.sh --help"
    "0|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --help"
    "2|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --rounds"
    "2|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --seconds"
    "2|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --rounds 2.5"
    "2|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --worst-seconds 0"
    "2|usage: bench/compare_lv2.sh|bench/compare_lv2.sh --block 64"
    "0|usage: tools/ardour/ardour_session_test.sh|tools/ardour/ardour_session_test.sh --help"
    "2|usage: tools/ardour/ardour_session_test.sh|tools/ardour/ardour_session_test.sh --build build-dev"
    "0|usage: tools/ardour/ardour_fresh_instance_test.sh|tools/ardour/ardour_fresh_instance_test.sh --help"
    "2|usage: tools/ardour/ardour_fresh_instance_test.sh|tools/ardour/ardour_fresh_instance_test.sh build-dev build"
    "0|usage: source tools/ardour/fresh_user.sh|bash tools/ardour/fresh_user.sh --help"
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r expected usage command <<< "$entry"
    rm -f "$work/called"
    status=0
    output=$(cd "$source_dir" && PATH="$work/bin:$PATH" $command 2>&1 < /dev/null) || status=$?

    problems=()
    [ "$status" = "$expected" ] || problems+=("exit status $status, not $expected")
    grep -q "^$usage" <<< "$output" || problems+=("no line starting \"$usage\"")
    ! grep -q -i -E "passed|unbound variable" <<< "$output" || problems+=("it says: $(grep -i -E -m 1 "passed|unbound variable" <<< "$output")")
    [ ! -e "$work/called" ] || problems+=("it ran $(head -n 1 "$work/called")")

    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $command"
    else
        echo "FAIL: $command: $(IFS=';'; echo "${problems[*]}")"
        failures=$((failures + 1))
    fi
done

echo "$((${#cases[@]} - failures)) of ${#cases[@]} cases as expected"
[ "$failures" -eq 0 ]
