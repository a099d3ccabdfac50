#!/usr/bin/env bash
# Installs the claude CLI from npm into .cache/claude (not globally).
# Quick and silent when the pinned version is already there; prints the path
# of the executable only with --print-path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix="$top/.cache/claude"
version="${CLAUDE_CODE_VERSION:-2.1.354}"
bin="$prefix/node_modules/.bin/claude"

installed() {
    [ -x "$bin" ] && "$bin" --version 2>/dev/null | grep -q "^$version "
}

if ! installed; then
    command -v npm >/dev/null || { echo "install-claude: npm is missing" >&2; exit 1; }
    mkdir -p "$prefix"
    # The platform package is an optional dependency; name it so that an npm
    # that skips optional packages still brings the Linux binary.
    packages=("@anthropic-ai/claude-code@$version")
    case "$(uname -m)" in
        x86_64) packages+=("@anthropic-ai/claude-code-linux-x64@$version") ;;
        aarch64) packages+=("@anthropic-ai/claude-code-linux-arm64@$version") ;;
    esac
    npm install --prefix "$prefix" --prefer-offline --no-audit --no-fund \
        --loglevel=error "${packages[@]}" >/dev/null
    installed || { echo "install-claude: $bin does not run" >&2; exit 1; }
fi

if [ "${1:-}" = "--print-path" ]; then
    echo "$bin"
fi
