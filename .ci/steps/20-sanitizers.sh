#!/usr/bin/env bash
# The whole test suite under AddressSanitizer with LeakSanitizer and UBSan,
# then under ThreadSanitizer. Any report fails its test, and so this step.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make gcc g++ libgtest-dev python3 binutils

for preset in asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  # Guard against a build that silently lost its instrumentation.
  runtime=$([ "$preset" = asan ] && echo libasan || echo libtsan)
  readelf -d "build/$preset/src/libzembra.so" | grep -q "$runtime" \
    || { echo "build/$preset is not instrumented with $runtime" >&2; exit 1; }
  ctest --preset "$preset" -j "$(nproc)"
done
