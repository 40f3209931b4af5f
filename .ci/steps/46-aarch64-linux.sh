#!/usr/bin/env bash
# The library and its C and C++ tests built for 64-bit Arm Linux, warnings as
# errors, and run under qemu-aarch64-static: the kernel comparisons and the
# golden bits on another instruction set, and the face of its shared object.
set -euo pipefail
exec bash "$(dirname "$0")/../cross-linux.sh" aarch64-linux-gnu qemu-aarch64 \
  cxx20.CppWrapper.ANetworkThatCannotBeAllocatedThrowsBadAlloc \
  "its address-space limit applies to qemu itself, which the kernel then kills"
