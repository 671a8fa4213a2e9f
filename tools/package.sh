#!/usr/bin/env bash
# Builds vorn with link-time optimisation and makes its Debian package,
# build-package/vorn_VERSION_ARCH.deb
# (CPack; dpkg-shlibdeps names its dependencies). Needs the packages of
# tools/packages-package.txt: tools/install-deps.sh --package.
# VORN_BUILD_DIR chooses another build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${VORN_BUILD_DIR:-build-package}
. tools/build-tree.sh
cmake -S . -B "$B" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DVORN_LTO=ON > /dev/null
cmake --build "$B" -j"$(nproc)" --target package
ls "$B"/vorn_*.deb
