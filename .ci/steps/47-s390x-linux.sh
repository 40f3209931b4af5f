#!/usr/bin/env bash
# The library and its C and C++ tests built for IBM Z Linux, warnings as
# errors, and run under qemu-s390x-static: a big-endian machine, where the
# bits must be the same values as on the others.
set -euo pipefail
exec bash "$(dirname "$0")/../cross-linux.sh" s390x-linux-gnu qemu-s390x \
  cxx20.CppWrapper.ANetworkThatCannotBeAllocatedThrowsBadAlloc \
  "its address-space limit applies to qemu itself, which the kernel then kills"
