#!/usr/bin/env bash
# Every built package carries the factory presets, the translations, the
# manual and the licence of the fonts compiled into its editor in its
# Contents/Resources folder, exactly as resources/ holds them:
#   package_resources.sh <resources folder> <VST3 .so> <LV2 .so> <Standalone executable>
set -euo pipefail

resources=$1
vst3=$2
lv2=$3
standalone=$4

# Where each package's code looks for its resources.
declare -A folders=(
    [VST3]="$(dirname "$(dirname "$vst3")")/Resources"
    [LV2]="$(dirname "$lv2")/Contents/Resources"
    [Standalone]="$(dirname "$standalone")/Contents/Resources"
)

# The expected tree: presets/ becomes Presets/, translations and help are
# merged in, the fonts' licence goes to Fonts/.
expected=$(mktemp -d)
trap 'rm -rf "$expected"' EXIT
cp -r "$resources/presets" "$expected/Presets"
cp -r "$resources/translations/." "$resources/help/." "$expected/"
mkdir "$expected/Fonts"
cp "$resources/fonts/LICENSE.txt" "$expected/Fonts/LICENSE.txt"

status=0
for format in VST3 LV2 Standalone; do
    folder=${folders[$format]}
    if ! diff -r "$expected" "$folder" > /dev/null 2>&1; then
        echo "FAIL: $format package resources in '$folder' differ from resources/:"
        diff -r "$expected" "$folder" 2>&1 | head -20 || true
        status=1
    elif [ ! -f "$folder/Presets/Default hall.xml" ]; then
        echo "FAIL: $format package has no 'Default hall' preset"
        status=1
    else
        echo "ok: $format resources in $folder ($(find "$folder" -type f | wc -l) files)"
    fi
done
exit $status
