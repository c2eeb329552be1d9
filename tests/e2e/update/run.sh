#!/bin/sh
# Self-update end to end: an installed 0.5.6 finds 0.5.7 on a local HTTPS
# server (loopback only, certificate from a CA made for this run), downloads
# it, verifies its minisign signature and relaunches into it; a wrongly
# signed archive installs nothing. Builds two hosts with this run's server
# address and public key (the secret key never leaves the scratch folder).
# Needs the built UI (make ui).
set -eu
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
SCRATCH="$ROOT/build/e2e/update"
UI_DIR="$ROOT/build/ui"
[ -f "$UI_DIR/index.html" ] || { echo "update e2e: $UI_DIR is missing (make ui)" >&2; exit 1; }
for tool in minisign openssl WebKitWebDriver xvfb-run cmake; do
  command -v "$tool" >/dev/null || { echo "update e2e: $tool is missing (make deps)" >&2; exit 1; }
done
mkdir -p "$SCRATCH"
WORK=$(mktemp -d "$SCRATCH/run-XXXXXX")
# The web view's helper processes of a relaunched window may still be writing
# their cache for a moment after it ended.
trap 'rm -rf "$WORK" 2>/dev/null || { sleep 3; rm -rf "$WORK"; }' EXIT

# Keys: the release key the test builds trust, and another one.
minisign -G -W -p "$WORK/release.pub" -s "$WORK/release.key" >/dev/null
minisign -G -W -p "$WORK/other.pub" -s "$WORK/other.key" >/dev/null
PUBKEY=$(base64 -w0 "$WORK/release.pub")

# A certificate authority for this run and a server certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Ledgerloft test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$WORK/server.ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial -days 1 \
  -extfile "$WORK/server.ext" -out "$WORK/server.pem" 2>/dev/null

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
BASE="https://127.0.0.1:$PORT/updates/tallyvane"

# The two releases, built like production ones but for this server and key.
for version in 0.5.6 0.5.7; do
  cmake -S "$ROOT" -B "$SCRATCH/build-$version" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDGERLOFT_HOST=ON \
    -DLEDGERLOFT_TESTS=OFF -DLEDGERLOFT_UI_DIR="$UI_DIR" -DLEDGERLOFT_VERSION="$version" \
    -DLEDGERLOFT_UPDATE_ENDPOINT="$BASE/latest.json" -DLEDGERLOFT_UPDATE_PUBKEY="$PUBKEY" >/dev/null
  cmake --build "$SCRATCH/build-$version" --target ledgerloft -j"${JOBS:-2}" >"$WORK/build-$version.log" 2>&1 ||
    { tail -30 "$WORK/build-$version.log" >&2; exit 1; }
done

"$ROOT/scripts/install.sh" "$WORK/prefix" "$SCRATCH/build-0.5.6" >/dev/null
MINISIGN_KEY="$WORK/release.key" DIST_BASE_URL="$BASE" NOTES="Faster opening of large workbooks." \
  "$ROOT/scripts/dist.sh" "$SCRATCH/build-0.5.7" "$WORK/site/good" >/dev/null
# A manifest naming the installed version itself.
MINISIGN_KEY="$WORK/release.key" DIST_BASE_URL="$BASE" "$ROOT/scripts/dist.sh" "$SCRATCH/build-0.5.6" "$WORK/site/same" >/dev/null
# The same archive (the build is reproducible) signed with the other key.
MINISIGN_KEY="$WORK/other.key" DIST_BASE_URL="$BASE" NOTES="Faster opening of large workbooks." \
  "$ROOT/scripts/dist.sh" "$SCRATCH/build-0.5.7" "$WORK/site/bad" >/dev/null

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" \
  LL_HOST_BIN_DIR="$WORK/prefix/bin" LL_WORK="$WORK" LL_PORT="$PORT" SSL_CERT_FILE="$WORK/ca.pem" \
  LL_SCRATCH="$WORK/scratch"
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$ROOT/tests/e2e/update/update_test.py"
