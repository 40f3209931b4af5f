#!/usr/bin/env bash
# Instructions per training step and per forward pass, Zembra and FANN, on
# the benchmark's shapes, counted with valgrind's callgrind: the difference
# between runs of N and 2N steps, divided by N, so that creation and start-up
# drop out. Unlike the wall clock, the count does not depend on the machine's
# load. Usage: scripts/instructions.sh [release|native]
set -euo pipefail
cd "$(dirname "$0")/.."

preset="bench"
[ "${1:-}" = native ] && preset="bench-native"
bash scripts/ensure-packages.sh cmake make g++ libfann-dev valgrind
bash scripts/bench-build.sh "$preset" >/dev/null
steps="build/$preset/bench/zembra_steps"

count() {  # library mode steps sizes... -> instructions of that run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$steps" "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
per_step() {  # library mode steps sizes...
  local library=$1 mode=$2 n=$3
  shift 3
  local one two
  one=$(count "$library" "$mode" "$n" "$@")
  two=$(count "$library" "$mode" $((2 * n)) "$@")
  echo $(((two - one) / n))
}

printf "%-16s %12s %12s %7s | %12s %12s %7s\n" shape train FANN ratio forward FANN ratio
while read -r name n sizes; do
  # shellcheck disable=SC2086
  {
    zt=$(per_step zembra train "$n" $sizes)
    ft=$(per_step fann train "$n" $sizes)
    ze=$(per_step zembra run "$n" $sizes)
    fe=$(per_step fann run "$n" $sizes)
  }
  awk -v name="$name" -v zt="$zt" -v ft="$ft" -v ze="$ze" -v fe="$fe" 'BEGIN {
    printf "%-16s %12d %12d %6.2fx | %12d %12d %6.2fx\n", name, zt, ft, ft / zt, ze, fe, fe / ze
  }'
done <<'SHAPES'
2-4-1 2000 2 4 1
16-32-8 500 16 32 8
64-128-64-10 50 64 128 64 10
784-256-128-10 10 784 256 128 10
1024-1024-1024 4 1024 1024 1024
SHAPES
