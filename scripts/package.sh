#!/usr/bin/env bash
# Builds the Debian package velmscraper_<version>_<arch>.deb: both programs,
# their man pages and bash completions, Depends computed by dpkg-shlibdeps.
#   usage: scripts/package.sh [BUILD]
# Without BUILD: a Release build in build-package/ (no tests, no benchmarks).
# With BUILD: that configured build folder, its two programs built if needed.
# Prints the package's control fields and contents; its path is the last line.
set -euo pipefail
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

if [ "$#" -gt 1 ]; then
  echo "usage: $0 [BUILD]" >&2
  exit 2
fi
build="${1:-build-package}"
if [ "$#" -eq 0 ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELM_TESTS=OFF -DVELM_BENCH=OFF >/dev/null
elif [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package: $build is no configured build folder" >&2
  exit 2
fi
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package: $tool not found (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
cmake --build "$build" -j"$(nproc)" --target velmscraper velmpacket

# A package left from an earlier version must not pass for this one.
rm -f "$build"/velmscraper_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || {
  cat "$build/cpack.log" >&2
  echo "package: cpack failed" >&2
  exit 1
}
debs=("$build"/velmscraper_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$build/cpack.log" >&2
  echo "package: cpack made no single velmscraper_*.deb in $build" >&2
  exit 1
fi
deb="${debs[0]}"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb --contents "$deb"
echo "$deb"
