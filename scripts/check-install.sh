#!/usr/bin/env bash
# Installs a build folder into a temporary prefix and checks what lands there:
# both programs run from it, the man pages render without a warning, the bash
# completions load and complete.
#   usage: scripts/check-install.sh [BUILD]   (default build)
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

build="${1:-build}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "check-install: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/velmscraper bin/velmpacket
  share/man/man1/velmscraper.1 share/man/man1/velmpacket.1
  share/bash-completion/completions/velmscraper share/bash-completion/completions/velmpacket
)
for file in "${expected[@]}"; do
  if [ -f "$prefix/$file" ]; then echo "installed: $file"; else fail "missing: $file"; fi
done
unexpected="$(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)"
[ -z "$unexpected" ] || fail "installed beyond the list: ${unexpected//$'\n'/ }"

for program in velmscraper velmpacket; do
  [ "$("$prefix/bin/$program" --version)" = "$program $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
    fail "$program --version does not show the project version"
done

# man asks groff for its warnings; any line on standard error is one.
for page in velmscraper velmpacket; do
  for width in 60 80 132; do
    warnings="$(MANWIDTH=$width man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man $page (width $width): $warnings"
  done
  grep -q '^EXIT STATUS' <(MANWIDTH=80 man -E UTF-8 -l "$prefix/share/man/man1/$page.1" 2>/dev/null) ||
    fail "man $page renders without its EXIT STATUS section"
done
echo "man pages render without warnings"

# Completes WORDS... (the last one being typed) in a fresh bash with the
# installed completion loaded; prints the candidates, one a line.
complete_words() {
  local program="$1"
  shift
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/$2"
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "_$1" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' _ "$prefix" "$program" "$program" "$@"
}
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  fail "bash-completion is not installed (scripts/install-deps.sh installs it)"
else
  touch "$prefix/reports.xml"
  check_completion() {
    local expected="$1" got
    shift
    got="$(cd "$prefix" && complete_words "$@" | tr '\n' ' ')"
    [ "$got" = "$expected " ] || fail "completing '$*' gave '${got% }', not '$expected'"
  }
  check_completion "--max-time" velmscraper --max
  check_completion "--password-file" velmscraper --pas
  check_completion "reports.xml" velmscraper -u me -f rep
  check_completion "reports.xml" velmscraper --file=rep
  check_completion "" velmscraper --max-time ""
  check_completion "--json" velmpacket --js
  check_completion "reports.xml" velmpacket rep
  check_completion "--max-memory" velmpacket --max
  check_completion "" velmpacket --max-memory ""
  echo "bash completions load and complete"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-install: ${failures} problem(s)" >&2
  exit 1
fi
echo "check-install: every installed file is in place"
