#!/bin/sh
# Runs dap_test.mjs when Node and the test client are there; otherwise says
# why and skips (status 77), or fails where everything is required.
here=$(cd "$(dirname "$0")" && pwd)
missing=""
command -v node >/dev/null 2>&1 || missing="node"
[ -z "$missing" ] && [ ! -f "$here/node_modules/@vscode/debugadapter-testsupport/package.json" ] &&
  missing="the debug adapter test client (run npm ci in tests/dap, or tools/install-deps.sh --test)"
if [ -n "$missing" ]; then
  echo "DAP test skipped: $missing is missing"
  if [ "${CI:-}" = true ] || [ "${VORN_REQUIRE_SHARED:-}" = 1 ]; then exit 1; fi
  exit 77
fi
exec node "$here/dap_test.mjs" "$@"
