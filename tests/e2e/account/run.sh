#!/bin/sh
# Signing in and the encrypted settings vault in the real application: a
# local account service, a scripted system browser that follows the
# authorize URL to the loopback callback, and a real Secret Service
# (gnome-keyring on a private session bus) for each of two profiles.
# Uses the executables of $LEDGERLOFT_BUILD_DIR (default: build).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${LEDGERLOFT_BUILD_DIR:-$ROOT/build}
[ -x "$BUILD/bin/ledgerloft" ] || { echo "account e2e: $BUILD/bin/ledgerloft is missing (make host)" >&2; exit 1; }
for tool in dbus-run-session gnome-keyring-daemon curl xvfb-run WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "account e2e: $tool is missing (make deps)" >&2; exit 1; }
done
export LL_HOST_BIN_DIR="$BUILD/bin" LL_SCRATCH="$ROOT/build/e2e/account" LL_ROOT="$ROOT"
rm -rf "$LL_SCRATCH"
mkdir -p "$LL_SCRATCH"
exec xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$ROOT/tests/e2e/account/account_test.py" "$@"
