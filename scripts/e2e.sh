#!/usr/bin/env bash
# Runs every end-to-end suite: each executable tests/e2e/<name>/run.sh, from
# the checkout's root, stopping at the first that exits non-zero.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
shopt -s nullglob
for run in tests/e2e/*/run.sh; do
  if [ ! -x "$run" ]; then
    echo "e2e: $run is not executable" >&2
    exit 1
  fi
  echo "== e2e $(basename "$(dirname "$run")")"
  "$run"
done
