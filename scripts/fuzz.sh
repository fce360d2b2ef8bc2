#!/usr/bin/env bash
# Builds the record set fuzz target with clang and runs it over a copy of the
# seed corpus.   usage: scripts/fuzz.sh [SECONDS]   (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak, a hang or a sanitizer
# report; the input that caused it is kept in build-fuzz/fuzz/artifacts/.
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
mkdir -p "$build/fuzz/artifacts"

# UBSan reports must stop the run even when the build lets them recover.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# run TARGET SECONDS CORPUS [extra libFuzzer flags...]
run() {
  local target=$1 time=$2 corpus=$3
  shift 3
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
    "$work/$target"
}

run fuzz_record_set "$seconds" corpus -dict="$root/fuzz/packet.dict"
run fuzz_soap_response $(( (seconds + 1) / 2 )) corpus-soap
