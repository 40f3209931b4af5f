#!/usr/bin/env bash
# What the Linux cross steps share: the library and its C and C++ tests built
# for another architecture with Debian's cross compiler (the toolchain file
# cmake/TRIPLE.cmake), warnings as errors, and run natively where this
# machine's kernel runs that architecture's programs (32-bit x86 on most
# x86-64 kernels), else under qemu-user-static, which needs no support from
# the kernel and models less: qemu-i386 raises no x87 denormal or underflow
# exception, so a fault of the library's x87 state shows only natively.
# Which of the two is found by running one of the architecture's programs,
# the cross C library's loader, and said. Only what runs is built (below);
# the test programs' own code at -O2, the library as it ships.
#
# Usage: .ci/cross-linux.sh TRIPLE QEMU [TEST REASON]...
#   Each TEST, a full test name, is skipped there, with its REASON printed.
#
# Skipped on every architecture: the hosts that run in the build machine's
# own Python, an interpreter that cannot load this library, and the install
# tests, which load it from there too.
set -euo pipefail
cd "$(dirname "$0")/.."

triple=$1
qemu=$2
shift 2

bash scripts/ensure-packages.sh cmake ninja-build "g++-$triple" qemu-user-static libgtest-dev \
  python3 binutils

# The cross C library's loader, itself a program of the architecture: where
# the kernel runs it, the tests run natively through it (with the cross C
# library, not one the machine may have for that architecture), unless
# binfmt_misc hands such programs to qemu, which is then no native run.
# ENOEXEC means the kernel does not run them; any other failure fails the
# step. ZEMBRA_CI_NO_NATIVE=1 takes qemu on any machine, to try it.
loader=$(find "/usr/$triple/lib" -maxdepth 1 -name 'ld*.so.[0-9]*' | sort | head -n 1)
[ -n "$loader" ] || { echo "no loader for $triple in /usr/$triple/lib" >&2; exit 1; }
native=OFF
if [ "${ZEMBRA_CI_NO_NATIVE:-0}" != 1 ] && ! grep -qsx enabled "/proc/sys/fs/binfmt_misc/$qemu"
then
  status=0
  output=$("$loader" --version 2>&1) || status=$?
  if [ "$status" -eq 0 ]; then
    native=ON
  elif [ "$status" -ne 126 ] || ! grep -qi "exec format error" <<<"$output"; then
    echo "$loader failed ($status): $output" >&2
    exit 1
  fi
fi
if [ "$native" = ON ]; then
  echo "this kernel runs $triple programs: the tests run natively, through $loader"
else
  echo "this kernel runs no $triple programs: the tests run under $qemu"
fi

build="build/$triple"
rm -rf "$build"
# Ninja, which compiles the test programs while GoogleTest is still being
# built: with make they wait for it, and the step took 40% longer.
cmake -G Ninja -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DZEMBRA_WERROR=ON -DZEMBRA_BUILD_EXAMPLES=OFF -DZEMBRA_BUILD_PYTHON_ROWS=OFF \
  -DZEMBRA_TEST_COMPILE_OPTIONS=-O2 -DZEMBRA_CROSS_NATIVE="$native"
# The programs whose results depend on the architecture: the arithmetic and
# its bits (activation, propagation, the kernel comparisons, the golden test),
# the floating-point guard, a C host and the C++ wrapper over the shared
# object, and the check of its face; of the second library, saving and
# loading in this byte order and width, the saved files of tests/saved, its
# C host and the wrapper over it. The others test logic that is the same
# on every architecture (records and creation, allocation failures, threads,
# the stack's depth, whose frames the compiler bounds here too, and the
# wrapper in C++17 as well as C++20); the native builds run them.
programs=(zembra activation_test propagation_test kernels_test golden_test floating_point_test
  dlopen_host cpp_wrapper_test_cxx20 load_code_fixture zembra_ext saving_test saved_file_test
  ext_host cpp_wrapper_ext_test_cxx20)
# Natively the stack's depth too, which takes seconds there (a minute under
# qemu), so that the figures of the performance notes are measured on each
# architecture where it can be.
[ "$native" = ON ] && programs+=(stack_test)
# Where size_t has 32 bits it bounds creation's requests below the counts'
# own limits, which the records tests hold it to.
[ "$triple" = i686-linux-gnu ] && programs+=(network_test)
cmake --build "$build" -j "$(nproc)" --target "${programs[@]}"
mapfile -t not_built < <(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: \(.*_NOT_BUILT\)$/\1/p')
echo "not built for $triple (the same on every architecture; the builds for this machine run them):" \
  "${not_built[*]/%_NOT_BUILT/}"

skipped=(ctypes_host install_and_consume consume_as_subproject)
# Compiles only: what the wrapper's misuse gives is the compiler front end's,
# the same for every target, and the native builds check it.
misuse=(cxx20.cpp_wrapper_misuse_rejected cxx17.cpp_wrapper_misuse_rejected)
mapfile -t python_tests < <(ctest --test-dir "$build" -N |
  sed -n 's/^ *Test *#[0-9]*: \(\(python\|example_python\)\..*\)$/\1/p')
skipped+=("${python_tests[@]}")
echo "not run for $triple (they need a Python for $triple): ${skipped[*]}"
echo "not run for $triple (they only compile, as in the native builds): ${misuse[*]}"
skipped+=("${misuse[@]}" "${not_built[@]}")
while [ $# -ge 2 ]; do
  echo "not run for $triple: $1 ($2)"
  skipped+=("$1")
  shift 2
done

# Which kernel set the emulated processor gets, where the build has a choice.
ctest --test-dir "$build" -R '^KernelChoice\.FollowsTheCpu$' -V | sed -n 's/^[0-9]*: \(kernels for .*\)$/\1/p'

pattern="^($(printf '%s|' "${skipped[@]}" | sed 's/[.]/\\./g; s/|$//'))\$"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 -E "$pattern"
grep -h '^deepest stack below' "$build/Testing/Temporary/LastTest.log" || true
