#!/usr/bin/env bash
# The LV2 bundle's Turtle files validate against the LV2 vocabularies:
#   lv2_validate.sh <bundle folder>
# sord_validate (Debian's sordi) reads the bundle with the vocabularies' own
# bundles (Debian's lv2-dev) and checks every term's domain, range and
# definition. It must find no error at all.
set -euo pipefail

bundle=$1

if ! command -v sord_validate > /dev/null; then
    echo "FAIL: sord_validate is not installed (Debian package sordi)"
    exit 1
fi

# The vocabulary bundles, wherever the system keeps its LV2 folders.
vocabularies=(atom buf-size core data-access dynmanifest event instance-access log midi morph options
              parameters patch port-groups port-props presets resize-port schemas state time ui units
              uri-map urid worker)
schemas=()
for folder in /usr/lib/lv2 /usr/lib/x86_64-linux-gnu/lv2 /usr/local/lib/lv2; do
    for name in "${vocabularies[@]}"; do
        for ttl in "$folder/$name.lv2"/*.ttl; do
            case "$ttl" in */manifest.ttl|*.meta.ttl|*'*'*) continue ;; esac
            schemas+=("$ttl")
        done
    done
done

if [ ${#schemas[@]} -lt 20 ]; then
    echo "FAIL: the LV2 vocabulary bundles were not found (Debian package lv2-dev)"
    exit 1
fi

report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1 || true)
echo "$report" | tail -1

if ! grep -q "^Found 0 errors" <<< "$report"; then
    echo "FAIL: the bundle's Turtle files do not validate:"
    echo "$report" | head -60
    exit 1
fi
