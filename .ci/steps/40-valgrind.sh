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
# interpreter, not cmake). Each GoogleTest binary is run whole, once, rather
# than once per case.
mapfile -t commands < <(ctest --preset release --show-only=json-v1 | python3 -c '
import json, os, shlex, sys
build = os.path.realpath("build/release") + os.sep
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not os.path.realpath(command[0]).startswith(build):
        continue
    command = [command[0]] + [a for a in command[1:] if not a.startswith("--gtest_")]
    if command not in seen:
        seen.append(command)
        print(shlex.join(command))
')
[ ${#commands[@]} -gt 0 ] || { echo "no test programs found" >&2; exit 1; }

logs=$(mktemp -d)
run_one() {
  local log
  log="$1/$(basename "${2%% *}").log"
  # A test that defines malloc itself, to count calls, forwards to the C
  # library's; valgrind then checks the blocks there instead of replacing it.
  if eval valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all \
       --track-origins=yes --soname-synonyms=somalloc=nouserintercepts -q "$2" >"$log" 2>&1; then
    echo "valgrind clean: $2"
  else
    cat "$log"
    echo "valgrind FAILED: $2" >&2
    return 255
  fi
}
export -f run_one
printf '%s\n' "${commands[@]}" | xargs -d '\n' -P "$(nproc)" -I{} bash -c 'run_one "$0" "$1"' "$logs" {}
rm -rf "$logs"
