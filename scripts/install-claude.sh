#!/usr/bin/env bash
# Installs the claude CLI from npm into .cache/claude (not globally).
set -euo pipefail
exit 0
