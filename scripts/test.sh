#!/usr/bin/env bash
# Every test suite of the project, in order, stopping at the first failure.
# Each stage is timed; the last line counts the stages that passed and failed.
#
# The WebAssembly module and the built user interface come before the native
# build because the host embeds build/ui; the slow suites (WebAssembly and
# end-to-end) come last.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
MAKE="${MAKE:-make}"
JOBS="${JOBS:-2}"

passed=0
failed=0
summary=()
start_all=$SECONDS

stage() {  # name, command...
  local name="$1" t0=$SECONDS rc
  shift
  echo
  echo "=== $name"
  "$@"
  rc=$?
  local took=$((SECONDS - t0))
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    summary+=("  ok    ${took}s  $name")
  else
    failed=$((failed + 1))
    summary+=("  FAIL  ${took}s  $name")
    finish
  fi
}

finish() {
  echo
  echo "=== stages (total $((SECONDS - start_all))s)"
  printf '%s\n' "${summary[@]}"
  echo "stages: $passed passed, $failed failed"
  [ $failed -eq 0 ] && exit 0 || exit 1
}

native_tests() {
  (cd build && ctest --output-on-failure -j"$JOBS")
}

stage "engine module (WebAssembly)" "$MAKE" --no-print-directory wasm
stage "ui unit tests (vitest)" "$MAKE" --no-print-directory ui-test
stage "ui build" "$MAKE" --no-print-directory ui
stage "native build" "$MAKE" --no-print-directory native
stage "native tests (ctest)" native_tests
stage "engine module in Node" "$MAKE" --no-print-directory wasm-node-test
stage "engine suites in WebAssembly" "$MAKE" --no-print-directory wasm-test
stage "end-to-end" "$MAKE" --no-print-directory e2e
finish
