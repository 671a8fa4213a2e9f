#!/usr/bin/env bash
# Runs every test program of a build whole, once with its cases in order and
# once shuffled, several programs at a time. CTest gives each case a process
# of its own; here a case that depends on what an earlier one left behind
# fails. Each program runs in a scratch directory of its own.
# Usage: tools/whole-tests.sh [BUILD_DIR] (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
B=$(cd "${1:-build}" && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local prog=$1 mode=$2 logs=$3
  local name work
  name=$(basename "$prog")${mode:+-shuffled}
  work=$(mktemp -d)
  if (cd "$work" && "$prog" ${mode:+--gtest_shuffle} --gtest_brief=1) > "$logs/$name.log" 2>&1; then
    echo "ok      $name"
  else
    echo "FAILED  $name"
    touch "$logs/$name.failed"
  fi
  rm -rf "$work"
}
export -f run_one

find "$B/tests" -maxdepth 1 -type f -perm -u+x -name '*_test*' -o -maxdepth 1 -type f -perm -u+x -name 'regress_*' |
  sort | while read -r prog; do printf '%s\n%s\n' "$prog" ""; printf '%s\n%s\n' "$prog" shuffle; done |
  xargs -d '\n' -n 2 -P "$(nproc)" bash -c 'run_one "$0" "$1" '"$logs"

status=0
for f in "$logs"/*.failed; do
  [[ -e $f ]] || continue
  status=1
  echo "==== ${f%.failed}.log"
  cat "${f%.failed}.log"
done
exit $status
