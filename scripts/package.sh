#!/usr/bin/env bash
# Makes the packages that Zembra ships, into build/packages:
#
#   zembra-<version>-win64.zip, zembra-<version>-win32.zip   (zips)
#       zembra.dll and zembra_ext.dll, their import libraries (MinGW's
#       libzembra.dll.a, Microsoft's linker's zembra.lib, and the same for
#       zembra_ext), zembra.h, zembra_ext.h, zembra.hpp, the CMake package,
#       the pkg-config files and a README, under one folder
#   libzembra1_<version>-1_<arch>.deb, libzembra-dev_<version>-1_<arch>.deb   (debs)
#       both shared objects; the headers, the linker's links, the CMake
#       package and the pkg-config files
#   zembra-<version>-py3-none-<platform>.whl and the sdist it is built from   (wheel)
#
# and SHA256SUMS over them.
#
#   scripts/package.sh [--out DIR] [--build-root DIR] [zips] [debs] [wheel]
#
# With no part named it makes all three. Each part builds in Release in a
# tree of its own under the build root (build/ unless told): windows-x86_64
# and windows-i686, the trees of .ci/steps/50-windows.sh, and debian (prefix
# /usr). A tree that exists is brought up to date and reused with its own
# options, except that one built for this CPU only or instrumented is
# refused. The wheel builds in temporary trees of its own (setup.py). What a
# fresh Debian machine lacks for the parts asked for is installed first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

out=build/packages
build_root=build
parts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    zips | debs | wheel) parts+=("$1"); shift ;;
    *) echo "usage: $0 [--out DIR] [--build-root DIR] [zips] [debs] [wheel]" >&2; exit 2 ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(zips debs wheel)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

needs=(cmake make)
wants zips && needs+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
  binutils-mingw-w64-i686)
# dpkg-shlibdeps (dpkg-dev) and file find the runtime package's Depends.
wants debs && needs+=(g++ binutils dpkg-dev file)
wants wheel && needs+=(g++ python3 python3-build python3-setuptools python3-wheel)
bash scripts/ensure-packages.sh "${needs[@]}"

cache_value() {  # tree, variable
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Configures (options for a new tree after the tree), builds the library and
# runs cpack on the tree; its packages go to the output folder.
package_tree() {
  local tree=$1 value
  shift
  if [ -f "$tree/CMakeCache.txt" ]; then
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release >/dev/null
  else
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DZEMBRA_BUILD_TESTS=OFF \
      -DZEMBRA_BUILD_EXAMPLES=OFF -DZEMBRA_BUILD_PYTHON_ROWS=OFF "$@" >/dev/null
  fi
  case "$(cache_value "$tree" ZEMBRA_NATIVE)" in
    ON | on | 1 | TRUE | true | YES | yes)
      echo "$tree is built for this CPU only (ZEMBRA_NATIVE): no package is made of it" >&2
      exit 1 ;;
  esac
  value=$(cache_value "$tree" ZEMBRA_SANITIZE)
  if [ -n "$value" ]; then
    echo "$tree is instrumented (ZEMBRA_SANITIZE=$value): no package is made of it" >&2
    exit 1
  fi
  if [ ! -f "$tree/CPackConfig.cmake" ]; then
    echo "$tree makes no packages (a static library, BUILD_SHARED_LIBS=OFF?)" >&2
    exit 1
  fi
  cmake --build "$tree" --target zembra -j "$jobs" >/dev/null
  rm -rf "$tree/packages"
  cpack --config "$tree/CPackConfig.cmake" -B "$tree/packages" >"$tree/cpack.log" 2>&1 \
    || { cat "$tree/cpack.log"; exit 1; }
  find "$tree/packages" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' \) \
    -exec mv -f {} "$out/" \;
}

if wants zips; then
  rm -f "$out"/zembra-*-win64.zip "$out"/zembra-*-win32.zip
  for width in x86_64 i686; do
    package_tree "$build_root/windows-$width" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$width.cmake"
  done
fi

if wants debs; then
  rm -f "$out"/libzembra*.deb
  # Debian's layout: the library in its multiarch folder under /usr, which
  # GNUInstallDirs gives for that prefix.
  tree=$build_root/debian
  if [ -f "$tree/CMakeCache.txt" ] && [ "$(cache_value "$tree" CMAKE_INSTALL_PREFIX)" != /usr ]; then
    echo "$tree installs to $(cache_value "$tree" CMAKE_INSTALL_PREFIX), not /usr" >&2
    exit 1
  fi
  package_tree "$tree" -DCMAKE_INSTALL_PREFIX=/usr
fi

if wants wheel; then
  rm -f "$out"/zembra-*.whl "$out"/zembra-*.tar.gz
  # Debian's interpreter, with its build tools; an sdist first and the wheel
  # built from it, so that the sdist is known to build.
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs /usr/bin/python3 -m build --no-isolation --outdir "$out" . \
    >"$out/wheel.log" 2>&1 || { cat "$out/wheel.log"; exit 1; }
  rm -f "$out/wheel.log"
fi

cd "$out"
shopt -s nullglob
made=(zembra-*.zip libzembra*.deb zembra-*.whl zembra-*.tar.gz)
sha256sum -- "${made[@]}" >SHA256SUMS
echo "packages in $out:"
printf '  %s\n' "${made[@]}"
