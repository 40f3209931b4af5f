#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and runs the whole
# test suite with GCC and with Clang, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in cmake g++ clang libgtest-dev python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi

for preset in release clang; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done
