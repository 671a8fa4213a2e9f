#!/usr/bin/env bash
# How much of the host --window takes, on a virtual X server of its own
# (Xvfb): the free firmware idle at its prompt, then a BASIC program that
# draws without pause, 500 frames (ten seconds at 50 frames a second) each;
# CPU time over wall time, and the frames each run kept a second.
# Usage: bench/window-cpu.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
work="$(mktemp -d)"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
cp "$build"/firmware/*.rom "$work"/
cd "$work"
"$build/vorn" --limit-frames 1 </dev/null >/dev/null 2>&1 || true # first start writes the configuration
printf '10 ink i mod 7+1:line 0,j,255,247-j:i=i+1:j=(j+3) mod 248:goto 10\r' > draw.bas
TIMEFORMAT='%R %U %S'
measure() {
    local what="$1"; shift
    local t
    t=$( { time "$build/vorn" --window --limit-frames 500 "$@" </dev/null >/dev/null 2>&1 || true; } 2>&1 )
    read -r real user sys <<<"$t"
    awk -v w="$what" -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {
        printf "%s: %.2f s wall, %.3f s CPU, CPU/wall = %.1f %%, %.1f frames a second\n", w, r, u + s, 100 * (u + s) / r, 500 / r }'
}
measure "window idle at the prompt"
# The program typed and started without a window, kept running in a
# snapshot: the window's run draws from its first frame.
"$build/vorn" --type-file draw.bas -k 'run\r' --limit-frames 1500 --snapshot-on-exit draw.lsf </dev/null >/dev/null 2>&1 || true
measure "window while a program draws" --snapshot draw.lsf
