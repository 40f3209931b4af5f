#!/usr/bin/env bash
# The Python package as a user installs it: pip install from the clone into a
# fresh virtual environment, used from another directory with no environment
# variable, then uninstalled; and scripts/package.sh makes a wheel tagged for
# the platform, which installs into a fresh environment, whose command line
# draws a learning curve there.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

# Debian's venv brings pip and setuptools but not wheel, which setuptools
# needs to build one; python3-wheel-whl holds it as a wheel to install
# offline, so the environment needs nothing from the system's site-packages.
bash scripts/ensure-packages.sh cmake make g++ python3 python3-venv python3-pip-whl \
  python3-setuptools-whl python3-wheel-whl python3-build python3-setuptools python3-wheel \
  python3-numpy python3-matplotlib

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset ZEMBRA_LIBRARY PYTHONPATH
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)"

/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/pip" install -q /usr/share/python-wheels/wheel-*.whl
"$work/venv/bin/pip" install -q --no-build-isolation "$root"

cd "$work"
"$work/venv/bin/python" - <<'EOF'
import os, zembra
library = zembra.load_library().path
# Both libraries are installed; the second, with saving and seeded creation, is loaded.
here = os.path.dirname(zembra.__file__)
assert library == os.path.join(here, "libzembra_ext.so"), library
assert os.path.exists(os.path.join(here, "libzembra.so"))
net = zembra.Net([2, 3, 1], 1, seed=9)
assert zembra.Net.from_bytes(net.to_bytes()).to_bytes() == zembra.Net([2, 3, 1], 1, seed=9).to_bytes()
with zembra.Net([2, 4, 1], [zembra.SIGMOID, zembra.SOFTSIGN, zembra.SIGMOID]) as net:
    net.rate, net.momentum = 0.5, 0.9
    X, T = [[0, 0], [0, 1], [1, 0], [1, 1]], [[0], [1], [1], [0]]
    history = net.fit(X, T, 3000, shuffle=False)
    answers = [round(row[0]) for row in net.predict(X)]
assert answers == [0, 1, 1, 0], (answers, history[-1])
print(f"installed package: XOR learned, mse {history[-1].mse:.2e}, library {library}")
# The compiled row loops are installed beside the library and used.
with zembra.Net([2, 1], zembra.SIGMOID) as net:
    rows = net._rows
assert rows is not None and rows.path == os.path.join(os.path.dirname(library),
                                                      "libzembra_rows.so"), rows
EOF
"$work/venv/bin/zembra" fit "$root/examples/data/iris.csv" --layers 4,8,3 \
  --kinds tanh,tanh,sigmoid --rate 0.05 --momentum 0.9 --epochs 50 --test-split 0.2 --seed 1 \
  --standardize --save "$work/iris.model"
"$work/venv/bin/zembra" predict "$work/iris.model" "$root/examples/data/iris.csv" \
  --out "$work/iris-answers.csv"
[ "$(wc -l < "$work/iris-answers.csv")" -eq 151 ] || { echo "predict gave no answer per row" >&2; exit 1; }
"$work/venv/bin/pip" uninstall -q -y zembra
if "$work/venv/bin/python" -c "import zembra" 2>/dev/null; then
  echo "zembra still importable after pip uninstall" >&2
  exit 1
fi
echo "uninstalled"

# The wheel that ships: scripts/package.sh builds an sdist and the wheel from
# it, with the system's build tools.
cd "$root"
bash scripts/package.sh --out "$work/dist" wheel
wheels=("$work"/dist/zembra-*.whl)
[ ${#wheels[@]} -eq 1 ] || { echo "expected one wheel, got ${wheels[*]}" >&2; exit 1; }
wheel=$(basename "${wheels[0]}")
case "$wheel" in
  *-py3-none-any.whl) echo "$wheel is tagged as pure Python" >&2; exit 1 ;;
  *-py3-none-manylinux_*.whl) echo "wheel: $wheel" ;;
  *) echo "unexpected wheel tag: $wheel" >&2; exit 1 ;;
