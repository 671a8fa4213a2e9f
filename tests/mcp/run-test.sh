#!/bin/sh
# Runs one of the MCP tests (the script named first) when Node and the SDK
# are there; otherwise says why and skips (status 77), or fails where
# everything is required.
here=$(cd "$(dirname "$0")" && pwd)
required=no
[ "${CI:-}" = true ] && required=yes
[ "${VORN_REQUIRE_SHARED:-}" = 1 ] && required=yes
missing=""
command -v node >/dev/null 2>&1 || missing="node"
[ -z "$missing" ] && [ ! -f "$here/node_modules/@modelcontextprotocol/sdk/package.json" ] &&
  missing="the MCP SDK (run npm ci in tests/mcp, or tools/install-deps.sh --test)"
if [ -n "$missing" ]; then
  echo "MCP test skipped: $missing is missing"
  [ "$required" = yes ] && exit 1
  exit 77
fi
script=$1
shift
exec node "$here/$script" "$@"
