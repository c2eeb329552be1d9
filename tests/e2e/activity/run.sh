#!/bin/sh
# The real application in a temporary "Kivo Apps" folder with a scripted bot,
# under a virtual X display, driven through WebKitWebDriver: the indicator,
# the open-file marker, the reload of a clean workbook and the conflict
# banner over unsaved changes. Uses the executables of $LEDGERLOFT_BUILD_DIR
# (default: build).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
[ -x "$BUILD/bin/ledgerloft" ] || { echo "activity e2e: $BUILD/bin/ledgerloft is missing (make host)" >&2; exit 1; }
# The bot needs openpyxl, which Debian's python3-openpyxl gives its own interpreter.
PYTHON=/usr/bin/python3
"$PYTHON" -c 'import openpyxl' || { echo "activity e2e: openpyxl is missing (make deps)" >&2; exit 1; }
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/activity" \
  LL_PYTHON="$PYTHON"
mkdir -p "$HOME" "$LL_SCRATCH"
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$PYTHON" "$ROOT/tests/e2e/activity/activity_test.py" "$@"
