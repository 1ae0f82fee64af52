#!/usr/bin/env bash
# Builds the plug-in and renders a demo signal through it in a host.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
echo "The plug-in is not built yet: only the signal-processing core exists."
