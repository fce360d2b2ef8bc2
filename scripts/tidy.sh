#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the program's sources
# (or the files given), using the compile commands of a build folder.
#   usage: scripts/tidy.sh [--errors-only] [--build DIR] [FILE...]
# The default build folder is build. --errors-only runs just the checks that
# .clang-tidy lists under WarningsAsErrors (what CI runs). Exits non-zero
# when one of those fires.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

build=build
only_errors=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --errors-only) only_errors=1; shift ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json missing; configure the build first" >&2
  exit 1
fi
tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$tidy" ]; then
  echo "tidy: clang-tidy not found (Debian package clang-tidy)" >&2
  exit 1
fi

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp')
fi
checks=()
if [ "$only_errors" -eq 1 ]; then
  # The names listed under WarningsAsErrors, joined by commas.
  list="$(sed -n '/^WarningsAsErrors:/,/^[A-Za-z]/{/^  /p}' .clang-tidy | tr -d ' \n')"
  checks=("--checks=-*,${list%,}")
fi
# One clang-tidy per core; --quiet keeps the output to the findings.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet "${checks[@]}"
