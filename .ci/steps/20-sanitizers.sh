#!/usr/bin/env bash
# The test suite under AddressSanitizer with LeakSanitizer and UBSan, then the
# programs that start threads under ThreadSanitizer (it finds races between
# threads, which the others cannot show): the asan and tsan workflows that
# docs/checks.md gives. Any report fails its test, and so this step.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The workflows build and test on every core.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

bash scripts/ensure-packages.sh cmake make gcc g++ libgtest-dev python3 binutils

for preset in asan tsan; do
  cmake --workflow --preset "$preset"
  # Guard against a build that silently lost its instrumentation.
  runtime=$([ "$preset" = asan ] && echo libasan || echo libtsan)
  readelf -d "build/$preset/src/libzembra.so" | grep -q "$runtime" \
    || { echo "build/$preset is not instrumented with $runtime" >&2; exit 1; }
done
