#!/usr/bin/env bash
# The built UI in headless Chromium against an in-page stand-in for the host:
# open a fixture, edit, fill, resize, save and the unsaved-changes guard
# (ui.mjs); every ribbon group, read back from the saved file with
# ledgerloft-cli (ribbon.mjs); and every dialog of the window (dialogs.mjs).
# LL_UI_DIR overrides the built UI (default build/ui).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
UI_DIR=${LL_UI_DIR:-build/ui}
for f in "$UI_DIR/index.html" "$UI_DIR/ledgerloft-engine.js" "$UI_DIR/ledgerloft-engine.wasm"; do
  [ -f "$f" ] || { echo "ui-browser: $f is missing (make ui)" >&2; exit 1; }
done
status=0
LL_UI_DIR="$UI_DIR" node tests/e2e/ui-browser/ui.mjs || status=1
LL_UI_DIR="$UI_DIR" node tests/e2e/ui-browser/ribbon.mjs || status=1
LL_UI_DIR="$UI_DIR" node tests/e2e/ui-browser/dialogs.mjs || status=1
exit $status
