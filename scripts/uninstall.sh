#!/usr/bin/env bash
# Removes what install.sh put below PREFIX: every installed version, the
# command, the desktop entry, the MIME types and the icons.
# Usage: uninstall.sh PREFIX
set -euo pipefail
PREFIX="${1:?usage: uninstall.sh PREFIX}"
case "$PREFIX" in /*) ;; *) PREFIX="$(pwd)/$PREFIX" ;; esac
SHARE="$PREFIX/share"

rm -rf "$PREFIX/lib/ledgerloft"
# Only our own link: a different program of that name stays.
if [ -L "$PREFIX/bin/ledgerloft" ] && [ "$(readlink "$PREFIX/bin/ledgerloft")" = ../lib/ledgerloft/current/ledgerloft ]; then
  rm -f "$PREFIX/bin/ledgerloft"
fi
rm -f "$SHARE/applications/ledgerloft.desktop" "$SHARE/mime/packages/ledgerloft.xml"
rm -f "$SHARE"/icons/hicolor/*/apps/ledgerloft.png "$SHARE/icons/hicolor/scalable/apps/ledgerloft.svg"
# Icon folders only we filled go too; shared ones keep their other icons.
for dir in "$SHARE"/icons/hicolor/*/apps; do
  [ -d "$dir" ] && rmdir --ignore-fail-on-non-empty "$dir" "$(dirname "$dir")"
done

if [ -d "$SHARE/mime/packages" ] && command -v update-mime-database >/dev/null; then
  update-mime-database "$SHARE/mime" >/dev/null 2>&1 || true
fi
if [ -d "$SHARE/applications" ] && command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$SHARE/applications" || true
fi
if [ -d "$SHARE/icons/hicolor" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$SHARE/icons/hicolor" 2>/dev/null || true
fi
echo "Removed Ledgerloft from $PREFIX"
