#!/usr/bin/env bash
# Cross-compiles zembra.dll for 64-bit and for 32-bit Windows with mingw-w64,
# warnings as errors, runs the Windows tests of each under Wine, and compares
# the bits that the two DLLs give for one fixed-seed network. Wine runs
# headless in one fresh WoW64 prefix, which runs programs of both widths,
# with the Wine server started before the tests so that none of them waits on
# its pipes.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The 32-bit loader, wine32, is a package of the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture i386
fi
bash scripts/ensure-packages.sh cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  wine wine64 wine32:i386

widths=(x86_64 i686)
for width in "${widths[@]}"; do
  build="build/windows-$width"
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$width.cmake" -DZEMBRA_WERROR=ON
  cmake --build "$build" -j "$(nproc)"
done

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
for width in "${widths[@]}"; do
  echo "== zembra.dll for $width"
  ctest --test-dir "build/windows-$width" --output-on-failure --timeout 120 </dev/null
done

# One seed, one network, the same bits from both DLLs. The tests above have
# already required each host's summary; here its lines of bits must agree.
bits() {
  (cd "build/windows-$1/src" && wine ../tests/windows/windows_seeded_host_test.exe zembra.dll \
    </dev/null | tr -d '\r' | grep -E '^(error|output|digest) ')
}
bits_64="$(bits x86_64)"
bits_32="$(bits i686)"
if [ -z "$bits_64" ] || [ "$bits_64" != "$bits_32" ]; then
  echo "the 64-bit and the 32-bit zembra.dll disagree:"
  diff <(echo "$bits_64") <(echo "$bits_32") || true
  exit 1
fi
echo "both DLLs: $(grep '^digest' <<<"$bits_64")"
