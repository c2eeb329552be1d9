#!/bin/sh
# The real application under a virtual X display, driven with real key
# presses and clicks through the X server (xdotool), so that the native
# menu's accelerators see every key as they would on a desktop. The page is
# read back through WebKitWebDriver and the saved file with openpyxl.
# Uses the executables of $LEDGERLOFT_BUILD_DIR (default: build).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
[ -x "$BUILD/bin/ledgerloft" ] || { echo "app-keys e2e: $BUILD/bin/ledgerloft is missing (make host)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "app-keys e2e: xdotool is missing (make deps)" >&2; exit 1; }
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/app-keys"
mkdir -p "$HOME" "$LL_SCRATCH"
# Debian's own Python: python3-openpyxl is installed for it.
exec xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$ROOT/tests/e2e/app-keys/keys_test.py" "$@"
