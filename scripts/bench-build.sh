#!/usr/bin/env bash
# Configures and builds the benchmark's programs, zembra_bench, zembra_steps
# and zembra_bench_saving: the one build that scripts/bench.sh,
# scripts/instructions.sh and CI's benchmark step share. Usage: scripts/bench-build.sh [PRESET [JOBS]]
#   PRESET: bench (default, the portable build) or bench-native
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-bench}
jobs=${2:-$(nproc)}
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs" --target zembra_bench zembra_steps zembra_bench_saving
