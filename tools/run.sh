#!/usr/bin/env bash
# Builds vorn and its free firmware, prepares the working directory run/ and
# starts vorn there, with any options given (tools/run.sh --help). The
# firmware goes into run/ under the names of the ROM
# part files of the 48K, 96K and 128K sets, but only for a set none of whose
# files is there: a user's own ROM files always win. Files this script put
# there earlier are listed in run/.vorn-firmware and kept up to date.
# VORN_BUILD_DIR and VORN_RUN_DIR choose other build and working directories;
# VORN_RUN_NO_BUILD=1 uses the build as it is.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORN_BUILD_DIR:-$top/build}"
run="${VORN_RUN_DIR:-$top/run}"

# Configured once; later starts only build what changed (and CMake
# reconfigures by itself when its files change). The first build takes
# minutes: its progress is shown. Later builds show only what they compile.
if [ -n "${VORN_RUN_NO_BUILD:-}" ]; then
    : # the build is taken as it is (the test suite, which runs beside it)
elif [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: configuring and building vorn in $build (the first build takes a few minutes)" >&2
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
    # The slow step first, said before it starts: each of its two files
    # compiles for a minute or more without a word.
    echo "run.sh: compiling the processor's run loop, the slow step (a minute or more per file)" >&2
    cmake --build "$build" -j"$(nproc)" --target vorn_lynx_run_loop >&2
    echo "run.sh: building the rest of vorn and its free firmware" >&2
    cmake --build "$build" -j"$(nproc)" --target vorn vorn_firmware >&2
else
    cmake --build "$build" -j"$(nproc)" --target vorn vorn_firmware 2>&1 \
        | { grep -v -e 'Built target' -e '^g\?make' -e 'Consolidate compiler' -e '^ninja: no work' || true; } >&2
fi

mkdir -p "$run"
ours="$run/.vorn-firmware"
touch "$ours"
placed=()
for set in "lynx48-1.rom lynx48-2.rom" \
           "lynx96-1.rom lynx96-2.rom lynx96-3.rom" \
           "lynx128-1.rom lynx128-2.rom lynx128-3.rom" \
           "dosrom.rom"; do
    theirs=0
    for f in $set; do
        if [ -e "$run/$f" ] && ! grep -qxF "$f" "$ours"; then theirs=1; fi
    done
    [ "$theirs" = 1 ] && continue
    for f in $set; do
        cp "$build/firmware/$f" "$run/$f"
        placed+=("$f")
    done
done
printf '%s\n' "${placed[@]}" > "$ours"
# The firmware's symbols: vorn loads them whenever the free firmware runs.
cp "$build/firmware/vorn-firmware.noi" "$run/vorn-firmware.noi"

# The settings files, written once with their defaults, so that a first
# session starts without the machine's notes that it found none.
if [ ! -e "$run/VORNCONF.CFG" ] || [ ! -e "$run/VORNROM.CFG" ]; then
    VORN_DATA_DIR= "$build/vorn" -C "$run" --limit-frames 1 < /dev/null > /dev/null 2>&1 || true
fi

# Options and files are passed on; files stay relative to where you are.
# vorn's hints name this script, the command you ran.
VORN_COMMAND="$0" exec "$build/vorn" -C "$run" "$@"
