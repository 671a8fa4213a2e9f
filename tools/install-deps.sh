#!/usr/bin/env bash
# Installs every Debian package that vorn's build, tests, fuzzing and
# benchmarks need (the list is tools/packages.txt).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends $(cat "$(dirname "$0")/packages.txt")
