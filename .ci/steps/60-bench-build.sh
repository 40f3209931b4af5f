#!/usr/bin/env bash
# Builds the benchmark against FANN and Eigen, so that it keeps compiling; it
# is not run here, since its figures mean something only on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make g++ libfann-dev libeigen3-dev
bash scripts/bench-build.sh bench
# The Eigen peer once more for a CPU with AVX-512, whatever CPU builds it.
cmake --build --preset bench -j "$(nproc)" --target zembra_bench_eigen_avx512
