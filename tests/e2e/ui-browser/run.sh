#!/usr/bin/env bash
# The built UI in headless Chromium against an in-page stand-in for the host:
# open a fixture, edit, fill, resize, save and the unsaved-changes guard.
# LL_UI_DIR overrides the built UI (default build/ui).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
UI_DIR=${LL_UI_DIR:-build/ui}
for f in "$UI_DIR/index.html" "$UI_DIR/ledgerloft-engine.js" "$UI_DIR/ledgerloft-engine.wasm"; do
  [ -f "$f" ] || { echo "ui-browser: $f is missing (make ui)" >&2; exit 1; }
done
LL_UI_DIR="$UI_DIR" exec node tests/e2e/ui-browser/ui.mjs
