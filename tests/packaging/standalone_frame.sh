#!/usr/bin/env bash
# The Standalone holds the translated audio settings panel and not the
# framework's own (editor/StandaloneWindowGuard.cmake): the framework's unit
# writes the buffer sizes as one untranslated text, " samples (", which the
# guarded copy splits around a translated "samples". Whatever the linker's
# order of inputs, the framework's unit must not come back.
#   standalone_frame.sh <Standalone executable>
set -euo pipefail

standalone=$1
texts=$(strings -a "$standalone")

if ! grep -qxF "Audio device type:" <<< "$texts"; then
    echo "FAIL: $standalone holds no audio settings panel at all"
    exit 1
fi

if grep -qF " samples (" <<< "$texts"; then
    echo "FAIL: $standalone holds the framework's untranslated audio settings panel (\" samples (\")"
    exit 1
fi

echo "ok: the Standalone holds only the translated audio settings panel"
