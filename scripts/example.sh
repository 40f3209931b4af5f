#!/usr/bin/env bash
# Builds the library and the example host, then trains XOR with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh cmake make gcc g++
cmake --workflow --preset example >/dev/null
build/example/examples/xor
