#!/usr/bin/env bash
# The build for the local CPU (-march=native, still no FMA) must give the same
# bits as the portable one: the suite, the kernel comparisons included, but
# for the Python hosts and the tests of the build system, which the flags
# do not change.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The workflows build and test on every core.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset native
