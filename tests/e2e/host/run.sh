#!/bin/sh
# End-to-end tests of the desktop host under a virtual X display.
# Uses the host executables of $LEDGERLOFT_BUILD_DIR (default: build), building
# them there when they are missing.
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
BIN=$BUILD/bin

if [ ! -x "$BIN/ledgerloft" ] || [ ! -x "$BIN/ledgerloft_e2e" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DLEDGERLOFT_HOST=ON >/dev/null
  cmake --build "$BUILD" -j2 --target ledgerloft ledgerloft_e2e
fi

# A throw-away profile: the host writes its recent files and web data there.
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BIN"
mkdir -p "$HOME"
unset USERPROFILE || true

exec xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$ROOT/tests/e2e/host/driver.py" "$@"
