#!/usr/bin/env bash
# The library and its C and C++ tests built for 32-bit x86 Linux, warnings as
# errors, and run under qemu-i386-static, which needs no 32-bit support from
# the kernel: 32-bit code generation (the kernel comparisons and the golden
# bits among it) is tested on every machine, whatever its kernel runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make g++-i686-linux-gnu qemu-user-static libgtest-dev \
  python3 binutils

build=build/i686-linux
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_WERROR=ON -DZEMBRA_BUILD_EXAMPLES=ON
cmake --build "$build" -j "$(nproc)"

# Skipped here, by name: hosts that run in the build machine's own Python,
# a 64-bit interpreter that cannot load a 32-bit library, and the install
# tests, which load it from that interpreter too.
skipped=(ctypes_host install_and_consume consume_as_subproject)
mapfile -t python_tests < <(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: \(\(python\|example_python\)\..*\)$/\1/p')
skipped+=("${python_tests[@]}")
echo "not run under qemu-i386 (they need a 32-bit Python): ${skipped[*]}"
pattern="^($(printf '%s|' "${skipped[@]}" | sed 's/[.]/\\./g; s/|$//'))\$"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 -E "$pattern"
