#!/usr/bin/env bash
# Runs every engine test suite compiled to WebAssembly (see engine/wasm/CMakeLists.txt)
# in Node. Stops at the first failing suite.
#   scripts/wasm-test.sh BUILD_DIR
set -euo pipefail
BUILD="${1:?usage: wasm-test.sh BUILD_DIR}"
if [ ! -s "$BUILD/suites.txt" ] || ! grep -q . "$BUILD/suites.txt"; then
  echo "wasm-test: no engine test suites in $BUILD (configure with LL_WASM_TESTS=ON)" >&2
  exit 1
fi
# Tests read fixtures by absolute path (NODERAWFS); run them from the checkout.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
while read -r suite; do
  [ -n "$suite" ] || continue
  echo "== $suite (WebAssembly)"
  node "$BUILD/$suite.js"
done < "$BUILD/suites.txt"
