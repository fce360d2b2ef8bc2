#!/usr/bin/env bash
# Runs every test: unit tests (RelWithDebInfo), the installed files and the
# .deb package, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a short while when
# clang is present. Installs missing packages first.
# Exits non-zero, naming the stage, on the first failure.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

jobs="$(nproc)"
stage="start"
summaries=()
total_passed=0
total_failed=0

on_exit() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo >&2
    echo "==== test.sh: FAILED in stage: ${stage} (exit status ${status}) ====" >&2
  fi
  exit "$status"
}
trap on_exit EXIT

begin() {
  stage="$1"
  echo
  echo "==== ${stage} ===="
}

# Runs ctest on a build folder; keeps its closing line for the summary.
run_ctest() {
  local dir="$1" log line total failed
  log="${dir}/ctest-last.log"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j2 2>&1 | tee "$log"
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  summaries+=("${dir}: ${line:-no ctest summary line}")
  if [ -n "$line" ]; then
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    total_passed=$((total_passed + total - failed))
    total_failed=$((total_failed + failed))
  fi
}

begin "install dependencies"
scripts/install-deps.sh

begin "include check (folder dependencies)"
python3 scripts/check-includes.py

begin "format check (changed lines)"
if git rev-parse --git-dir >/dev/null 2>&1; then
  scripts/check-format.sh
  summaries+=("format: changed lines follow .clang-format")
else
  echo "no git history here: format check skipped"
  summaries+=("format: skipped (no git history)")
fi

begin "configure build (RelWithDebInfo, tests on)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=ON -DVELM_WERROR=ON

begin "compile build"
cmake --build build -j"$jobs"

begin "clang-tidy (the checks .clang-tidy makes errors)"
scripts/tidy.sh --errors-only --build build
summaries+=("clang-tidy: no findings")

begin "unit tests (build)"
run_ctest build

begin "install and package (build)"
scripts/check-install.sh build
scripts/package.sh build | tee build/package.log
deb="$(tail -n 1 build/package.log)"
# apt resolves the package's Depends against this machine without installing it.
apt-get install --simulate "./${deb}" >build/apt-simulate.log
grep -q '^Inst velmscraper ' build/apt-simulate.log
summaries+=("install: every file in place, man pages without warnings; package: ${deb}")

begin "configure build-asan (sanitizers on)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_TESTS=ON \
  -DVELM_SANITIZE=ON -DVELM_BENCH=OFF -DVELM_WERROR=ON

begin "compile build-asan"
cmake --build build-asan -j"$jobs"

begin "unit tests under sanitizers (build-asan)"
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

begin "fuzzing"
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "clang not available: fuzzing skipped"
  summaries+=("fuzz: skipped (no clang)")
elif [ ! -f scripts/fuzz.sh ]; then
  echo "scripts/fuzz.sh not present: fuzzing skipped"
  summaries+=("fuzz: skipped (no scripts/fuzz.sh)")
else
  # fuzz.sh keeps each target's progress in a log; its output is the summary.
  bash scripts/fuzz.sh 60 | tee build/fuzz-summary.log
  mapfile -t fuzz_lines < <(grep -E '^fuzz_[a-z0-9_]+: ' build/fuzz-summary.log || true)
  summaries+=("${fuzz_lines[@]/#/fuzz: }")
fi

stage="summary"
echo
echo "==== test.sh: all stages passed ===="
printf '%s\n' "${summaries[@]}"
echo "ctest: ${total_passed} passed, ${total_failed} failed"
