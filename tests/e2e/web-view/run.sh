#!/bin/sh
# The locked-down web view of the real application under a virtual X display:
# its Content-Security-Policy, navigation and window rules, with two local
# HTTP servers (one standing for the account service) that count what reaches
# them. Uses the executables of $LEDGERLOFT_BUILD_DIR (default: build).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
[ -x "$BUILD/bin/ledgerloft" ] || { echo "web-view e2e: $BUILD/bin/ledgerloft is missing (make host)" >&2; exit 1; }
for tool in xvfb-run WebKitWebDriver xdotool; do
  command -v "$tool" >/dev/null || { echo "web-view e2e: $tool is missing (make deps)" >&2; exit 1; }
done
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT
export HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
  XDG_CACHE_HOME="$PROFILE/cache" LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/web-view"
mkdir -p "$HOME" "$LL_SCRATCH"
# Debian's own Python: python3-openpyxl is installed for it.
exec xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$ROOT/tests/e2e/web-view/web_view_test.py" "$@"
