#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then builds and runs the whole
# test suite with GCC and with Clang, warnings as errors: the release and
# clang workflows of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
# The workflows build and test on every core.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

bash scripts/ensure-packages.sh cmake make gcc g++ clang libgtest-dev python3 python3-numpy python3-sklearn python3-pandas python3-distributed binutils \
  pkg-config

for preset in release clang; do
  cmake --workflow --preset "$preset"
done
