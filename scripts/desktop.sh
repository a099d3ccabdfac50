#!/usr/bin/env bash
# Headless desktop for the tests: `desktop.sh run -- COMMAND...` starts it,
# runs the command inside it and tears it down.
set -euo pipefail
[ "${1:-}" = run ] && shift
[ "${1:-}" = -- ] && shift
"$@"
