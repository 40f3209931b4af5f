#!/usr/bin/env bash
# Builds the libFuzzer targets and fuzzes each for a bounded time: the
# harness of one network's life from the seed corpus, then the differential
# target that runs every kernel set the CPU has against the reference loops,
# then the second library's loading of bytes that may be anything.
# Any crash, sanitizer report, leak, timeout or out-of-memory fails the step;
# the input that caused it is printed and kept.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make clang libclang-rt-14-dev

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

# fuzz TARGET SECONDS [SEEDS]: new inputs go to a scratch corpus; the
# committed seeds are only read.
fuzz() {
  local target=$1 seconds=$2
  shift 2
  local work
  work=$(mktemp -d)
  mkdir "$work/corpus"
  "build/fuzz/tests/fuzz/$target" "$work/corpus" "$@" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 \
    || { echo "$target found a fault; the input is in $work" >&2; ls -l "$work" >&2; exit 1; }
  rm -rf "$work"
}

fuzz zembra_fuzz "${ZEMBRA_FUZZ_SECONDS:-45}" tests/fuzz/corpus
fuzz zembra_diff_fuzz "${ZEMBRA_DIFF_FUZZ_SECONDS:-30}" tests/fuzz/diff_corpus
fuzz zembra_load_fuzz "${ZEMBRA_LOAD_FUZZ_SECONDS:-20}" tests/fuzz/load_corpus
