#!/usr/bin/env bash
# CPU cost, idling, worst block and memory of the plug-in, side by side with
# Dragonfly Hall (Debian's dragonfly-reverb-lv2) in the same LV2 harness.
#
#   bench/compare_lv2.sh [--rounds N] [--seconds S] [--worst-seconds W]
#
# Builds the LV2 plug-in, the in-process timing program (bench/plugin) and the
# LV2 timing harness (bench/lv2/lv2bench.c), then runs, in one go:
#  - both LV2 plug-ins on stereo 48 kHz white noise at blocks 64 and 512,
#    alternating them round by round; medians over the rounds and our ratio;
#  - the 8-in/8-out layout, as the bundle's 8-in/8-out LV2 plug-in in the same
#    harness (the bundle holds one plug-in per channel layout) and in-process,
#    against the same run's stereo Dragonfly Hall median;
#  - the cost after 10 s of silence against the cost on noise (LV2 harness,
#    and in-process after noise stops), and the cost while the tail decays;
#  - the worst block at block 64 over a real-time run while "ERType" and an
#    equaliser band move once a second, and over one while nothing moves (the
#    machine's own noise), with the page faults of the audio thread;
#  - the resident memory of one stereo and one 8x8 instance at 48 and 96 kHz.
# Dragonfly Hall runs with decay=2.0, ours at the program an instance starts
# with ("Default hall": reverb time 2.2 s, room size 55 %), in the LV2 harness
# and in-process alike.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bench/compare_lv2.sh [--rounds N] [--seconds S] [--worst-seconds W]"
    echo "Times the LV2 plug-in side by side with Dragonfly Hall (Debian's dragonfly-reverb-lv2): CPU per"
    echo "block length and layout, idling, the worst block and the memory of one instance; prints the ratios."
    echo "  --rounds N           rounds per measurement, a whole number (default 5)"
    echo "  --seconds S          seconds of audio per run (default 10)"
    echo "  --worst-seconds W    seconds of each real-time worst-block run (default 60)"
    echo "Builds in BUILD_DIR (default build, the shipping build) with JOBS parallel jobs (default 4)."
}
fail_usage() { echo "bench/compare_lv2.sh: $*" >&2; usage >&2; exit 2; }

ROUNDS=5
SECONDS_PER_RUN=10
WORST_SECONDS=60
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help) usage; exit 0 ;;
        --rounds|--seconds|--worst-seconds) [ $# -ge 2 ] || fail_usage "$1 needs a value" ;;&
        --rounds) ROUNDS=$2; shift 2 ;;
        --seconds) SECONDS_PER_RUN=$2; shift 2 ;;
        --worst-seconds) WORST_SECONDS=$2; shift 2 ;;
        *) fail_usage "unknown option '$1'" ;;
    esac
done
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || fail_usage "--rounds takes a whole number above 0, not '$ROUNDS'"
for value in "$SECONDS_PER_RUN" "$WORST_SECONDS"; do
    [[ $value =~ ^[0-9]*\.?[0-9]+$ && ! $value =~ ^[0.]+$ ]] || fail_usage "seconds are a number above 0, not '$value'"
done

# Dragonfly Hall, the LV2 harness's lilv and the benchmark library.
./tools/setup.sh --tests

BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$PWD"
PEER_URI=https://github.com/michaelwillis/dragonfly-reverb

# ---------------------------------------------------------------------------
echo "== building" >&2
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target SolvarentSurround_LV2 plugin_timing >/dev/null
HARNESS="$BUILD_DIR/bench/lv2bench"
mkdir -p "$(dirname "$HARNESS")"
gcc -O2 -o "$HARNESS" bench/lv2/lv2bench.c $(pkg-config --cflags --libs lilv-0) -lm
TIMING="$BUILD_DIR/bench/plugin/plugin_timing"

