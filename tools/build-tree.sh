# Sourced by the build scripts, in the repository's root, with B set to the
# build tree: the options for a new tree. Ninja keeps both cores busy across
# targets. ccache, where installed, serves the objects an earlier build of
# the same sources made, also those of another checkout of them: paths are
# taken relative to the checkout.
gen=()
if [[ ! -f "$B/CMakeCache.txt" ]]; then
  if command -v ninja > /dev/null; then gen+=(-G Ninja); fi
  if command -v ccache > /dev/null; then
    gen+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
