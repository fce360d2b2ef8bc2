#!/usr/bin/env bash
# Checks that every C++ line changed since a base commit is laid out as
# .clang-format says. The base is $1, else $VELM_FORMAT_BASE, else the commit
# that brought in .clang-format, so code older than the rules is reformatted
# only when it is edited anyway. With --fix, reformats those lines in place.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi

if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "check-format: not a git work tree, nothing to compare with" >&2
  exit 1
fi
diff_tool="$(command -v clang-format-diff-14 || command -v clang-format-diff || true)"
if [ -z "$diff_tool" ]; then
  echo "check-format: clang-format-diff not found (Debian package clang-format)" >&2
  exit 1
fi

base="${1:-${VELM_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
  base="$(git log --diff-filter=A --format=%H -1 -- .clang-format)"
  [ -n "$base" ] || base="HEAD"   # rules not committed yet: the work tree's changes
fi

# Changed lines of the work tree against the base, C++ sources only.
changes="$(git diff -U0 --no-color "$base" -- '*.cpp' '*.h' '*.cc')"
if [ -z "$changes" ]; then
  echo "check-format: no C++ lines changed since ${base:0:12}"
  exit 0
fi
if [ "$fix" -eq 1 ]; then
  "$diff_tool" -p1 -i <<<"$changes"
  echo "check-format: changed lines reformatted"
  exit 0
fi
report="$("$diff_tool" -p1 <<<"$changes")"
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "check-format: the lines above do not follow .clang-format (scripts/check-format.sh --fix mends them)" >&2
  exit 1
fi
echo "check-format: every C++ line changed since ${base:0:12} follows .clang-format"
