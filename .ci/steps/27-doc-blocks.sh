#!/usr/bin/env bash
# The code blocks of docs/python.md and docs/c.md run as written, in order,
# in a copy of the clone, so that the docs cannot drift from what works.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh git cmake make gcc g++ pkg-config python3 python3-venv \
  python3-wheel-whl python3-numpy python3-matplotlib
# The blocks are for a fresh Debian, whose python3 is the system one.
export PATH="/usr/bin:$PATH"
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"
/usr/bin/python3 tests/docs/run_blocks.py .
