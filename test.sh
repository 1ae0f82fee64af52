#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./test.sh [ctest options]"
    echo "Installs the Debian packages that building and testing need (tools/setup.sh --tests), builds"
    echo "everything for development in BUILD_DIR (default build-dev) and runs the tests with ctest, which"
    echo "gets the options (./test.sh -R Packaging). JOBS sets the parallel compile and test jobs (default:"
    echo "every core)."
}
case "${1-}" in
    -h|--help) usage; exit 0 ;;
esac

./tools/setup.sh --tests

export CCACHE_SLOPPINESS=time_macros
export CCACHE_BASEDIR="$PWD"
# A development build, in a folder of its own: ./run.sh builds for shipping in
# build, so that running one script after the other rebuilds only what changed.
BUILD_DIR=${BUILD_DIR:-build-dev}
JOBS=${JOBS:-$(nproc)}

# The plug-ins and the tests report framework assertions, so that the tests can
# fail on one. Such a build is not installed (see the install step in
# CMakeLists.txt): ./run.sh's build is the one to install. The tests and
# benchmarks are switched on explicitly, in case ./run.sh configured the
# folder without them.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_LOG_JUCE_ASSERTIONS=ON \
      -DZARN_BUILD_TESTS=ON -DZARN_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
