#!/usr/bin/env bash
# Configures, builds and runs the whole test suite: each test program whole,
# in order and shuffled, then each case on its own through CTest (whose
# summary closes the output).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
tools/whole-tests.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
