#!/usr/bin/env bash
# `cmake --install` places the plug-ins where Linux hosts look for them:
#   install_layout.sh <build folder> <the per-user prefix, ~/.local>
# 1. With the per-user prefix: ~/.vst3, ~/.lv2 and the Standalone in
#    ~/.local/lib/solvarent-surround with a launcher in ~/.local/bin
#    (installed under a DESTDIR, so nothing lands in the real home).
# 2. With a packager's prefix: <prefix>/lib/vst3, lib/lv2, lib/solvarent-surround
#    and bin.
# 3. Without a prefix, for the user who installs: the home folder is the one
#    HOME names at install time, not the builder's that the build folder knows.
# 4. Without a prefix, into a home folder that belongs to another user (sudo
#    keeping the caller's HOME): refused with a message, nothing written.
# Each package is complete (code, Turtle files, resources, the watcher that
# opens the manual), nothing is installed elsewhere, and lilv loads the
# installed LV2 bundle.
set -euo pipefail

# It installs the build it belongs to: a development build when ./test.sh made it.
export ZARN_INSTALL_DEVELOPMENT_BUILD=1

build=$(realpath "$1")
user_prefix=$2
home=$(dirname "$user_prefix")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() { echo "FAIL: $*"; status=1; }

expect_layout() {
    local label=$1 root=$2 vst3=$3 lv2=$4 prefix=$5
    local bundle="$root$vst3/Solvarent Surround.vst3"
    local lv2bundle="$root$lv2/Solvarent Surround.lv2"
    local app="$root$prefix/lib/solvarent-surround"
    local launcher="$root$prefix/bin/solvarent-surround"

    [ -x "$bundle/Contents/x86_64-linux/Solvarent Surround.so" ] || fail "$label: no VST3 module in $bundle"
    [ -x "$lv2bundle/libSolvarent Surround.so" ] || fail "$label: no LV2 module in $lv2bundle"
    for ttl in manifest dsp presets ui; do
        [ -f "$lv2bundle/$ttl.ttl" ] || fail "$label: the LV2 bundle lacks $ttl.ttl"
    done
    [ -x "$app/Solvarent Surround" ] || fail "$label: no Standalone in $app"
    # The watcher through which each package opens its manual, beside its code.
    for watcher in "$bundle/Contents/x86_64-linux" "$lv2bundle" "$app"; do
        [ -x "$watcher/zarn-open-document" ] || fail "$label: no document opener's watcher in $watcher"
    done
    for resources in "$bundle/Contents/Resources" "$lv2bundle/Contents/Resources" "$app/Contents/Resources"; do
        [ -f "$resources/Presets/Default hall.xml" ] && [ -f "$resources/SolvarentSurround_German.loc" ] \
            && [ -f "$resources/SolvarentSurround_en/solvarentsurround.html" ] \
            || fail "$label: presets, translation or manual missing in $resources"
    done
    [ -x "$launcher" ] || fail "$label: no launcher $launcher"
    grep -qF "exec \"$prefix/lib/solvarent-surround/Solvarent Surround\" \"\$@\"" "$launcher" 2> /dev/null \
        || fail "$label: the launcher does not start $prefix/lib/solvarent-surround/Solvarent Surround"

    # Everything the install wrote (the manifest names it without DESTDIR) lies in
    # the four places that the README's uninstall command removes.
    local file
    while IFS= read -r file; do
        case "$file" in
            "$vst3/Solvarent Surround.vst3/"*|"$lv2/Solvarent Surround.lv2/"*|"$prefix/lib/solvarent-surround/"*) ;;
            "$prefix/bin/solvarent-surround") ;;
            *) fail "$label: installed elsewhere: $file" ;;
        esac
    done < "$build/install_manifest.txt"

    if command -v lv2info > /dev/null; then
        local info
        info=$(LV2_PATH="$root$lv2" lv2info https://zarn.digital/plugins/solvarent-surround 2> /dev/null || true)
        grep -q "Zarn Digital Solvarent Surround" <<< "$info" || fail "$label: lilv does not load the installed LV2 bundle"
    fi

    [ $status -ne 0 ] || echo "ok: $label layout under $root$prefix"
}

DESTDIR="$work/user" cmake --install "$build" --prefix "$user_prefix" > "$work/user.log" 2>&1 \
    || { cat "$work/user.log"; fail "per-user install failed"; }
expect_layout per-user "$work/user" "$home/.vst3" "$home/.lv2" "$user_prefix"

cmake --install "$build" --prefix "$work/usr" > "$work/system.log" 2>&1 \
    || { cat "$work/system.log"; fail "install with a prefix failed"; }
expect_layout prefix "" "$work/usr/lib/vst3" "$work/usr/lib/lv2" "$work/usr"

# Another user installs the same build without a prefix: into their own home.
other="$work/other-home"
mkdir -p "$other"
HOME="$other" cmake --install "$build" > "$work/other.log" 2>&1 \
    || { cat "$work/other.log"; fail "install without a prefix for another user failed"; }
expect_layout "another user's" "" "$other/.vst3" "$other/.lv2" "$other/.local"

# Uninstalling as the README says leaves nothing of it, and the user's own files.
mkdir -p "$other/.vst3/Other.vst3" "$other/.local/bin"
touch "$other/.vst3/Other.vst3/kept" "$other/.local/bin/kept"
HOME="$other" bash -c 'rm -r ~/.vst3/"Solvarent Surround.vst3" ~/.lv2/"Solvarent Surround.lv2" ~/.local/lib/solvarent-surround ~/.local/bin/solvarent-surround' \
    || fail "the README's uninstall command failed"
left=$(cd "$other" && find . -type f | sort)
[ "$left" = $'./.local/bin/kept\n./.vst3/Other.vst3/kept' ] || fail "after uninstalling: $(tr '\n' ' ' <<< "$left")"

# A home folder that belongs to someone else, as when sudo keeps the caller's
# HOME: refused. Root gets a folder given to another user; anyone else gets /.
if [ "$(id -u)" -eq 0 ]; then
    foreign="$work/foreign-home"
    mkdir -p "$foreign"
    chown 65534 "$foreign"
else
    foreign=/
fi
if HOME="$foreign" cmake --install "$build" > "$work/foreign.log" 2>&1; then
    fail "installing into $foreign, which belongs to another user, was not refused"
fi
grep -q "belongs to another user" "$work/foreign.log" || { cat "$work/foreign.log"; fail "the refusal does not say why"; }
[ "$foreign" = / ] || [ -z "$(ls -A "$foreign")" ] || fail "the refused install wrote into $foreign"

[ $status -ne 0 ] || echo "ok: a per-user install follows HOME at install time and refuses another user's home"
exit $status
