#!/usr/bin/env bash
# Configures, builds and runs the whole test suite: each test program whole,
# in order and shuffled, then each case on its own through CTest (whose
# summary closes the output).
set -euo pipefail
cd "$(dirname "$0")/.."
B=build
. tools/build-tree.sh
cmake -S . -B "$B" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$B" -j"$(nproc)"
tools/whole-tests.sh "$B"
ctest --test-dir "$B" --output-on-failure -j"$(nproc)"
