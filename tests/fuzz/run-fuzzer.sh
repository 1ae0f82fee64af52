#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a scratch corpus seeded from
# the given folders. Usage: run-fuzzer.sh FUZZER SECONDS WORK_DIR SEED_DIR...
#
# Inputs reach one byte beyond the largest file the readers accept (1 MB), and
# the target runs on a 512 kB stack, as small as some hosts give the threads
# that scan and load plug-ins: input that recurses too deep crashes here.
set -euo pipefail
fuzzer=$1; seconds=$2; work=$3; shift 3
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
ulimit -s 512
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048577 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$@"
