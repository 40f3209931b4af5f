#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and runs the whole
# test suite with GCC and with Clang, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure-packages.sh cmake make gcc g++ clang libgtest-dev python3 python3-numpy python3-sklearn binutils \
  pkg-config

for preset in release clang; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done
