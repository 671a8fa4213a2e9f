#!/usr/bin/env bash
# How much of the host an idle --realtime vorn takes: runs the free firmware
# at its prompt for 250 frames (five seconds at 50 frames a second) and prints
# CPU time over wall time. Unpaced, the same run takes one core in full.
# Usage: bench/realtime-idle.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build"/firmware/*.rom "$work"/
cd "$work"
"$build/vorn" --limit-frames 1 </dev/null >/dev/null 2>&1 || true # first start writes the configuration
TIMEFORMAT='%R %U %S'
t=$( { time "$build/vorn" --realtime --limit-frames 250 --eof-grace never </dev/null >/dev/null 2>&1 || true; } 2>&1 )
read -r real user sys <<<"$t"
awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {
    printf "realtime idle: %.2f s wall, %.3f s CPU, CPU/wall = %.1f %%\n", r, u + s, 100 * (u + s) / r }'
