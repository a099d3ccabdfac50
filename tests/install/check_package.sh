#!/usr/bin/env bash
# Builds the Debian package, reads its control fields and files, installs it
# into a throw-away root with dpkg and runs the program from there.
#   check_package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/tarvane_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no tarvane_*.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvane ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture is '$(field Architecture)'"
depends=$(field Depends)
# Shared libraries found by dpkg-shlibdeps, and what is only used at run time.
for wanted in libc6 libqt6core6 libqt6widgets6 libqt6dbus6 libxtst6 libxkbcommon0 at-spi2-core xdg-utils qt6-qpa-plugins; do
  grep -Eq "(^|, )$wanted( |,|$)" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
# AT-SPI is spoken over D-Bus directly: no client library.
if grep -q libatspi <<<"$depends"; then fail "Depends names libatspi: $depends"; fi
# Nothing the distribution cannot provide: claude is the user's own install.
[ "$(field Recommends)" = qt6-translations-l10n ] || fail "the package recommends '$(field Recommends)'"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tarvane "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" "./usr/share/icons/hicolor/48x48/apps/$id.png"; do
  grep -qxF "$path" <<<"$files" || fail "the package lacks $path"
done
if grep -q '^\./usr/\(lib\|include\)/.*\.\(a\|h\)$' <<<"$files"; then fail "the package ships build files"; fi
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/applications/$id.desktop")
grep -qxF "Exec=/usr/bin/tarvane" <<<"$entry" || fail "the package's desktop entry does not run /usr/bin/tarvane: $(grep '^Exec=' <<<"$entry")"

# A root of our own for dpkg: its database starts empty, so the dependencies
# (present on this machine) are not checked there.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg --root="$root" -s tarvane | grep -qx 'Status: install ok installed' || fail "dpkg does not list tarvane as installed"

export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
out=$("$root/usr/bin/tarvane" --diag-cible 2>&1) || fail "the installed tarvane --diag-cible failed: $out"
[ -n "$out" ] || fail "the installed tarvane --diag-cible printed nothing"
echo "package: ok ($(basename "$deb"))"
