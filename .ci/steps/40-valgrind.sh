#!/usr/bin/env bash
# Every test program of the release build once more under valgrind's
# memcheck: any invalid access, use of an undefined value or leak fails.
# The Python hosts are left out: the interpreter itself is not clean.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make gcc g++ libgtest-dev python3 valgrind

cmake --preset release
cmake --build --preset release -j "$(nproc)"

# The tests whose program is one of ours, built in the build tree (not the
# interpreter, not cmake). Each GoogleTest binary is run whole rather than
# once per case, split into a few shards (GTEST_SHARD_INDEX) that run side by
# side: under valgrind the kernel comparisons alone take minutes on one core.
# A line is "shard shards command"; 0 shards for a program that is not one.
shards=$(nproc)
[ "$shards" -gt 4 ] && shards=4
mapfile -t commands < <(ctest --preset release --show-only=json-v1 | python3 -c '
import json, os, shlex, sys
build = os.path.realpath("build/release") + os.sep
shards = int(sys.argv[1])
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not os.path.realpath(command[0]).startswith(build):
        continue
    gtest = any(a.startswith("--gtest_") for a in command[1:])
    command = [command[0]] + [a for a in command[1:] if not a.startswith("--gtest_")]
    if command not in seen:
        seen.append(command)
        for shard in range(shards if gtest else 1):
            print(shard, shards if gtest else 0, shlex.join(command))
' "$shards")
[ ${#commands[@]} -gt 0 ] || { echo "no test programs found" >&2; exit 1; }

# Some kernel comparisons are left out here, by name. Two, because their
# hand-picked and widest shapes reach no path that the shapes built at every
# edge of the tuning do not (those are made to reach them all); and the
# AVX-512 set's scalar model, which is test code standing in for a CPU, not
# the library's. Under valgrind they take minutes; every other build runs them.
skipped="Kernels/SameBits.AsTheReferenceLoopsOnEveryShape/*:Kernels/SameBits.OnTheWidestBenchmarkShapes/*"
skipped+=":Kernels/*/Avx512Model"
echo "valgrind leaves out ${skipped//:/ and }: the same paths run at the edges of the tuning," \
  "and the model is the tests' own code"
export GTEST_FILTER="-$skipped"

logs=$(mktemp -d)
run_one() {
  local log shard total command
  read -r shard total command <<<"$2"
  log="$1/$(basename "${command%% *}").$shard.log"
  local -a environment=()
  local note=""
  if [ "$total" -gt 0 ]; then
    environment=(env "GTEST_SHARD_INDEX=$shard" "GTEST_TOTAL_SHARDS=$total")
    note=" (shard $((shard + 1)) of $total)"
  fi
  # A test that defines malloc itself, to count calls, forwards to the C
  # library's; valgrind then checks the blocks there instead of replacing it.
  if eval "${environment[@]}" valgrind --error-exitcode=1 --leak-check=full \
       --errors-for-leak-kinds=all --track-origins=yes --soname-synonyms=somalloc=nouserintercepts \
       -q "$command" >"$log" 2>&1; then
    echo "valgrind clean: $command$note"
  else
    cat "$log"
    echo "valgrind FAILED: $command$note" >&2
    return 255
  fi
}
export -f run_one
printf '%s\n' "${commands[@]}" | xargs -d '\n' -P "$(nproc)" -I{} bash -c 'run_one "$0" "$1"' "$logs" {}
rm -rf "$logs"
