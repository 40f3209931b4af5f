#!/usr/bin/env bash
# A Debug build, where the stack test holds the library to the limit written
# for that build type; then the library built with -ffast-math in the C and
# C++ flags, as a packager's flags may have it: its link must still take in no
# start-up code (the build refuses a shared object with anything to run at
# load or unload), and the check of its face, and of the second library's,
# must pass; last the libraries built for size, where the compiler is
# readiest to keep constants as data, against the same checks.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make gcc g++ libgtest-dev python3 python3-numpy binutils \
  pkg-config

# Unoptimised, the library must still give the same bits (the golden test and
# the kernel comparisons) and stay within its Debug stack limit. Only those
# programs are built: the rest of the suite tests nothing that -O0 changes,
# and building it all once more costs minutes on a small machine.
cmake --preset debug
cmake --build --preset debug -j "$(nproc)" --target golden_test kernels_test stack_test
ctest --preset debug -j "$(nproc)" --no-tests=error -R '^(Kernels/GoldenBits|Kernels/SameBits|KernelChoice|RowPadding|Stack)[.]'

build=build/fast-math-flags
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBRA_WERROR=ON -DZEMBRA_BUILD_TESTS=OFF \
  -DZEMBRA_BUILD_EXAMPLES=OFF -DCMAKE_C_FLAGS=-ffast-math -DCMAKE_CXX_FLAGS=-ffast-math
cmake --build "$build" -j "$(nproc)"
python3 tests/host/shared_object_check.py --hardened "$build/src/libzembra.so"
python3 tests/host/shared_object_check.py --hardened --ext "$build/src/libzembra_ext.so"

build=build/min-size
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DZEMBRA_WERROR=ON -DZEMBRA_BUILD_TESTS=OFF \
  -DZEMBRA_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)"
python3 tests/host/shared_object_check.py --hardened "$build/src/libzembra.so"
python3 tests/host/shared_object_check.py --hardened --ext "$build/src/libzembra_ext.so"
