#!/usr/bin/env bash
# Every tracked C and C++ source is formatted as .clang-format says, by
# Debian 12's clang-format (14): another version may lay code out otherwise.
# Prints what would change and fails if anything would.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh git clang-format

clang-format --version
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' '*.inc' | xargs -0 clang-format --dry-run --Werror
