#!/usr/bin/env bash
# The library and its C and C++ tests built for 32-bit x86 Linux, warnings as
# errors: 32-bit code generation (SSE2 arithmetic, the lane kernels chosen by
# cpuid, the kernel comparisons and the golden bits) is tested on every
# machine. They run natively where the kernel runs 32-bit programs, as most
# x86-64 kernels do, and only there does the x87 unit raise the denormal and
# underflow exceptions that the floating-point test looks for; elsewhere
# under qemu-i386-static, which needs no 32-bit support from the kernel
# (cross-linux.sh says which). qemu's processor reports AVX2, so the AVX2 set
# is the one networks get there; the step prints it.
set -euo pipefail
exec bash "$(dirname "$0")/../cross-linux.sh" i686-linux-gnu qemu-i386
