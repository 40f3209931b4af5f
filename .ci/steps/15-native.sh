#!/usr/bin/env bash
# The build for the local CPU (-march=native, still no FMA) must give the same
# bits as the portable one: the whole suite, the kernel comparisons included.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset native
