#!/usr/bin/env bash
# Builds the engine's C/C++ dependencies (zlib, pugixml) for WebAssembly.
# Emscripten's ports would download their own sources, so the sources come
# from Debian's source packages instead, fetched with a private apt state so
# the machine's apt configuration is left alone. Everything is cached under
# DEST (default build/wasm-deps); a finished dependency is not rebuilt.
#
#   scripts/wasm-deps.sh [DEST]
# Leaves DEST/include (zlib.h, zconf.h, pugixml.hpp, pugiconfig.hpp, and
# nlohmann/ copied from the system's header-only package) and DEST/lib
# (libz.a, libpugixml.a).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEST="${1:-$ROOT/build/wasm-deps}"
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"
# emcc's JS optimiser needs Debian's node modules (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

if [ -f "$DEST/lib/libz.a" ] && [ -f "$DEST/lib/libpugixml.a" ] && [ -f "$DEST/include/nlohmann/json.hpp" ]; then
  exit 0
fi

APT="$DEST/apt"
SRC="$DEST/src"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/parts" "$SRC" \
  "$DEST/include" "$DEST/lib" "$DEST/obj"

# The machine's main Debian source (its first stanza: mirror, suites and
# keyring) as deb-src. The security archive is left out: its mirror here does
# not carry every source package it lists.
sed -n '1,/^$/p' /etc/apt/sources.list.d/debian.sources \
  | sed 's/^Types: deb$/Types: deb-src/' > "$APT/parts/src.sources"
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT/parts"
  -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache"
  -o Debug::NoLocking=1 -o APT::Sandbox::User=root)

fetch_source() {  # package -> prints the unpacked directory
  local pkg="$1" dir
  dir="$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n1)"
  if [ -z "$dir" ]; then
    if [ ! -f "$APT/.updated" ]; then
      apt-get "${APT_OPTS[@]}" update >&2
      touch "$APT/.updated"
    fi
    (cd "$SRC" && apt-get "${APT_OPTS[@]}" source "$pkg" >&2)
    dir="$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -n1)"
  fi
  [ -n "$dir" ] || { echo "wasm-deps: could not unpack the $pkg sources" >&2; exit 1; }
  echo "$dir"
}

# Header-only; emcc's sysroot does not see /usr/include, and adding all of it
# would mix glibc headers into the build.
if [ ! -f "$DEST/include/nlohmann/json.hpp" ]; then
  rm -rf "$DEST/include/nlohmann"
  cp -r /usr/include/nlohmann "$DEST/include/nlohmann"
fi

if [ ! -f "$DEST/lib/libz.a" ]; then
  z="$(fetch_source zlib)"
  rm -rf "$DEST/obj/zlib" && mkdir -p "$DEST/obj/zlib"
  for f in adler32 crc32 deflate infback inffast inflate inftrees trees zutil compress uncompr; do
    emcc -O2 -I"$z" -c "$z/$f.c" -o "$DEST/obj/zlib/$f.o"
  done
  cp "$z/zlib.h" "$z/zconf.h" "$DEST/include/"
  rm -f "$DEST/lib/libz.a.tmp"
  emar rcs "$DEST/lib/libz.a.tmp" "$DEST"/obj/zlib/*.o
  mv "$DEST/lib/libz.a.tmp" "$DEST/lib/libz.a"
fi

if [ ! -f "$DEST/lib/libpugixml.a" ]; then
  p="$(fetch_source pugixml)"
  rm -rf "$DEST/obj/pugixml" && mkdir -p "$DEST/obj/pugixml"
  # Same exception mode as the engine, so parse failures can be thrown through it.
  em++ -O2 -std=c++17 -fwasm-exceptions -c "$p/src/pugixml.cpp" -o "$DEST/obj/pugixml/pugixml.o"
  cp "$p/src/pugixml.hpp" "$p/src/pugiconfig.hpp" "$DEST/include/"
  rm -f "$DEST/lib/libpugixml.a.tmp"
  emar rcs "$DEST/lib/libpugixml.a.tmp" "$DEST/obj/pugixml/pugixml.o"
  mv "$DEST/lib/libpugixml.a.tmp" "$DEST/lib/libpugixml.a"
fi
