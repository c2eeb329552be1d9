#!/usr/bin/env bash
# Runs a command with a real Secret Service of its own: a private session bus
# (dbus-run-session) and gnome-keyring's secrets component, unlocked with a
# throwaway password, under a fresh temporary HOME that is removed afterwards.
#   tests/account/with-keyring.sh COMMAND [ARG...]
set -euo pipefail

if [ -z "${LL_KEYRING_INNER:-}" ]; then
  home="$(mktemp -d -t ll-keyring-XXXXXX)"
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/.cache" "$home/.local/share" "$home/runtime"
  chmod 700 "$home/runtime"
  status=0
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
    LL_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus.
echo -n ll-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec "$@"
