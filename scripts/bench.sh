#!/usr/bin/env bash
# Builds and runs the benchmark against FANN. Installs what a fresh Debian
# machine lacks. Usage: scripts/bench.sh [release|native] [--quick]
#   release (default): the portable build, which picks its kernels at run time
#   native:            a build for the local CPU only (-march=native)
set -euo pipefail
cd "$(dirname "$0")/.."

build="release"
case "${1:-}" in
  release | native) build="$1"; shift ;;
esac

bash scripts/ensure-packages.sh cmake make g++ libfann-dev

preset="bench"
[ "$build" = native ] && preset="bench-native"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target zembra_bench >/dev/null
grep -m1 "model name" /proc/cpuinfo || true
"build/$preset/bench/zembra_bench" "$@"
