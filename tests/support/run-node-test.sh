#!/bin/sh
# Runs a Node test of a client (MCP, DAP, GDB) when Node and the client's npm
# package are there; otherwise says why and skips (status 77), or fails where
# everything is required (CI=true or VORN_REQUIRE_SHARED=1).
# Usage: run-node-test.sh DIR PACKAGE SCRIPT ARGS... (PACKAGE "-": none needed;
# SCRIPT and node_modules in DIR)
dir=$1
package=$2
script=$3
shift 3
missing=""
command -v node >/dev/null 2>&1 || missing="node"
[ -z "$missing" ] && [ "$package" != - ] && [ ! -f "$dir/node_modules/$package/package.json" ] &&
  missing="$package (run npm ci in $dir, or tools/install-deps.sh --test)"
if [ -n "$missing" ]; then
  echo "$script skipped: $missing is missing"
  if [ "${CI:-}" = true ] || [ "${VORN_REQUIRE_SHARED:-}" = 1 ]; then exit 1; fi
  exit 77
fi
exec node "$dir/$script" "$@"
