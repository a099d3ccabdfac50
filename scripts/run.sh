#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarvane.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
binary="$top/build/bin/tarvane"
# KWin sends synthetic keys only for a program its desktop entry names, with
# the interface asked for: the installed package's entry names /usr/bin/tarvane.
if [ "${XDG_SESSION_TYPE:-}" = wayland ] && [[ "${XDG_CURRENT_DESKTOP:-}" == *KDE* ]]; then
  entries="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  mkdir -p "$entries"
  entry="$entries/org.tarvane.Tarvane.build.desktop"
  if [ ! -f "$entry" ] || ! grep -qxF "Exec=$binary" "$entry"; then
    printf '[Desktop Entry]\nType=Application\nName=Tarvane (build)\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
      "$binary" >"$entry"
    echo "run.sh: $entry written, so that KWin lets this build send keys" >&2
  fi
fi
exec "$binary" "$@"
