#!/usr/bin/env bash
# Installs what is missing, builds, starts a headless desktop and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/install-claude.sh"
"$top/scripts/build.sh"
cd "$top/build"
status=0
# Unit tests in parallel, the fuzz targets, then the desktop tests one at a
# time on one headless desktop.
ctest --output-on-failure --parallel "$(nproc)" -L unit || status=1
# The readers of outside input under the fuzzer, briefly.
"$top/scripts/fuzz.sh" || status=1
"$top/scripts/desktop.sh" run -- ctest --output-on-failure -L e2e || status=1
# The tray's tests (and its picture) need a tray host, which the desktop above leaves out.
TARVANE_DESKTOP_TRAY=1 "$top/scripts/desktop.sh" run -- ctest --output-on-failure -L e2e -R '^(TrayE2E\.|DocsScreenshots\.TheTrayMenu$)' || status=1
# The Wayland side, each compositor's tests on its own headless desktop.
for compositor in kwin sway mutter; do
  if ctest -N -L "wayland-$compositor" | grep -q 'Total Tests: [1-9]'; then
    TARVANE_WAYLAND=$compositor "$top/scripts/wayland-desktop.sh" run -- ctest --output-on-failure -L "wayland-$compositor" || status=1
  fi
done
exit $status
