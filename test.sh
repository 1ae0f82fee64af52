#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./tools/setup.sh

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
# A development build, in a folder of its own: ./run.sh builds for shipping in
# build, so that running one script after the other rebuilds only what changed.
BUILD_DIR=${BUILD_DIR:-build-dev}
JOBS=${JOBS:-$(nproc)}

# The plug-ins and the tests report framework assertions, so that the tests can
# fail on one. Such a build is not installed (see the install step in
# CMakeLists.txt): ./run.sh's build is the one to install.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_LOG_JUCE_ASSERTIONS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
