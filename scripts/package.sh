#!/usr/bin/env bash
# Builds the Debian package into build/ (tarvane_VERSION_ARCH.deb) and prints its path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top/build"
cpack -G DEB >/dev/null
ls "$top"/build/tarvane_*.deb
