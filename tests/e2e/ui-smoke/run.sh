#!/usr/bin/env bash
# The built UI in headless Chromium: the start view and the engine module.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
for f in build/ui/index.html build/ui/ledgerloft-engine.js build/ui/ledgerloft-engine.wasm; do
  [ -f "$f" ] || { echo "ui-smoke: $f is missing (make ui)" >&2; exit 1; }
done
exec node tests/e2e/ui-smoke/smoke.mjs
