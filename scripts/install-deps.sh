#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the project.
# Idempotent: does nothing (and prints nothing) when all are present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libcurl4-openssl-dev libxml2-dev zlib1g-dev libsqlite3-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev python3 openssl
  clang-format clang-tidy git
  dpkg-dev man-db groff-base bash-completion
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "install-deps: not root and no sudo; cannot install: ${missing[*]}" >&2
    exit 1
  fi
}

echo "install-deps: installing ${missing[*]}" >&2
as_root apt-get update
as_root env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
