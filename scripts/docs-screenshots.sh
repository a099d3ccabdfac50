#!/usr/bin/env bash
# Takes the README's pictures of the real program on a headless desktop with a
# tray host and copies them into docs/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
TARVANE_DESKTOP_TRAY=1 "$top/scripts/desktop.sh" run -- "$top/build/tests/docs_e2e_tests"
mkdir -p "$top/docs"
cp "$top"/build/screenshots/docs/{popup,tray-menu,settings}.png "$top/docs/"
ls "$top"/docs/*.png
