#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Quick when everything is already there; needs root (or sudo) otherwise.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source fontconfig-config fonts-dejavu-core
    libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev
    libflac-dev libvorbis-dev libogg-dev
    clang libclang-rt-14-dev
    xvfb xauth libxtst-dev
    libjack-jackd2-dev jackd2
    libzita-convolver-dev dragonfly-reverb-lv2 liblilv-dev lilv-utils lv2-dev sordi
    ardour
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
