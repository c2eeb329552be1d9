#!/bin/sh
# The real application under a virtual X display, driven through
# WebKitWebDriver: open a fixture from the command line, type into a cell,
# save with Ctrl+S and read the saved file back with our CLI and LibreOffice;
# a larger workbook opened in steps; then the dialogs (tips, links bar, pivot, templates, find, Go To).
# Uses the executables of $LEDGERLOFT_BUILD_DIR (default: build).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
for exe in ledgerloft ledgerloft-cli; do
  [ -x "$BUILD/bin/$exe" ] || { echo "app e2e: $BUILD/bin/$exe is missing (make host cli)" >&2; exit 1; }
done
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/app"
mkdir -p "$HOME" "$LL_SCRATCH"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$ROOT/tests/e2e/app/app_test.py" "$@" || status=1
# A larger workbook opened in steps, with "Opening…" and progress drawn first.
xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$ROOT/tests/e2e/app/open_steps_test.py" "$@" || status=1
# The dialogs in a profile of their own: its first start shows the tips.
DIALOGS_PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE" "$DIALOGS_PROFILE"' EXIT
HOME="$DIALOGS_PROFILE/home" XDG_CONFIG_HOME="$DIALOGS_PROFILE/config" XDG_DATA_HOME="$DIALOGS_PROFILE/data" \
  XDG_CACHE_HOME="$DIALOGS_PROFILE/cache" sh -c 'mkdir -p "$HOME" && exec "$@"' sh \
  xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$ROOT/tests/e2e/app/dialogs_test.py" "$@" || status=1
exit $status
