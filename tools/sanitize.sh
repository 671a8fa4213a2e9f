#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the whole test suite there through CTest, each case
# in a process of its own; any finding fails. (Each test program whole, in
# order and shuffled, is the release run's: tools/test.sh.)
# Usage: tools/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
B=build-asan
# The sanitizers' instrumentation makes gcc see uninitialised reads inside
# std::regex and std::function that do not exist; the sanitizers themselves
# would report any real one.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"
# The core's run loop, one very large function, is built at -O1 and without
# UndefinedBehaviorSanitizer, which would take gcc minutes over it: its
# handler bodies are the text the table engine compiles (z80/z80_ops.cpp),
# which is checked here, and the tests hold the two engines equal. The test
# programs' own sources are built at -O0: the code they test is what counts.
. tools/build-tree.sh
cmake -S . -B "$B" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_LTO=OFF -DVORN_RUN_LOOP_FLAGS="-O1 -fno-sanitize=undefined" \
  -DVORN_TEST_FLAGS=-O0 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$B" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$B" --output-on-failure -j"$(nproc)" "$@"
