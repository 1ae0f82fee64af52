#!/usr/bin/env bash
# Builds everything, then renders the demo signal (clicks, noise bursts and a
# sweep, made by tools/host/DemoSignal.cpp) through the VST3 plug-in at its
# default program with the offline host, and reports the file it wrote.
set -euo pipefail
cd "$(dirname "$0")"

./tools/setup.sh

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
# The shipping build, the one to install from (cmake --install build). It has
# a folder of its own: ./test.sh builds for development in build-dev, so that
# running one script after the other rebuilds only what changed.
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

# Always the shipping configuration, even in a folder given as BUILD_DIR that
# ./test.sh configured before.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_LOG_JUCE_ASSERTIONS=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"

HOST="$BUILD_DIR/tools/host/plugin_host"
VST3="$BUILD_DIR/processor/SolvarentSurround_artefacts/Release/VST3/Solvarent Surround.vst3"
DEMO_DIR="$BUILD_DIR/demo"
mkdir -p "$DEMO_DIR"

"$HOST" --make-demo "$DEMO_DIR/demo-input.wav"
"$HOST" --plugin "$VST3" --input "$DEMO_DIR/demo-input.wav" --output "$DEMO_DIR/demo-solvarent-surround.wav"
