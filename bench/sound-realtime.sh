#!/usr/bin/env bash
# How much of the host vorn takes while it plays sound live: the free
# firmware plays a tone under --sound for 250 frames, through SDL's dummy
# audio driver (a device that plays at real time; SDL_AUDIODRIVER overrides
# it), and the same frames under --realtime without sound. Prints CPU time
# over wall time of each. Typing the SOUND line takes emulated time too: each
# key is held and released for 200 vertical-blanking budgets.
# Usage: bench/sound-realtime.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build"/firmware/*.rom "$work"/
cd "$work"
"$build/vorn" --limit-frames 1 </dev/null >/dev/null 2>&1 || true # first start writes the configuration
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
TIMEFORMAT='%R %U %S'
measure() {
    local label="$1"
    shift
    local t
    t=$( { time "$build/vorn" "$@" -k 'sound 440,200\r' --limit-frames 250 --eof-grace never \
        </dev/null >/dev/null 2>&1 || true; } 2>&1 )
    read -r real user sys <<<"$t"
    awk -v l="$label" -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {
        printf "%s: %.2f s wall, %.3f s CPU, CPU/wall = %.1f %%\n", l, r, u + s, 100 * (u + s) / r }'
}
measure "--sound ($SDL_AUDIODRIVER)" --sound
measure "--realtime, no sound" --realtime
