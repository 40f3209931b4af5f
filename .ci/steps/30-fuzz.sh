#!/usr/bin/env bash
# Builds the libFuzzer target and fuzzes for a bounded time, starting from the
# seed corpus. Any crash, sanitizer report, leak, timeout or out-of-memory
# fails the step; the input that caused it is printed and kept.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make clang libclang-rt-14-dev

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

seconds=${ZEMBRA_FUZZ_SECONDS:-90}
work=$(mktemp -d)
mkdir "$work/corpus"
# New inputs go to the scratch corpus; the committed seeds are only read.
build/fuzz/tests/fuzz/zembra_fuzz "$work/corpus" tests/fuzz/corpus \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 \
  || { echo "fuzzing found a fault; the input is in $work" >&2; ls -l "$work" >&2; exit 1; }
rm -rf "$work"
