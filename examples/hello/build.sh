#!/bin/sh
# Builds hello.c for the Lynx with Debian's sdcc: examples/hello/build.sh [OUT]
# writes OUT/hello.ihx (to --load), hello.noi and hello.cdb (--symbols) and
# hello.map; OUT is examples/hello/out unless given.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/out}
mkdir -p "$out"
cd "$out"
# Code from 0x7000, variables from 0x8800: inside the free RAM of every
# model while the free firmware waits at its prompt (README).
sdasz80 -plosgff crt0.rel "$here/crt0.s"
sdcc -mz80 --debug -c "$here/hello.c" -o hello.rel
sdcc -mz80 --debug --no-std-crt0 --code-loc 0x7000 --data-loc 0x8800 -o hello.ihx crt0.rel hello.rel
