#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan everywhere) in
# build-fuzz and runs each for a bounded time from its seed corpus in
# fuzz/corpus/<target>. Any crash, sanitizer report, leak, timeout or failed
# check stops with the input kept in build-fuzz/findings/.
#
# Usage: tools/fuzz.sh [seconds per target, default 30] [target...]
#        tools/fuzz.sh --seeds    rewrites fuzz/corpus from the project's writers
# A finding becomes a regression input: copy it to tests/regress/inputs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
B=$root/build-fuzz
# The targets as CMake builds them: the first word of each line of fuzz/targets.txt.
mapfile -t all_targets < <(sed -n 's/^\([a-z][a-z0-9_]*\).*/\1/p' fuzz/targets.txt)

. tools/build-tree.sh
cmake -S . -B "$B" "${gen[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORN_FUZZ=ON -DVORN_LTO=OFF -DVORN_RUN_LOOP_FLAGS=-O1 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$B" -j"$(nproc)" --target fuzz_all

if [[ "${1:-}" == "--seeds" ]]; then
  rm -rf "$root/fuzz/corpus"
  "$B/fuzz_seeds" "$root/fuzz/corpus" > /dev/null
  echo "seed corpora written to fuzz/corpus"
  exit 0
fi

secs=${1:-30}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

# The machine targets rebuild a 64 MB tape buffer on every start; a smaller
# quarantine keeps that from dominating, small blocks are still quarantined.
export ASAN_OPTIONS=quarantine_size_mb=32:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$B/findings"
status=0
for t in "${targets[@]}"; do
  work=$B/fuzz-work/$t
  rm -rf "$work"
  mkdir -p "$work"
  log=$B/fuzz-work/$t.log
  start=$SECONDS
  if "$B/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=3072 -close_fd_mask=1 \
      -print_final_stats=1 -artifact_prefix="$B/findings/$t-" "$work" "$root/fuzz/corpus/$t" > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$t: ${runs:-?} runs in $((SECONDS - start)) s, clean"
  else
    echo "fuzz_$t: FINDING after $((SECONDS - start)) s (log $log):"
    grep -E "ERROR|SUMMARY|runtime error|fuzz check failed|Test unit written" "$log" | head -20
    status=1
  fi
done
exit $status
