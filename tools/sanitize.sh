#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them:
#   asan  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer:
#         the dsp, reverb, processor and host tests (the bundles' load and
#         unload test in processes of its own), and the plug-in's windows in
#         the raw hosts on a virtual display (build-asan/)
#   tsan  ThreadSanitizer: the concurrency and real-time tests, and the
#         plug-in's windows in the raw hosts on a virtual display (build-tsan/)
# Usage: tools/sanitize.sh [asan|tsan|all]   (default all). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: tools/sanitize.sh [asan|tsan|all]"
    echo "Builds the tests with sanitizers and runs them; any finding fails (default: all)."
    echo "  asan  AddressSanitizer, LeakSanitizer and UBSan: dsp, reverb, processor and host tests,"
    echo "        plug-in windows (build-asan/)"
    echo "  tsan  ThreadSanitizer: the concurrency and real-time tests, plug-in windows (build-tsan/)"
    echo "JOBS sets the parallel compile jobs (default: every core)."
}
which=${1:-all}
case "$which" in
    asan|tsan|all) ;;
    -h|--help) usage; exit 0 ;;
    *) echo "tools/sanitize.sh: unknown run '$which'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "tools/sanitize.sh: one run at most, not '$*'" >&2; usage >&2; exit 2
fi

./tools/setup.sh --tests

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
JOBS=${JOBS:-$(nproc)}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitize/lsan-suppressions.txt:print_suppressions=0"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure()
{
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_SANITIZE="$2" \
          -DZARN_BUILD_BENCHMARKS=OFF -DZARN_LOG_JUCE_ASSERTIONS=ON
}

run()
{
    echo "== $*"
    "$@"
}

# Runs a test program that must run its tests: a skipped test fails the run.
run_unskipped()
{
    echo "== $*"
    local log
    log=$(mktemp)
    set +e
    "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$log"; then
        echo "a test was skipped: it must run here"
        status=1
    elif [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
        echo "no test ran"
        status=1
    fi
    rm -f "$log"
    return "$status"
}

if [ "$which" = asan ] || [ "$which" = all ]; then
    configure build-asan address,undefined
    cmake --build build-asan -j "$JOBS" --target dsp_tests reverb_tests processor_tests host_tests lv2_host_tests \
        allocation_tests
    run build-asan/dsp_tests
    run build-asan/reverb_tests
    run build-asan/processor/processor_tests
    # Each large allocation of a preparation failed in turn, in the engine and
    # through the built bundles: nothing freed twice, used after it was freed or
    # leaked on the way out.
    run build-asan/tests/allocation/allocation_tests
    # Full allocation stacks: the leak suppressions match frames below the
    # plug-in module, which the fast unwinder does not reach.
    ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 run build-asan/tools/host/host_tests \
        --gtest_filter='-*ModuleReload.*'
    # Loading and unloading a bundle over and over, each in a process of its
    # own: once another test has loaded the library, it stays loaded.
    for format in VST3 LV2; do
        ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 run_unskipped build-asan/tools/host/host_tests \
            --gtest_filter="*ModuleReload.*/$format"
    done
    # The plug-in's windows opened and closed with instances deleted in any
    # order, through the raw VST3 and LV2 hosts, on a virtual display.
    ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 run tools/run_with_virtual_display.sh \
        build-asan/tools/host/host_tests --gtest_filter='Vst3EditorWindow.*'
    ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
        LV2_PATH="$PWD/build-asan/processor/SolvarentSurround_artefacts/RelWithDebInfo/LV2:/usr/lib/lv2" \
        run tools/run_with_virtual_display.sh build-asan/tests/packaging/lv2_host_tests
fi

if [ "$which" = tsan ] || [ "$which" = all ]; then
    configure build-tsan thread
    cmake --build build-tsan -j "$JOBS" --target dsp_tests reverb_tests processor_tests host_tests lv2_host_tests
    concurrent='*Realtime*:*Thread*:*thread*:*oncurren*'
    run build-tsan/dsp_tests --gtest_filter="$concurrent"
    run build-tsan/reverb_tests --gtest_filter="$concurrent:-SharedSetUps.*"
    # The process exiting while another thread builds engines: the builder's
    # design threads may have finished and not yet been joined when it ends,
    # which ThreadSanitizer would report as leaked threads. What the test
    # checks is that the exit is clean.
    TSAN_OPTIONS=$TSAN_OPTIONS:report_thread_leaks=0 run build-tsan/reverb_tests --gtest_filter='SharedSetUps.*'
    run build-tsan/processor/processor_tests --gtest_filter="$concurrent:HostParameters.*:HostileHost.*"
    # The edit controller read on one thread while program changes tell it values on another.
    run build-tsan/tools/host/host_tests --gtest_filter='Vst3ProgramChange.*'
    # Windows opened and closed while instances go on several threads.
    run tools/run_with_virtual_display.sh build-tsan/tools/host/host_tests --gtest_filter='Vst3EditorWindow.*'
    LV2_PATH="$PWD/build-tsan/processor/SolvarentSurround_artefacts/RelWithDebInfo/LV2:/usr/lib/lv2" \
        run tools/run_with_virtual_display.sh build-tsan/tests/packaging/lv2_host_tests --gtest_filter='Lv2HostWindow.*'
fi

echo "sanitizer runs passed"
