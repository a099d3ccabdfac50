#!/usr/bin/env bash
# Installs into a temporary prefix and checks what a desktop reads of it.
#   check_install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/tarvane" ] || fail "no executable bin/tarvane"
entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no desktop entry $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
# Exec= names the installed binary by its path: KWin grants synthetic keys by it.
for line in "Categories=Utility;TextTools;" "StartupNotify=false" "Icon=$id" "Exec=$prefix/bin/tarvane" "Type=Application" \
    "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input"; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks '$line'"
done
grep -q '^Comment\[fr\]=.' "$entry" || fail "desktop entry has no French comment"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream file $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "AppStream id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "AppStream does not launch $id.desktop"

icons="$prefix/share/icons/hicolor"
[ -f "$icons/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no ${size} px icon"
  got=$(identify -format '%wx%h' "$png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size} px icon measures $got"
  # A rendered icon is not blank: it has more than one colour.
  colours=$(identify -format '%k' "$png")
  [ "$colours" -gt 1 ] || fail "the ${size} px icon is blank"
done
echo "install layout: ok"
