#!/usr/bin/env bash
# Builds the plug-ins and the offline host for shipping, then renders the demo
# signal (clicks, noise bursts and a sweep, made by tools/host/DemoSignal.cpp)
# through the VST3 plug-in at its default program with the offline host, and
# reports the file it wrote. Installs only the packages that this needs; the
# tests and what they need are ./test.sh's.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./run.sh"
    echo "Installs the Debian packages the build needs (tools/setup.sh), builds the plug-ins and the offline"
    echo "host for shipping in BUILD_DIR (default build) and renders a demo signal through the VST3 plug-in."
    echo "JOBS sets the parallel compile jobs (default: every core). Install the plug-ins afterwards with"
    echo "cmake --install build."
}
case "${1-}" in
    "") ;;
    -h|--help) usage; exit 0 ;;
    *) echo "./run.sh: takes no arguments, not '$*'" >&2; usage >&2; exit 2 ;;
esac

./tools/setup.sh

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
# The shipping build, the one to install from (cmake --install build). It has
# a folder of its own: ./test.sh builds for development in build-dev, so that
# running one script after the other rebuilds only what changed.
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

# Always the shipping configuration, even in a folder given as BUILD_DIR that
# ./test.sh configured before; without the tests and benchmarks, which need
# packages of their own.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_LOG_JUCE_ASSERTIONS=OFF \
      -DZARN_BUILD_TESTS=OFF -DZARN_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"

HOST="$BUILD_DIR/tools/host/plugin_host"
VST3="$BUILD_DIR/processor/SolvarentSurround_artefacts/Release/VST3/Solvarent Surround.vst3"
DEMO_DIR="$BUILD_DIR/demo"
mkdir -p "$DEMO_DIR"

"$HOST" --make-demo "$DEMO_DIR/demo-input.wav"
"$HOST" --plugin "$VST3" --input "$DEMO_DIR/demo-input.wav" --output "$DEMO_DIR/demo-solvarent-surround.wav"
