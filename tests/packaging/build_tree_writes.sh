#!/usr/bin/env bash
# The build writes only inside its build tree:
#   build_tree_writes.sh <build folder> <LV2 manifest helper> <LV2 .so>
# 1. Every file operation of the generated build (cmake -E rm, make_directory,
#    copy, copy_directory, touch ...) targets a path inside the build folder.
# 2. The helper that writes the LV2 bundle's Turtle files, which creates the
#    plug-in (and so its user preset folder and settings file), leaves the
#    builder's home folder untouched, and writes the same files whatever that
#    home holds.
set -euo pipefail

build=$(realpath "$1")
helper=$2
lv2=$3
status=0

inside_build() {
    case "$(realpath -m "$1")/" in
        "$build"/*) return 0 ;;
        *) return 1 ;;
    esac
}

# --- 1: the generated build's file operations --------------------------------
if [ -f "$build/build.ninja" ] && command -v ninja > /dev/null; then
    checked=0
    while IFS= read -r command; do
        cwd=$build
        # Split at "&&" and look at each step on its own.
        while IFS= read -r step; do
            eval "words=( $step )" 2> /dev/null || continue
            [ ${#words[@]} -gt 0 ] || continue
            if [ "${words[0]}" = cd ]; then
                cwd=${words[1]}
                continue
            fi
            [ ${#words[@]} -gt 2 ] && [ "${words[1]}" = -E ] || continue
            op=${words[2]}
            args=("${words[@]:3}")
            case "$op" in
                rm|remove|remove_directory|make_directory|touch|touch_nocreate) targets=("${args[@]}") ;;
                copy|copy_directory|copy_if_different|create_symlink|rename) targets=("${args[@]: -1}") ;;
                *) continue ;;
            esac
            for target in "${targets[@]}"; do
                case "$target" in -*) continue ;; esac
                case "$target" in /*) ;; *) target="$cwd/$target" ;; esac
                checked=$((checked + 1))
                if ! inside_build "$target"; then
                    echo "FAIL: the build's 'cmake -E $op' writes outside the build tree: $target"
                    status=1
                fi
            done
        done < <(sed 's/ && /\n/g' <<< "$command")
    done < <(ninja -C "$build" -t commands 2> /dev/null | grep -e ' -E ' -e 'juce_lv2_helper')
    echo "checked $checked file operations of the build"
    [ "$checked" -gt 0 ] || { echo "FAIL: found no file operations to check"; status=1; }
else
    echo "not a Ninja build: the build's commands are not checked"
fi

# --- 2: the Turtle helper in a clean environment ------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bundle=$(dirname "$lv2")
cp -r "$bundle" "$work/bundle"
rm -f "$work/bundle"/*.ttl
mkdir -p "$work/home"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
XDG_DATA_HOME="$work/home/.local/share" \
    "$helper" "$work/bundle/$(basename "$lv2")" > "$work/helper.log" 2>&1 || {
        echo "FAIL: the Turtle helper failed:"; cat "$work/helper.log"; status=1; }

if [ -n "$(find "$work/home" -mindepth 1 -print -quit)" ]; then
    echo "FAIL: the Turtle helper wrote into the home folder:"
    find "$work/home" -mindepth 1 | head -20
    status=1
fi

for ttl in "$bundle"/*.ttl; do
    if ! cmp -s "$ttl" "$work/bundle/$(basename "$ttl")"; then
        echo "FAIL: $(basename "$ttl") written again differs from the build's"
        status=1
    fi
done

[ $status -eq 0 ] && echo "ok: the build writes only inside $build"
exit $status