esac
# Its tag is the one that the newest glibc versions its objects import call
# for, as readelf reads them.
/usr/bin/python3 tests/host/wheel_tag_check.py --wheel "${wheels[0]}"
/usr/bin/python3 -m zipfile -l "${wheels[0]}" | grep -Eq "^zembra/libzembra\.so " \
  || { echo "$wheel holds no zembra/libzembra.so" >&2; exit 1; }
/usr/bin/python3 -m zipfile -l "${wheels[0]}" | grep -Eq "^zembra/libzembra_rows\.so " \
  || { echo "$wheel holds no zembra/libzembra_rows.so" >&2; exit 1; }
/usr/bin/python3 -m zipfile -l "${wheels[0]}" | grep -Eq "^zembra/libzembra_ext\.so " \
  || { echo "$wheel holds no zembra/libzembra_ext.so" >&2; exit 1; }

# Builds that cannot mix. A wheel of a -march=native library is refused;
# allowed, it leaves nothing behind for the next build, whose library is
# the very one a build before it made.
unzip_library() {  # wheel, directory
  /usr/bin/python3 -m zipfile -e "$1" "$2"
  echo "$2/zembra/libzembra.so"
}
if ZEMBRA_CMAKE_ARGS=-DZEMBRA_NATIVE=ON "$work/venv/bin/pip" wheel -q --no-build-isolation \
    -w "$work/native-refused" "$root" >"$work/native.log" 2>&1; then
  echo "a -DZEMBRA_NATIVE=ON wheel was built with a portable tag" >&2; exit 1
fi
grep -q "gets no wheel with a portable platform tag" "$work/native.log" \
  || { cat "$work/native.log"; exit 1; }
ZEMBRA_ALLOW_NATIVE_WHEEL=1 ZEMBRA_CMAKE_ARGS=-DZEMBRA_NATIVE=ON "$work/venv/bin/pip" wheel -q \
  --no-build-isolation -w "$work/native" "$root"
"$work/venv/bin/pip" wheel -q --no-build-isolation -w "$work/plain" "$root"
plain=$(unzip_library "$work"/plain/zembra-*.whl "$work/plain/x")
first=$(unzip_library "${wheels[0]}" "$work/dist/x")
cmp -s "$plain" "$first" || { echo "a plain build after a native one differs" >&2; exit 1; }
echo "a native build is refused a portable wheel and leaks into no later build"

# A copy of a checkout that has been built in builds too, and an editable
# install of it builds the library and works from another directory.
mkdir "$work/copy"
cp -a "$root/." "$work/copy/"
"$work/venv/bin/pip" wheel -q --no-build-isolation -w "$work/copied" "$work/copy"
"$work/venv/bin/pip" install -q --no-build-isolation -e "$work/copy"
(cd "$work" && "$work/venv/bin/python" -c "
import zembra
net = zembra.Net([2, 1], 1)
assert zembra.load_library().path.startswith('$work/copy/python/zembra/'), zembra.load_library()
print('editable install:', net.exec([0, 1]))")
"$work/venv/bin/pip" uninstall -q -y zembra

# The wheel where the system's NumPy and matplotlib are seen, for --plot.
/usr/bin/python3 -m venv --system-site-packages "$work/plot"
"$work/plot/bin/pip" install -q --no-deps "${wheels[0]}"
cd "$work"
"$work/plot/bin/python" -m zembra fit "$root/examples/data/iris.csv" --layers 4,8,3 \
  --kinds tanh,tanh,sigmoid --rate 0.05 --momentum 0.9 --epochs 30 --test-split 0.2 \
  --standardize --quiet --plot curve.png
head -c 8 curve.png | od -An -c | grep -q "211   P   N   G" \
  || { echo "curve.png is not a PNG" >&2; exit 1; }
echo "learning curve drawn"
