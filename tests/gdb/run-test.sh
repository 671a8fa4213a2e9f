#!/bin/sh
# Runs gdb_test.mjs when Node is there; otherwise says why and skips (status
# 77), or fails where everything is required.
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "GDB client test skipped: node is missing"
  if [ "${CI:-}" = true ] || [ "${VORN_REQUIRE_SHARED:-}" = 1 ]; then exit 1; fi
  exit 77
fi
exec node "$here/gdb_test.mjs" "$@"