BUNDLE=$(find "$BUILD_DIR" -path '*SolvarentSurround_artefacts*' -name '*.lv2' -type d | head -n 1)
[ -n "$BUNDLE" ] || { echo "no LV2 bundle found under $BUILD_DIR" >&2; exit 1; }
# The stereo plug-in's URI has no layout suffix; the 8-in/8-out one adds ":8in-8out".
OUR_URI=$(grep -B 1 'a lv2:Plugin' "$BUNDLE/manifest.ttl" | grep -o '<[^>]*>' | tr -d '<>' | grep -v -E ':[0-9]+in-[0-9]+out$' | head -n 1)
OUR_URI_8X8="$OUR_URI:8in-8out"
grep -q -F "<$OUR_URI_8X8>" "$BUNDLE/manifest.ttl" || { echo "no 8-in/8-out plug-in ($OUR_URI_8X8) in $BUNDLE" >&2; exit 1; }
export LV2_PATH="$(dirname "$BUNDLE"):/usr/lib/lv2"
echo "== ours: $OUR_URI (and $OUR_URI_8X8) in $BUNDLE; peer: $PEER_URI" >&2

# CPU seconds of one LV2 run (field 5 of the harness's RESULT line).
lv2cpu () { "$HARNESS" "$@" 2>/dev/null | awk '/^RESULT/ { print $6 }'; }
median () { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio () { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict () { awk -v v="$1" -v limit="$2" 'BEGIN { if (v <= limit) printf "meets (<= %s)", limit; else printf "MISSED by %.0f%% (goal <= %s)", 100 * (v / limit - 1), limit }'; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# ---------------------------------------------------------------------------
echo "== stereo noise, $ROUNDS rounds of ${SECONDS_PER_RUN} s per plug-in and block" >&2
for ((r = 1; r <= ROUNDS; r++)); do
    for block in 64 512; do
        if ((r % 2)); then
            lv2cpu "$OUR_URI" -b $block -s "$SECONDS_PER_RUN" -r 1 >> "$TMP/ours_$block"
            lv2cpu "$PEER_URI" -b $block -s "$SECONDS_PER_RUN" -r 1 decay=2.0 >> "$TMP/peer_$block"
        else
            lv2cpu "$PEER_URI" -b $block -s "$SECONDS_PER_RUN" -r 1 decay=2.0 >> "$TMP/peer_$block"
            lv2cpu "$OUR_URI" -b $block -s "$SECONDS_PER_RUN" -r 1 >> "$TMP/ours_$block"
        fi
    done
done

echo "== 8x8 in the LV2 harness, $ROUNDS rounds of ${SECONDS_PER_RUN} s per block" >&2
for ((r = 1; r <= ROUNDS; r++)); do
    for block in 64 512; do
        lv2cpu "$OUR_URI_8X8" -b $block -s "$SECONDS_PER_RUN" -r 1 >> "$TMP/ours8_$block"
    done
done

echo "== 8x8 and stereo in-process" >&2
for block in 64 512; do
    for layout in "8 8" "2 2"; do
        "$TIMING" cpu $layout $block "$SECONDS_PER_RUN" "$ROUNDS" \
            | sed -n 's/.*cpu_per_10s=\([0-9.]*\).*/\1/p' > "$TMP/inproc_${layout// /x}_$block"
    done
    # The 8x8 layout also at the engine's own defaults (room size 30 %), as earlier measurements ran it.
    ZARN_TIMING_ENGINE_DEFAULTS=1 "$TIMING" cpu 8 8 $block "$SECONDS_PER_RUN" "$ROUNDS" \
        | sed -n 's/.*cpu_per_10s=\([0-9.]*\).*/\1/p' > "$TMP/inproc_defaults_8x8_$block"
done

echo "== idle and decay" >&2
OUR_SILENT=$(lv2cpu "$OUR_URI" -b 64 -s 10 -w 10 -r 3 -i silence | median)
OUR_NOISE=$(lv2cpu "$OUR_URI" -b 64 -s 10 -r 3 | median)
# Each run starts a fresh instance, so the 4 s after the impulse are the decaying tail (median of 5).
OUR_DECAY=$(for ((r = 0; r < 5; r++)); do lv2cpu "$OUR_URI" -b 64 -s 4 -w 0 -r 1 -i impulse -nodaz; lv2cpu "$OUR_URI" -b 64 -s 4 -w 0 -r 1 -nodaz >> "$TMP/noise4"; done | median)
OUR_NOISE4=$(median < "$TMP/noise4")
IDLE_LINES=$("$TIMING" idle 2 2 64; "$TIMING" idle 2 2 512; "$TIMING" idle 8 8 64)

echo "== worst block, twice ${WORST_SECONDS} s in real time" >&2
WORST_LINES=$("$TIMING" worst 2 2 64 "$WORST_SECONDS"; "$TIMING" worst 2 2 64 "$WORST_SECONDS" still)

echo "== memory" >&2
MEMORY_LINES=$(for layout in "2 2" "8 8"; do for rate in 48000 96000; do "$TIMING" memory $layout $rate; done; done)

# ---------------------------------------------------------------------------
echo
echo "Stereo 48 kHz noise, CPU seconds per ${SECONDS_PER_RUN} s of audio (median of $ROUNDS rounds, LV2 harness)"
printf "%-6s %-12s %-14s %-8s %s\n" block ours dragonfly ratio goal
for block in 64 512; do
    o=$(median < "$TMP/ours_$block"); p=$(median < "$TMP/peer_$block"); q=$(ratio "$o" "$p")
    printf "%-6s %-12s %-14s %-8s %s\n" $block "$o" "$p" "$q" "$(verdict "$q" 0.5)"
    echo "$p" > "$TMP/peer_median_$block"
done

echo
echo "8-in/8-out against one stereo Dragonfly Hall, CPU seconds per 10 s of audio: our 8-in/8-out LV2 plug-in in the"
echo "LV2 harness, and the processor in-process"
printf "%-6s %-12s %-12s %-14s %-10s %-13s %s\n" block lv2_8x8 inproc_8x8 dragonfly_2x2 lv2_ratio inproc_ratio goal
# The LV2 harness's figures are per run length, the in-process ones per 10 s.
per10 () { awk -v v="$1" -v s="$SECONDS_PER_RUN" 'BEGIN { printf "%.6f", v * 10 / s }'; }
for block in 64 512; do
    l=$(per10 "$(median < "$TMP/ours8_$block")"); o=$(median < "$TMP/inproc_8x8_$block")
    p10=$(per10 "$(cat "$TMP/peer_median_$block")")
    ql=$(ratio "$l" "$p10"); qo=$(ratio "$o" "$p10")
    printf "%-6s %-12s %-12s %-14s %-10s %-13s %s\n" $block "$l" "$o" "$p10" "$ql" "$qo" "$(verdict "$qo" 1.5)"
done
echo "(both at \"Default hall\", the program an instance starts with; at the engine's own defaults 8x8 costs"
echo " $(median < "$TMP/inproc_defaults_8x8_64") at block 64 and $(median < "$TMP/inproc_defaults_8x8_512") at block 512)"
echo "(stereo in-process, per 10 s, for comparison with the LV2 figures: block 64 $(median < "$TMP/inproc_2x2_64"), block 512 $(median < "$TMP/inproc_2x2_512"))"

echo
echo "Idle after the input stops"
echo "LV2 harness, block 64, per 10 s: noise $OUR_NOISE, after 10 s of silence $OUR_SILENT, ratio $(ratio "$OUR_SILENT" "$OUR_NOISE") ($(verdict "$(ratio "$OUR_SILENT" "$OUR_NOISE")" 0.25))"
echo "LV2 harness, block 64, no flush-to-zero from the host, first 4 s: impulse then decaying tail $OUR_DECAY, noise $OUR_NOISE4, ratio $(ratio "$OUR_DECAY" "$OUR_NOISE4") (no slowdown: about 1 or less)"
echo "$IDLE_LINES" | sed 's/^RESULT idle /in-process: /'

echo
echo "Worst block at block 64 while ERType and PostLSGain move once a second, and while nothing moves (goal: p99.9"
echo "and max < 30 %; thread_cpu is the block's own CPU time, wall also counts time the scheduler gave to other"
echo "processes; page_faults are the audio thread's; the slowest blocks with how many blocks after a move they came)"
echo "$WORST_LINES" | grep '^RESULT worst' | sed 's/^RESULT worst //'
echo "$WORST_LINES" | grep '^RESULT slowest' | sed 's/^RESULT slowest /  slowest: /'

echo
echo "Resident memory"
echo "$MEMORY_LINES" | sed 's/^RESULT memory //'
