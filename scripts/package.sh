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
#       package and the pkg-config files; and libzembra1-dbgsym_<version>-1_<arch>.ddeb,
#       the shared objects' debug information
#   zembra-<version>-py3-none-<platform>.whl and the sdist it is built from   (wheel)
#       (the platform manylinux_X_Y_<arch>, X.Y the newest glibc version that
#       its shared objects import)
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
  find "$tree/packages" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' -o -name '*.ddeb' \) \
    -exec mv -f {} "$out/" \;
}

# What cpack leaves for Debian's tools to do, done on each package it made:
# - a package that installs a shared object where ldconfig looks gets a
#   postinst and a postrm that run ldconfig themselves; Debian runs it through
#   the trigger that the package declares (cmake/debian/triggers), so those
#   scripts come out;
# - the shared objects keep the .comment section, which dh_strip removes;
# - the -dbgsym package lists its file in md5sums under the staging path, and
#   has no /usr/share/doc: it gets the link to its library's, as dh_strip
#   makes it, and its debug files lose the execute bits;
# then md5sums is written anew and the package put together again.
finish_debian_package() {
  local deb=$1 unpacked root script package
  unpacked=$(mktemp -d)
  root=$unpacked/root
  dpkg-deb --raw-extract "$deb" "$root"
  package=$(dpkg-deb --field "$deb" Package)
  for script in postinst postrm; do
    script="$root/DEBIAN/$script"
    [ -f "$script" ] || continue
    # Only what cpack writes: the shell line, set -e and ldconfig on configure
    # or remove. A script that does more is no one's to drop.
    if grep -Ev '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' \
      "$script" >/dev/null; then
      echo "$(basename "$deb"): its $(basename "$script") does more than run ldconfig" >&2
      exit 1
    fi
    grep -qx 'activate-noawait ldconfig' "$root/DEBIAN/triggers" 2>/dev/null \
      || { echo "$(basename "$deb") runs ldconfig but declares no trigger" >&2; exit 1; }
    rm "$script"
  done
  # The compilers' version strings, which dh_strip takes out too.
  find "$root" -path "$root/usr/lib/debug" -prune -o -type f -name '*.so.*' \
    -exec objcopy --remove-section=.comment {} \;
  if [ "$(dpkg-deb --field "$deb" Package-Type)" = ddeb ]; then
    mkdir -p "$root/usr/share/doc"
    ln -s "${package%-dbgsym}" "$root/usr/share/doc/$package"
    find "$root/usr/lib/debug" -type f -exec chmod 0644 {} +
  fi
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z \
    | xargs -0r md5sum) >"$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
  rm -rf "$unpacked"
}

if wants zips; then
  rm -f "$out"/zembra-*-win64.zip "$out"/zembra-*-win32.zip
  for width in x86_64 i686; do
    package_tree "$build_root/windows-$width" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$width.cmake"
  done
fi

if wants debs; then
  rm -f "$out"/libzembra*.deb "$out"/libzembra*.ddeb
  # Debian's layout: the library in its multiarch folder under /usr, which
  # GNUInstallDirs gives for that prefix.
  tree=$build_root/debian
  if [ -f "$tree/CMakeCache.txt" ] && [ "$(cache_value "$tree" CMAKE_INSTALL_PREFIX)" != /usr ]; then
    echo "$tree installs to $(cache_value "$tree" CMAKE_INSTALL_PREFIX), not /usr" >&2
    exit 1
  fi
  # -g, as Debian builds: the debug information goes to the -dbgsym package
  # and the shared object ships stripped. It changes no instruction.
  package_tree "$tree" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g
  for deb in "$out"/libzembra*.deb "$out"/libzembra*.ddeb; do
    finish_debian_package "$deb"
  done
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
made=(zembra-*.zip libzembra*.deb libzembra*.ddeb zembra-*.whl zembra-*.tar.gz)
sha256sum -- "${made[@]}" >SHA256SUMS
echo "packages in $out:"
printf '  %s\n' "${made[@]}"
