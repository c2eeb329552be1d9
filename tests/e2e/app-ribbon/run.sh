#!/bin/sh
# The real application under a virtual X display with a desktop settings
# daemon, driven through WebKitWebDriver: the ribbon formats and freezes a
# workbook that is saved and read back, the title bar switches to Dark and the
# "Matrix" palette, the system appearance follows the desktop's theme live,
# and after a restart the stored appearance is in place from the start.
# Screenshots go to build/e2e/app-ribbon/. Uses the executables of
# $LEDGERLOFT_BUILD_DIR (default: build); Debian's python3 has openpyxl.
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
for exe in ledgerloft ledgerloft-cli; do
  [ -x "$BUILD/bin/$exe" ] || { echo "app-ribbon e2e: $BUILD/bin/$exe is missing (make host cli)" >&2; exit 1; }
done
command -v xsettingsd >/dev/null || { echo "app-ribbon e2e: xsettingsd is missing (make deps)" >&2; exit 1; }
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/app-ribbon"
mkdir -p "$HOME" "$LL_SCRATCH"
exec xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$ROOT/tests/e2e/app-ribbon/ribbon_test.py" "$@"
