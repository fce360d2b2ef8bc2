#!/usr/bin/env bash
# Builds the packet converter (Release, into build/) and converts the sample
# packet to CSV on standard output. Installs missing packages first.
set -euo pipefail

cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."

# Everything but the CSV goes to standard error, so stdout is the CSV alone.
{
  scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$(nproc)" --target velmpacket
} >&2

exec build/velmpacket samples/sample.xml
