#!/usr/bin/env bash
# Installs the built desktop application for one user (or system-wide with a
# root-owned PREFIX):
#
#   PREFIX/lib/ledgerloft/<version>/ledgerloft   the host, user interface inside
#   PREFIX/lib/ledgerloft/current -> <version>    the version that starts
#   PREFIX/bin/ledgerloft -> ../lib/ledgerloft/current/ledgerloft
#   PREFIX/share/applications/ledgerloft.desktop, the MIME types of .xlsx,
#   .xlsm and .csv, and the icon in the hicolor sizes.
#
# Other installed versions stay; updates install beside them the same way.
# Usage: install.sh PREFIX BUILD_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PREFIX="${1:?usage: install.sh PREFIX BUILD_DIR}"
BUILD="${2:?usage: install.sh PREFIX BUILD_DIR}"
BIN="$BUILD/bin/ledgerloft"
[ -x "$BIN" ] || { echo "install: $BIN is missing (make host)" >&2; exit 1; }
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac

VERSION="$("$BIN" --version | sed -n 's/^Ledgerloft //p')"
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$ ]] || {
  echo "install: $BIN reports no version" >&2
  exit 1
}

LIB="$PREFIX/lib/ledgerloft"
SHARE="$PREFIX/share"
mkdir -p "$LIB" "$PREFIX/bin" "$SHARE/applications" "$SHARE/mime/packages"

# The version folder appears whole or not at all.
stage="$(mktemp -d "$LIB/.install-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$VERSION"
install -m 0755 "$BIN" "$stage/$VERSION/ledgerloft"
chmod 0755 "$stage/$VERSION"
if [ -e "$LIB/$VERSION" ]; then mv -T "$LIB/$VERSION" "$stage/replaced"; fi
mv -T "$stage/$VERSION" "$LIB/$VERSION"
ln -sfn "$VERSION" "$LIB/.current-new" && mv -T "$LIB/.current-new" "$LIB/current"
ln -sfn ../lib/ledgerloft/current/ledgerloft "$PREFIX/bin/ledgerloft"

sed "s|@BINDIR@|$PREFIX/bin|g" "$ROOT/packaging/linux/ledgerloft.desktop.in" >"$SHARE/applications/ledgerloft.desktop"
install -m 0644 "$ROOT/packaging/linux/ledgerloft-mime.xml" "$SHARE/mime/packages/ledgerloft.xml"

ICONS="$SHARE/icons/hicolor"
for size in 16 24 32 48 64 128 256; do
  dir="$ICONS/${size}x${size}/apps"
  mkdir -p "$dir"
  install -m 0644 "$ROOT/ui/public/icons/ledgerloft-$size.png" "$dir/ledgerloft.png"
done
mkdir -p "$ICONS/scalable/apps"
install -m 0644 "$ROOT/packaging/linux/ledgerloft.svg" "$ICONS/scalable/apps/ledgerloft.svg"

# Desktop caches, where the tools exist; a missing tool only delays discovery.
command -v update-mime-database >/dev/null && update-mime-database "$SHARE/mime" >/dev/null 2>&1 || true
command -v update-desktop-database >/dev/null && update-desktop-database -q "$SHARE/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t -f "$ICONS" 2>/dev/null || true

echo "Installed Ledgerloft $VERSION in $PREFIX (start it with $PREFIX/bin/ledgerloft)"
