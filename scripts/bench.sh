#!/usr/bin/env bash
# Builds and runs the benchmark: Zembra against FANN and the same network
# written with Eigen 3. Installs what a fresh Debian machine lacks.
# Usage: scripts/bench.sh [release|native|sse2] [--cpu N] [--quick] [--shape NAME]...
#   release (default): the portable build, which picks its kernels at run time
#   native:            a build for the local CPU only (-march=native)
#   sse2:              the portable build with the SSE2 kernels where the CPU
#                      has AVX2 too, to time the two-lane set
#   --cpu N:           run the benchmark on CPU N alone (taskset), as figures
#                      from a busy machine need; the build is not pinned
#   --quick:           a few short rounds instead of 25
#   --shape NAME:      only the shape NAME (2-4-1, 16-32-8, ...), or widths off
#                      the list such as 16-32-4; may be repeated
set -euo pipefail
cd "$(dirname "$0")/.."

build="release"
case "${1:-}" in
  release | native | sse2) build="$1"; shift ;;
esac
cpu=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu="${2:?--cpu needs a CPU number}"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

packages=(cmake make g++ libfann-dev libeigen3-dev)
[ -n "$cpu" ] && packages+=(util-linux)
bash scripts/ensure-packages.sh "${packages[@]}"

preset="bench"
[ "$build" = native ] && preset="bench-native"
[ "$build" = sse2 ] && preset="bench-sse2"
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
bash scripts/bench-build.sh "$preset" "$jobs" >/dev/null

echo "$(g++ --version | head -n1); $(dpkg-query -W -f '${Package} ${Version}, ' libfann-dev libeigen3-dev)kernel $(uname -r)"
run=("build/$preset/bench/zembra_bench" "${args[@]}")
[ -n "$cpu" ] && run=(taskset -c "$cpu" "${run[@]}")
"${run[@]}"
