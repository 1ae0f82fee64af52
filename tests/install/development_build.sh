#!/usr/bin/env bash
# What `cmake --install` ships never reports framework assertions:
#   development_build.sh <build folder> <ZARN_LOG_JUCE_ASSERTIONS: ON or OFF> <module>...
# The modules are the built plug-ins (VST3, LV2, Standalone). A development
# build (ZARN_LOG_JUCE_ASSERTIONS=ON, as ./test.sh configures it) holds the code
# that writes "JUCE Assertion failure" to the console, and installing it is
# refused with nothing written; a shipping build holds none of that code and
# installs. ./run.sh and ./test.sh each configure the option explicitly, so
# the value cached by whichever ran last in a folder does not decide what ships.
set -euo pipefail

build=$(realpath "$1")
logging=$2
shift 2
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() { echo "FAIL: $*"; status=1; }

holdsAssertionLogging() { grep -qa "JUCE Assertion failure" "$1"; }

for module in "$@"; do
    if [ "$logging" = ON ]; then
        holdsAssertionLogging "$module" || fail "the development build's $(basename "$module") does not report assertions"
    else
        holdsAssertionLogging "$module" && fail "the shipping build's $(basename "$module") reports assertions"
    fi
done

if [ "$logging" = ON ]; then
    if env -u ZARN_INSTALL_DEVELOPMENT_BUILD DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/log" 2>&1; then
        fail "a development build was installed"
    fi
    grep -q "ZARN_LOG_JUCE_ASSERTIONS" "$work/log" || fail "the refusal does not say why: $(tail -3 "$work/log")"
    [ -z "$(find "$work/root" -type f 2> /dev/null)" ] || fail "the refused install wrote $(find "$work/root" -type f | head -3)"
else
    DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/log" 2>&1 \
        || { cat "$work/log"; fail "the shipping build was not installed"; }
    while IFS= read -r -d '' installed; do
        holdsAssertionLogging "$installed" && fail "installed $installed reports assertions"
    done < <(find "$work/root" -type f -name '*.so' -print0)
fi

# Each script keeps its build in a folder of its own, so that running one after
# the other rebuilds only what changed instead of reconfiguring the other's build.
default_folder() { sed -n 's/^BUILD_DIR=${BUILD_DIR:-\(.*\)}$/\1/p' "$here/$1"; }
run_folder=$(default_folder run.sh)
test_folder=$(default_folder test.sh)
[ -n "$run_folder" ] && [ -n "$test_folder" ] && [ "$run_folder" != "$test_folder" ] \
    || fail "run.sh (${run_folder:-no default}) and test.sh (${test_folder:-no default}) do not each build in a folder of their own"

# Each script says which build it makes, on its configure line.
grep -q -- '^cmake -S .*-DZARN_LOG_JUCE_ASSERTIONS=OFF' "$here/run.sh" || fail "run.sh does not configure a shipping build"
grep -q -- '^cmake -S .*-DZARN_LOG_JUCE_ASSERTIONS=ON' "$here/test.sh" || fail "test.sh does not configure a development build"

[ $status -ne 0 ] || echo "ok: a $( [ "$logging" = ON ] && echo development || echo shipping ) build"
exit $status
