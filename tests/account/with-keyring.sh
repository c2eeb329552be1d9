#!/usr/bin/env bash
# Runs a command with a real Secret Service of its own: a private session bus
# (dbus-run-session) and gnome-keyring's secrets component, unlocked with a
# throwaway password. The keyring lives under LL_KEYRING_HOME when that is
# set (a test profile that is started more than once), otherwise under a
# fresh temporary HOME that is removed afterwards.
#   [LL_KEYRING_HOME=DIR] tests/account/with-keyring.sh COMMAND [ARG...]
set -euo pipefail

if [ -z "${LL_KEYRING_INNER:-}" ]; then
  if [ -n "${LL_KEYRING_HOME:-}" ]; then
    home="$LL_KEYRING_HOME"
  else
    home="$(mktemp -d -t ll-keyring-XXXXXX)"
    trap 'rm -rf "$home"' EXIT
  fi
  export HOME="$home"
  export XDG_DATA_HOME="${XDG_DATA_HOME:-$home/.local/share}" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$home/.cache}"
  export XDG_RUNTIME_DIR="$home/.runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  LL_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus.
echo -n ll-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec "$@"
