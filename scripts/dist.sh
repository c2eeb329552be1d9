#!/usr/bin/env bash
# Builds the release archive of the installed version folder,
#   OUT/ledgerloft-<version>-linux-x86_64.tar.gz   (holding <version>/ledgerloft)
# and, when MINISIGN_KEY names a minisign secret key, its signature
# (.minisig beside it) and the update manifest OUT/latest.json:
#   { version, notes, pub_date, platforms: { "linux-x86_64": { url, signature } } }
# The download address is DIST_BASE_URL (default: the folder of the build's
# update endpoint) followed by the archive's name; NOTES are the release notes.
# Usage: [MINISIGN_KEY=key] [DIST_BASE_URL=https://…] [NOTES=…] dist.sh BUILD_DIR OUT_DIR
set -euo pipefail
BUILD="${1:?usage: dist.sh BUILD_DIR OUT_DIR}"
OUT="${2:?usage: dist.sh BUILD_DIR OUT_DIR}"
BIN="$BUILD/bin/ledgerloft"
[ -x "$BIN" ] || { echo "dist: $BIN is missing (make host)" >&2; exit 1; }
VERSION="$("$BIN" --version | sed -n 's/^Ledgerloft //p')"
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.+-]+)?$ ]] || { echo "dist: $BIN reports no version" >&2; exit 1; }

NAME="ledgerloft-$VERSION-linux-x86_64.tar.gz"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -m 0755 "$stage/$VERSION"
install -m 0755 "$BIN" "$stage/$VERSION/ledgerloft"
# The same inputs give the same archive: fixed owner, order and times.
MTIME="${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || date +%s)}"
tar -C "$stage" --format=ustar --owner=0 --group=0 --numeric-owner --sort=name --mtime="@$MTIME" \
  -cf - "$VERSION" | gzip -9n >"$OUT/$NAME"
echo "dist: $OUT/$NAME"

if [ -z "${MINISIGN_KEY:-}" ]; then
  echo "dist: no MINISIGN_KEY given: the archive is not signed and no manifest is written"
  exit 0
fi
rm -f "$OUT/$NAME.minisig"
minisign -S -s "$MINISIGN_KEY" -m "$OUT/$NAME" -x "$OUT/$NAME.minisig" -t "ledgerloft $VERSION linux-x86_64"

if [ -z "${DIST_BASE_URL:-}" ]; then
  endpoint="$(sed -n 's/^LEDGERLOFT_UPDATE_ENDPOINT:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)"
  [ -n "$endpoint" ] || { echo "dist: set DIST_BASE_URL (no update endpoint in $BUILD/CMakeCache.txt)" >&2; exit 1; }
  DIST_BASE_URL="${endpoint%/*}"
fi
case "$DIST_BASE_URL" in https://*) ;; *) echo "dist: DIST_BASE_URL must be an https address" >&2; exit 1 ;; esac

python3 - "$OUT/latest.json" "$VERSION" "${NOTES:-}" "${DIST_BASE_URL%/}/$NAME" "$OUT/$NAME.minisig" <<'PY'
import datetime, json, sys
out, version, notes, url, sig = sys.argv[1:]
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": url, "signature": open(sig, encoding="utf-8").read()}},
}
with open(out, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "dist: $OUT/latest.json"
