#!/usr/bin/env bash
# Builds the record set fuzz target with clang and runs it over a copy of the
# seed corpus.   usage: scripts/fuzz.sh [SECONDS]   (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak, a hang or a sanitizer
# report; the input that caused it is kept in build-fuzz/fuzz/artifacts/.
# Each target's progress goes to build-fuzz/fuzz/logs/TARGET.log; the output
# shows one summary line per target (executions, coverage, crashes) and, for
# a target that failed, the report from its log.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVELM_FUZZ=ON -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_record_set fuzz_soap_response

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz/artifacts" "$build/fuzz/logs"

# UBSan reports must stop the run even when the build lets them recover.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# summarize TARGET LOG STATUS: one line from libFuzzer's closing statistics;
# after a failure, the report that stopped it.
summarize() {
  local target=$1 log=$2 status=$3 done_line execs cov features corpus
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  [ -n "$done_line" ] || done_line=$(grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$done_line")
  if [ "$status" -eq 0 ]; then
    echo "$target: ${execs:-?} executions, coverage ${cov:-?} edges, ${features:-?} features, corpus ${corpus:-?}, 0 crashes"
    return
  fi
  echo "$target: FAILED (exit status $status) after ${execs:-?} executions, coverage ${cov:-?} edges; log: $log"
  # From the first line of the report to the end, or the log's tail when
  # no report line is recognised.
  local report
  report=$(awk '/ERROR: |runtime error:|^SUMMARY: |deadly signal|Test unit written to|ALARM: |out-of-memory/ { on = 1 } on' "$log")
  [ -n "$report" ] || report=$(tail -n 40 "$log")
  head -n 150 <<<"$report"
}

# run TARGET SECONDS CORPUS [extra libFuzzer flags...]
run() {
  local target=$1 time=$2 corpus=$3 log status=0
  shift 3
  log="$build/fuzz/logs/$target.log"
  mkdir -p "$work/$target"
  cp "$root/fuzz/$corpus"/* "$work/$target/"
  echo "==== $target for ${time}s ===="
  "$build/fuzz/$target" \
    -max_total_time="$time" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz/artifacts/$target-" \
    -print_final_stats=1 \
    "$@" \
    "$work/$target" >"$log" 2>&1 || status=$?
  summarize "$target" "$log" "$status"
  return "$status"
}

run fuzz_record_set "$seconds" corpus -dict="$root/fuzz/packet.dict"
run fuzz_soap_response $(( (seconds + 1) / 2 )) corpus-soap
