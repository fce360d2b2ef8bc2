#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over a copy of its seed
# corpus.
#   usage: scripts/fuzz.sh [SECONDS]           (default 60) CI: the targets
#            share 1.7 x SECONDS between them, the record set and payload
#            targets with the largest part
#          scripts/fuzz.sh --campaign MINUTES  before a release: every target
#            MINUTES minutes on a corpus kept in build-fuzz/fuzz/campaign/
#            across runs; all targets run even when one fails, and a table
#            of the results follows at the end
# Exits non-zero when the fuzzer finds a crash, a leak, a hang or a sanitizer
# report; the input that caused it is kept in build-fuzz/fuzz/artifacts/.
# Each target's progress goes to build-fuzz/fuzz/logs/TARGET.log; the output
# shows one summary line per target (executions, coverage, crashes) and, for
# a target that failed, the report from its log.
set -euo pipefail

usage() {
  echo "usage: $0 [SECONDS] | $0 --campaign MINUTES" >&2
  exit 2
}
campaign_minutes=
if [ "${1:-}" = --campaign ]; then
  campaign_minutes=${2:-}
  if ! [[ $campaign_minutes =~ ^[1-9][0-9]*$ ]] || [ $# -ne 2 ]; then usage; fi
  seconds=0
else
  seconds=${1:-60}
  if ! [[ $seconds =~ ^[0-9]+$ ]] || [ $# -gt 1 ]; then usage; fi
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVELM_FUZZ=ON -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
targets=(fuzz_record_set fuzz_soap_response fuzz_payload fuzz_http_head fuzz_console_encoder fuzz_command_line
  fuzz_checkpoint)
cmake --build "$build" -j2 --target "${targets[@]}"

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
  local dir=$work/$target
  if [ -n "$campaign_minutes" ]; then
    # A campaign goes on from the corpus the earlier ones grew.
    dir=$build/fuzz/campaign/$target
  fi
  mkdir -p "$dir"
  cp -n "$root/fuzz/$corpus"/* "$dir/"
  echo "==== $target for ${time}s ===="
  "$build/fuzz/$target" \
    -max_total_time="$time" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz/artifacts/$target-" \
    -print_final_stats=1 \
    "$@" \
    "$dir" </dev/null >"$log" 2>&1 || status=$?
  summarize "$target" "$log" "$status"
  return "$status"
}

# Large inputs reach what only size brings out: several inflate chunks,
# Base64 pieces and reader buffers, and the text limit.
large=-max_len=131072

# target TIME corpus [flags...], one line each
plan() {
  local time=$1
  cat <<PLAN
fuzz_record_set $(( time / 2 )) corpus -dict=$root/fuzz/packet.dict $large
fuzz_soap_response $(( time / 3 )) corpus-soap
fuzz_payload $(( time / 3 )) corpus-payload $large
fuzz_http_head $(( time / 6 )) corpus-http-head
fuzz_console_encoder $(( time / 6 )) corpus-console
fuzz_command_line $(( time / 6 )) corpus-command-line
fuzz_checkpoint $(( time / 10 )) corpus-checkpoint
PLAN
}

if [ -z "$campaign_minutes" ]; then
  # 1.7 x SECONDS in all, at least a second per target.
  while read -r target time corpus flags; do
    # shellcheck disable=SC2086  # flags are words
    run "$target" $(( time > 0 ? time : 1 )) "$corpus" $flags
  done < <(plan "$seconds")
  exit 0
fi

# Campaign: every target for the whole time; the table says how each did.
summaries=()
failed=0
while read -r target _ corpus flags; do
  echo "fuzzing $target for $campaign_minutes minute(s) ..."
  status=0
  # shellcheck disable=SC2086  # flags are words
  output=$(run "$target" $(( campaign_minutes * 60 )) "$corpus" $flags 2>&1) || status=$?
  # The summary line; a failure's report stays in the log it names.
  summaries+=("$(sed -n 2p <<<"$output")")
  [ "$status" -eq 0 ] || failed=1
done < <(plan 6)
echo
echo "Campaign of $campaign_minutes minute(s) per target; logs in $build/fuzz/logs, crashes in $build/fuzz/artifacts"
printf '  %s\n' "${summaries[@]}"
exit "$failed"
