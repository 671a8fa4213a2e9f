#!/usr/bin/env bash
# Installs every Debian package that vorn's build, tests and benchmarks need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake make g++ clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  pasmo sdcc z80dasm libz80ex-dev libsdl1.2-dev sox libdsk-utils
