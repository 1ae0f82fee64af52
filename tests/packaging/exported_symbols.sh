#!/usr/bin/env bash
# The plug-in bundles export their format entry points and nothing else: no
# FFTW function (defined or imported, so a host's own FFTW can never stand in
# for ours) and none of our own code.
#   exported_symbols.sh <VST3 .so> <LV2 .so>
set -euo pipefail

status=0
check() {
    local format=$1 module=$2 expected=$3
    local exported
    exported=$(nm -D --defined-only "$module" | awk '{ print $3 }' | grep -v -x -e _init -e _fini | LC_ALL=C sort | tr '\n' ' ')
    if [ "$exported" != "$expected" ]; then
        echo "FAIL: $format exports '$exported', expected '$expected'"
        status=1
    fi
    local private
    private=$(nm -DC "$module" | grep -e ' fftwf\?_' -e 'zarn::' | head -5 || true)
    if [ -n "$private" ]; then
        echo "FAIL: $format's dynamic symbol table names FFTW or our code:"
        echo "$private"
        status=1
    fi
    [ $status -ne 0 ] || echo "ok: $format exports $exported"
}

check VST3 "$1" "GetPluginFactory ModuleEntry ModuleExit "
check LV2 "$2" "lv2_descriptor lv2ui_descriptor "
exit $status
