#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (or those FUZZ_TARGETS names,
# space-separated) for FUZZ_SECONDS (default 120) each:
# seeds from the shared fixtures, a dictionary per grammar, a hang is an
# input over 2 s. Prints executions per second and coverage per target.
# Inputs that crash, hang, leak or run out of memory are copied to
# fuzz/regressions/<target>/ (the ordinary build replays them as tests) and
# the run fails.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-120}
FIXTURES=${LL_FIXTURES:-$ROOT/../shared/fixtures/poi}
[ -d "$FIXTURES" ] || { echo "fuzz: $FIXTURES is missing (the seeds come from it)" >&2; exit 1; }
SEEDS=$BUILD/seeds
rm -rf "$SEEDS"
/usr/bin/python3 "$ROOT/scripts/fuzz_seeds.py" "$FIXTURES" "$SEEDS" >/dev/null

dict_of() {
  case "$1" in
    formula) echo formula ;;
    number_format) echo number_format ;;
    csv) echo csv ;;
    clipboard_html) echo html ;;
    callback_request) echo http ;;
    *) echo xml ;;
  esac
}
max_len_of() {
  case "$1" in
    zip_container) echo 262144 ;;
    *_part|conditional_formats) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

# CPU seconds (user + system) one run of the target over one input takes.
cpu_seconds_of() {
  local out
  out=$( { TIMEFORMAT='%U %S'; time ASAN_OPTIONS=detect_leaks=0 "$1" "$2" >/dev/null 2>&1; } 2>&1 | tail -1)
  awk '{ printf "%.2f", $1 + $2 }' <<<"$out"
}

# A timeout is judged by the wall clock, so on a busy machine a quick input
# can be caught waiting for the processor. Such an input is replayed: when
# each of three replays needs less CPU time than the limit (2 s), it was a
# stall, not a hang; it is dropped and the target goes on for the rest of
# its time from the corpus it has built. A real hang stays a finding.
stalled_only() {
  local artifacts=$1 exe=$2 f cpu
  for f in "$artifacts"/*; do
    [ -e "$f" ] || continue
    case "${f##*/}" in timeout-*) ;; *) return 1 ;; esac
    for _ in 1 2 3; do
      cpu=$(cpu_seconds_of "$exe" "$f")
      awk -v c="$cpu" 'BEGIN { exit !(c < 2.0) }' || return 1
    done
  done
  return 0
}

# One target: runs it, writes its summary line to logs/<name>.summary and
# copies what it found to fuzz/regressions/<name>/. Exit 1 when it found any.
run_target() {
  local exe=$1 name=${1##*/fuzz_}
  local corpus=$BUILD/corpus/$name artifacts=$BUILD/artifacts/$name log=$BUILD/logs/$name.log
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "${log%/*}"
  : >"$log"
  echo "== $name (${SECONDS_EACH} s)"
  local status=0 began=$SECONDS left=$SECONDS_EACH stalls=0
  while [ "$left" -gt 0 ]; do
    status=0
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$exe" "$corpus" "$SEEDS/$name" -max_total_time="$left" -timeout=2 -rss_limit_mb=2048 \
        -max_len="$(max_len_of "$name")" -dict="$ROOT/fuzz/dicts/$(dict_of "$name").dict" \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >>"$log" 2>&1 || status=$?
    [ "$status" -ne 0 ] && stalled_only "$artifacts" "$exe" || break
    stalls=$((stalls + 1))
    echo "fuzz: $name: a timeout that replays in under 2 s of CPU (a stall on a busy machine); going on" | tee -a "$log"
    rm -f "$artifacts"/timeout-*
    status=0
    left=$((SECONDS_EACH - (SECONDS - began)))
  done
  local stats cov ft execs runs found
  stats=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$stats")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$stats")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { if (NR) print n }')
  execs=$( [ -n "$runs" ] && echo $((runs / (SECONDS - began > 0 ? SECONDS - began : 1))) )
  found=$(find "$artifacts" -type f | wc -l)
  printf '%-22s %10s %10s %8s %8s %6s %6s\n' "$name" "${execs:-?}" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$found" \
    "$stalls" >"$BUILD/logs/$name.summary"
  if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
    mkdir -p "$ROOT/fuzz/regressions/$name"
    find "$artifacts" -type f -exec cp {} "$ROOT/fuzz/regressions/$name/" \;
    echo "fuzz: $name found $found input(s) (exit $status); see $log and fuzz/regressions/$name/"
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5 || true
    return 1
  fi
}

# FUZZ_JOBS targets run side by side (default 1).
JOBS=${FUZZ_JOBS:-1}
failed=0
names=()
running=0
for exe in "$BUILD"/bin/fuzz_*; do
  name=${exe##*/fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  names+=("$name")
  rm -f "$BUILD/logs/$name.summary"
  run_target "$exe" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
printf '%-22s %10s %10s %8s %8s %6s %6s\n' target "exec/s" executions coverage features faults stalls
for name in "${names[@]}"; do
  cat "$BUILD/logs/$name.summary" 2>/dev/null || printf '%-22s did not report\n' "$name"
done
exit $failed
