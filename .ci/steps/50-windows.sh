#!/usr/bin/env bash
# Cross-compiles zembra.dll with mingw-w64, warnings as errors, and runs the
# Windows tests under Wine: headless, in a fresh prefix, with the Wine server
# started before the tests so that none of them waits on its pipes.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/ensure-packages.sh cmake make g++-mingw-w64-x86-64-posix wine64 wine

build=build/windows
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZEMBRA_WERROR=ON
cmake --build "$build" -j "$(nproc)"

scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure --timeout 120 </dev/null
