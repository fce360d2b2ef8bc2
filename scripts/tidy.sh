#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the program's sources
# (or the files given), using the compile commands of a build folder.
#   usage: scripts/tidy.sh [--build DIR] [FILE...]     (default build folder: build)
# Exits non-zero when a check listed in WarningsAsErrors fires.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

build=build
if [ "${1:-}" = "--build" ]; then
  build=$2
  shift 2
fi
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
# Two at a time, like the builds; --quiet keeps the output to the findings.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet
