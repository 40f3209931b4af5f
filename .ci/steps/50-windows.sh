#!/usr/bin/env bash
# Cross-compiles zembra.dll for 64-bit and for 32-bit Windows with mingw-w64,
# warnings as errors, runs the Windows tests of each under Wine, makes the zip
# of each from the same builds and builds and runs hosts against it, and
# compares the bits that the two DLLs give for one fixed-seed network. Wine runs
# headless in one fresh WoW64 prefix, with the Wine server started before the
# tests so that none of them waits on its pipes.
#
# Each width runs under its own Wine loader, called directly: Debian's `wine`
# command starts the 32-bit loader for every program once wine32 is
# installed, and that loader cannot run where the kernel runs no 32-bit
# programs. Whether it does is found by running one. Where it does not, the
# 32-bit DLL is still built and its tables checked, and the step says so.
# ZEMBRA_CI_NO_32BIT=1 takes that road on any machine, to try it.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The 32-bit loader, wine32, is a package of the i386 architecture; it
# installs whether or not the kernel can run it. clang and lld-link link a DLL
# of Microsoft's ABI against zembra.lib.
bash scripts/ensure-packages.sh cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 wine wine64 wine32:i386 unzip clang lld llvm

loader_64=/usr/lib/wine/wine64
loader_32=/usr/lib/wine/wine
for loader in "$loader_64" "$loader_32"; do
  [ -x "$loader" ] || { echo "no Wine loader at $loader" >&2; exit 1; }
done

# 0: the kernel runs 32-bit programs; 1: it refuses them (ENOEXEC). Any
# other failure of the loader is a fault of this machine's Wine, not a reason
# to skip, and fails the step.
runs_32_bit() {
  [ "${ZEMBRA_CI_NO_32BIT:-0}" = 1 ] && return 1
  local output status=0
  output=$("$loader_32" --version 2>&1) || status=$?
  [ "$status" -eq 0 ] && return 0
  if [ "$status" -eq 126 ] && grep -qi "exec format error" <<<"$output"; then
    return 1
  fi
  echo "the 32-bit Wine loader failed ($status): $output" >&2
  exit 1
}
run_32=0
runs_32_bit && run_32=1

declare -A loader=([x86_64]="$loader_64" [i686]="$loader_32")
widths=(x86_64 i686)
for width in "${widths[@]}"; do
  build="build/windows-$width"
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$width.cmake" -DZEMBRA_WERROR=ON \
    -DZEMBRA_WINE="${loader[$width]}"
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

# The zips, from the trees just built: scripts/package.sh reuses them.
bash scripts/package.sh --out "$scratch/packages" zips

mkdir -p "$WINEPREFIX"
wineserver -p
timeout 300 "$loader_64" wineboot --init </dev/null >/dev/null 2>&1

echo "== zembra.dll for x86_64 (loader $loader_64)"
ctest --test-dir build/windows-x86_64 --output-on-failure --timeout 120 </dev/null
if [ "$run_32" = 1 ]; then
  echo "== zembra.dll for i686 (loader $loader_32)"
  ctest --test-dir build/windows-i686 --output-on-failure --timeout 120 </dev/null
else
  echo "== zembra.dll for i686: built and its tables and zembra.lib checked, not run here: this" \
    "kernel runs no 32-bit programs"
  ctest --test-dir build/windows-i686 --output-on-failure --no-tests=error --timeout 120 \
    -R '^(windows_dll_tables|windows_msvc_import_library|windows_runner_wants_a_summary|windows_x87_return|windows_x87_return_ext)$' </dev/null
fi

# Each zip as a user meets it: unpacked into a clean folder, holding what its
# README lists and the very DLL tested above; hosts built against it with the
# mingw-w64 compilers of its width: through its CMake package (which gives
# them libzembra.dll.a) the C++ host, with zembra.hpp, and the C host; on the
# command line the C host against zembra.lib. Each runs beside the zip's DLL
# under the loader of its width, the 32-bit ones where the kernel runs them.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-x86_64/CMakeCache.txt)
declare -A bits=([x86_64]=64 [i686]=32)
for width in "${widths[@]}"; do
  name="zembra-$version-win${bits[$width]}"
  folder="$scratch/unpacked-$width"
  mkdir "$folder"
  unzip -q "$scratch/packages/$name.zip" -d "$folder"
  contents=$(cd "$folder" && find . -type f | sort)
  expected=$(printf "./$name/%s\n" README.txt bin/zembra.dll bin/zembra_ext.dll include/zembra.h \
    include/zembra.hpp include/zembra_ext.h \
    lib/cmake/Zembra/ZembraConfig.cmake lib/cmake/Zembra/ZembraConfigVersion.cmake \
    lib/cmake/Zembra/ZembraTargets-release.cmake lib/cmake/Zembra/ZembraTargets.cmake \
    lib/libzembra.dll.a lib/libzembra_ext.dll.a lib/pkgconfig/zembra.pc \
    lib/pkgconfig/zembra_ext.pc lib/zembra.lib lib/zembra_ext.lib | sort)
  if [ "$contents" != "$expected" ]; then
    echo "$name.zip holds other files than expected:"
    diff <(echo "$expected") <(echo "$contents") || true
    exit 1
  fi
  package="$folder/$name"
  cmp "$package/bin/zembra.dll" "build/windows-$width/src/zembra.dll"
  cmp "$package/bin/zembra_ext.dll" "build/windows-$width/src/zembra_ext.dll"
  hosts="$scratch/hosts-$width"
  cmake -S tests/install/find_package -B "$hosts" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$width.cmake" -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DCMAKE_FIND_ROOT_PATH="$package" -DZEMBRA_EXPECTED_VERSION="$version" \
    -DZEMBRA_EXPECTED_MAJOR="${version%%.*}" >/dev/null
  cmake --build "$hosts" -j "$(nproc)" >/dev/null
  "$width-w64-mingw32-gcc-posix" -std=c99 -Wall -Wextra -Wpedantic -Werror \
    -DZEMBRA_EXPECTED_VERSION="\"$version\"" -I "$package/include" tests/install/c_host.c \
    "$package/lib/zembra.lib" -static -o "$hosts/lib_host.exe"
  # And a DLL of Microsoft's ABI from a CMake project that finds the zip's
  # package with clang-cl and lld-link, which must get zembra.lib; the
  # Windows tests' host loads it.
  cmake -S tests/windows/msvc_consumer -B "$hosts/msvc" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tests/windows/msvc_consumer/toolchain-clang-cl.cmake" \
    -DZEMBRA_MSVC_ARCH="$width" -DCMAKE_PREFIX_PATH="$package" \
    -DZEMBRA_EXPECTED_VERSION="$version" >/dev/null
  cmake --build "$hosts/msvc" >/dev/null
  cp "$hosts/msvc/msvc_probe.dll" "build/windows-$width/tests/windows/windows_msvc_link_test.exe" \
    "$package/bin/zembra.dll" "$package/bin/zembra_ext.dll" "$hosts/"
  if [ "$width" = i686 ] && [ "$run_32" = 0 ]; then
    echo "== $name.zip: hosts built against it, not run here: this kernel runs no 32-bit programs"
    continue
  fi
  for host in host c_host c_ext_host lib_host "windows_msvc_link_test msvc_probe.dll"; do
    read -r program arguments <<<"$host"
    output=$(cd "$hosts" && "${loader[$width]}" "./$program.exe" $arguments </dev/null \
      | tr -d '\r') || { echo "$name.zip: $program.exe failed: $output"; exit 1; }
    if ! grep -Eq "Zembra $version, output|^C host of zembra_ext: [0-9]+ bytes saved and loaded|^msvc_link_test: [0-9]+ passed, 0 failed$" <<<"$output"
    then
      echo "$name.zip: $program.exe did not report a trained network: $output"
      exit 1
    fi
    echo "$name.zip, $program.exe: $(tail -n 1 <<<"$output")"
  done
done

# One seed, two networks (one for the tiny set, one for the lane kernels), the
# same bits from both DLLs. The tests above have already required each host's
# summary and pinned these bits; here their lines must agree, so that a
# difference shows line by line. They agree because none of the squares these
# networks take falls where the 32-bit pow rounds apart from the 64-bit one
# (docs/windows.md): a change that makes one fall there gives each width bits
# of its own to pin.
[ "$run_32" = 1 ] || exit 0
bits() {
  (cd "build/windows-$1/src" && "${loader[$1]}" ../tests/windows/windows_seeded_host_test.exe \
    zembra.dll </dev/null | tr -d '\r' | grep -E '^(error|output|digest|wide-[a-z]+) ')
}
# And zembra_ext.dll's two trained networks: the bytes of the one of sigmoids,
# whose training squares nothing through pow, must agree; those of the one
# whose kinds square are shown beside them.
ext_lines() {
  (cd "build/windows-$1/src" && "${loader[$1]}" ../tests/windows/windows_ext_host_test.exe \
    zembra_ext.dll ../tests/windows/saved </dev/null | tr -d '\r' | grep -E '^[a-z]+-digest ')
}
ext_64="$(ext_lines x86_64)"
ext_32="$(ext_lines i686)"
bits_64="$(bits x86_64; grep '^sigmoid-digest ' <<<"$ext_64")"
bits_32="$(bits i686; grep '^sigmoid-digest ' <<<"$ext_32")"
if [ -z "$bits_64" ] || [ "$bits_64" != "$bits_32" ]; then
  echo "the 64-bit and the 32-bit zembra.dll disagree:"
  diff <(echo "$bits_64") <(echo "$bits_32") || true
  exit 1
fi
echo "both DLLs: $(grep -E '^((wide-|sigmoid-)?digest)' <<<"$bits_64" | tr '\n' ' ')"
echo "squaring network's bytes: 64-bit $(sed -n 's/^squaring-digest //p' <<<"$ext_64")," \
  "32-bit $(sed -n 's/^squaring-digest //p' <<<"$ext_32")"
