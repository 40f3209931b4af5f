#!/usr/bin/env bash
# The Linux packages as users meet them. The Debian pair that
# scripts/package.sh makes, unpacked into a clean root: their control fields,
# and the install test's checks on what they hold, with hosts built through
# find_package and pkg-config and the Python module loading the library. Then
# the static library (BUILD_SHARED_LIBS=OFF): installed, and hosts linked
# against it. (The zips are made and tried in 50-windows.sh, from its builds;
# the wheel in 25-python-package.sh.)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

bash scripts/ensure-packages.sh cmake make gcc g++ binutils dpkg-dev file pkg-config python3 \
  libgtest-dev lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash scripts/package.sh --out "$work/packages" debs
tree=build/debian
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
major=${version%%.*}
arch=$(dpkg --print-architecture)
runtime="$work/packages/libzembra${major}_${version}-1_${arch}.deb"
development="$work/packages/libzembra-dev_${version}-1_${arch}.deb"

field() { dpkg-deb --field "$1" "$2"; }
expect_field() {  # package, field, pattern
  local value
  value=$(field "$1" "$2")
  if ! grep -Eq "$3" <<<"$value"; then
    echo "$(basename "$1"): $2 is '$value', expected to match '$3'" >&2
    exit 1
  fi
}
expect_field "$runtime" Package "^libzembra${major}\$"
expect_field "$runtime" Section '^libs$'
expect_field "$runtime" Depends '^libc6 \(>= [0-9.]+\)$'
expect_field "$development" Package '^libzembra-dev$'
expect_field "$development" Section '^libdevel$'
expect_field "$development" Depends "^libzembra${major} \\(= ${version//./\\.}-1\\)\$"
# The shlibs file, by which packages built against the library depend on it.
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./shlibs >"$work/shlibs"
# Both libraries are in the runtime package, and each has its line.
for library in libzembra libzembra_ext; do
  grep -qx "$library $major libzembra$major (>= $version-1)" "$work/shlibs" \
    || { echo "unexpected shlibs: $(cat "$work/shlibs")" >&2; exit 1; }
done
echo "control fields: $(field "$runtime" Package) depends on $(field "$runtime" Depends)," \
  "$(field "$development" Package) on $(field "$development" Depends)"

# What Debian's own checker says of the three packages: any error or warning
# fails the step (its informational tags are printed).
debug_symbols="$work/packages/libzembra${major}-dbgsym_${version}-1_${arch}.ddeb"
status=0
report=$(lintian --info --fail-on error,warning "$runtime" "$development" "$debug_symbols" 2>&1) \
  || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian finds errors or warnings in the Debian packages" >&2; exit 1; }
echo "lintian: no error and no warning in $(basename "$runtime"), $(basename "$development")," \
  "$(basename "$debug_symbols")"
# The symbols file names exactly what the shipped shared objects export:
# dpkg-gensymbols at its strictest fails on a symbol missing or new.
dpkg-deb --raw-extract "$runtime" "$work/runtime"
dpkg-gensymbols -v"$version-1" -p"libzembra$major" -P"$work/runtime" \
  -I"$work/runtime/DEBIAN/symbols" -O"$work/symbols" -c4 >/dev/null
echo "symbols file: the exports of the shipped shared objects, none missing and none new"

# Unpacked into a clean root, the pair holds exactly what the install rules
# install to /usr, and hosts build and run against it there.
dpkg-deb -x "$runtime" "$work/root"
dpkg-deb -x "$development" "$work/root"
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
cmake -D PACKAGED=ON -D PREFIX="$work/root/usr" -D CONFIG=Release -D VERSION="$version" \
  -D LIBDIR="$libdir" -D INCLUDEDIR=include -D CMAKEDIR="$libdir/cmake/Zembra" \
  -D WORK_DIR="$work/consumers" -D SOURCE_DIR="$root/tests/install" \
  -D PYTHON_MODULE_DIR="$root/python" -D GENERATOR="Unix Makefiles" -D C_COMPILER=gcc \
  -D CXX_COMPILER=g++ -D NM=nm -D OBJDUMP=objdump -D PKG_CONFIG=pkg-config -D PYTHON=python3 \
  -P tests/install/install_test.cmake
echo "the Debian packages: unpacked, and hosts built and run against them"

# BUILD_SHARED_LIBS=OFF: only the libraries are built, and the install test,
# which installs them and links hosts against them, runs.
build=build/static
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBRA_WERROR=ON -DBUILD_SHARED_LIBS=OFF \
  -DZEMBRA_BUILD_EXAMPLES=OFF -DZEMBRA_BUILD_PYTHON_ROWS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembra zembra_ext
ctest --test-dir "$build" --output-on-failure --no-tests=error -R '^install_and_consume$'
