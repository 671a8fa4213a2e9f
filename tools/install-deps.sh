#!/usr/bin/env bash
# Installs the Debian packages vorn needs. Without arguments: what building
# and running vorn needs (tools/packages-run.txt). With --package: also what
# making its Debian package needs (tools/packages-package.txt). With --test:
# also what the tests, fuzzing and benchmarks need (tools/packages-test.txt),
# the package's tools among them.
# With --test it also installs the MCP and DAP tests' npm packages (tests/mcp
# and tests/dap, from their package-lock.json); Node and npm come from Debian
# only where the commands are missing (a Node installed otherwise is used as
# it is).
# Works as root and as a normal user: apt-get runs through sudo only when not
# root, and nothing is elevated when every package is installed already.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=("$here/packages-run.txt")
tests=no
case "${1:-}" in
  "") ;;
  --package) lists+=("$here/packages-package.txt") ;;
  --test) lists+=("$here/packages-package.txt" "$here/packages-test.txt"); tests=yes ;;
  *) echo "usage: tools/install-deps.sh [--package|--test]" >&2; exit 2 ;;
esac
packages=$(cat "${lists[@]}")

missing=()
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "$tests" = yes ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi

npm_packages() {
  if [ "$tests" = yes ]; then
    (cd "$here/../tests/mcp" && npm ci --no-audit --no-fund)
    (cd "$here/../tests/dap" && npm ci --no-audit --no-fund)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages are installed"
  npm_packages
  exit 0
fi

SUDO=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: not root and no sudo here: run this script as root (su -c tools/install-deps.sh)" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
npm_packages
