#!/usr/bin/env bash
# Installs every system package and npm dependency Ledgerloft needs.
# Idempotent: asks apt only for packages that are missing and runs `npm ci`
# only when ui/node_modules is missing or older than ui/package-lock.json.
set -euo pipefail

# One package a line; append what your part of the project needs.
PACKAGES=(
  # native build and tests
  build-essential
  cmake
  pkg-config
  ccache
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  # make fuzz: clang with libFuzzer and the sanitizer runtimes
  clang
  libclang-rt-14-dev
  # engine libraries
  zlib1g-dev
  libpugixml-dev
  nlohmann-json3-dev
  libicu-dev
  # host
  libbrotli-dev
  brotli
  libgtk-3-dev
  libwebkit2gtk-4.1-dev
  libsecret-1-dev
  libsodium-dev
  # faces with the widths of Calibri, Cambria, Arial, Times New Roman and Courier
  # New: workbooks' columns were sized for those, so cells fit as in Excel
  fonts-crosextra-carlito
  fonts-crosextra-caladea
  fonts-liberation2
  libcurl4-openssl-dev
  minisign
  openssl
  # WebAssembly build (dpkg-dev provides `apt-get source` unpacking)
  emscripten
  dpkg-dev
  # end-to-end tests and peers to check files against
  webkit2gtk-driver
  xvfb
  xauth
  x11-utils
  libxtst6
  xdotool
  # a desktop settings daemon: the dark-scheme switch under Xvfb
  xsettingsd
  chromium
  python3-openpyxl
  python3-cryptography
  libreoffice-calc-nogui
  dbus
  gnome-keyring
  libsecret-tools
  curl
  imagemagick
  # printed pages are checked as text (pdftotext, pdfinfo)
  poppler-utils
)

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
# Node.js may come from another source than Debian (it then ships its own npm),
# so it is only installed when there is no node at all.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  # Other package managers may hold the dpkg lock for a while; wait rather than fail.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
    install -y --no-install-recommends "${missing[@]}"
fi

UI="$ROOT/ui"
if [ -f "$UI/package-lock.json" ]; then
  if [ ! -d "$UI/node_modules" ] || [ "$UI/package-lock.json" -nt "$UI/node_modules" ]; then
    echo "deps: npm ci in ui/"
    (cd "$UI" && npm ci --no-audit --no-fund)
    touch "$UI/node_modules"
  fi
fi
