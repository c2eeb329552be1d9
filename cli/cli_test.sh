#!/bin/sh
# Checks ledgerloft-cli from the outside: exit statuses, the version line,
# one-line errors on stderr, and dump's JSON narrowed by --sheet and --range.
# usage: cli_test.sh CLI FIXTURES_DIR
set -u
cli=$1
fixtures=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect_error NAME ARGS...: exit status 1, nothing on stdout, exactly one line on stderr.
expect_error() {
  name=$1
  shift
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1"
  [ ! -s "$tmp/out" ] || fail "$name: unexpected stdout: $(cat "$tmp/out")"
  lines=$(wc -l <"$tmp/err")
  [ "$lines" -eq 1 ] || fail "$name: $lines lines on stderr: $(cat "$tmp/err")"
}

out=$("$cli" --version)
[ $? -eq 0 ] || fail "--version exit status"
[ "$out" = "ledgerloft-cli 0.5.6" ] || fail "--version printed '$out'"

"$cli" --help | grep -q "dump FILE" || fail "--help does not list dump"

expect_error "unknown command" no-such-command
expect_error "no arguments"
expect_error "missing file" dump "$tmp/missing.xlsx"
expect_error "dump without file" dump
expect_error "bad range" dump "$fixtures/poi/SampleSS.xlsx" --range A1:
expect_error "unknown sheet" dump "$fixtures/poi/SampleSS.xlsx" --sheet "No Such Sheet"
printf 'not a zip\nsecond line\n' >"$tmp/garbage.xlsx"
expect_error "not a workbook" dump "$tmp/garbage.xlsx"

if command -v python3 >/dev/null 2>&1; then
  "$cli" dump "$fixtures/poi/SampleSS.xlsx" --sheet "First Sheet" --range b2:a1 >"$tmp/dump.json" ||
    fail "dump exit status"
  python3 - "$tmp/dump.json" <<'PY' || fail "dump JSON"
import json, sys
wb = json.load(open(sys.argv[1]))
assert wb["name"] == "SampleSS.xlsx", wb["name"]
assert "sourceBytes" not in wb
assert [s["name"] for s in wb["sheets"]] == ["First Sheet"], wb["sheets"]
cells = wb["sheets"][0]["cells"]
assert set(cells) <= {"A1", "A2", "B1", "B2"} and cells, sorted(cells)
a1 = cells["A1"]
assert a1["value"] == "Test spreadsheet" and a1["text"] == "Test spreadsheet", a1
for field in ("row", "col", "value", "cached", "styleId", "text"):
    assert field in a1, field
PY
fi

[ "$failures" -eq 0 ] || exit 1
echo "cli tests passed"
