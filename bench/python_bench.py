"""Per-call cost of the Python module against raw ctypes on the same buffers.

    python3 bench/python_bench.py [LIBRARY]

LIBRARY defaults to what the module finds (ZEMBRA_LIBRARY, the package's
copy, the installed one). For each network it times exec and train on NumPy
arrays three ways through raw ctypes and several through the module, and
prints microseconds per call (the best of several runs) with the ratio to the
usual raw ctypes call (double* arguments from ndarray.ctypes.data_as).

Then the estimators against the Net they wrap: Classifier.fit per row and
epoch against Net.fit, predict_proba per row against Net.predict, and the
memory a Classifier fit takes beyond a 1M x 10 float64 array (measured in a
child process, as the growth of its peak resident size).

Then it measures the peak memory of the command (python3 -m zembra fit) on
a CSV file of 100 MB that it writes, against the file's size and against
the same command on a file of ten rows.

Then it compiles bench/python_bench_loop.c (with $CC or cc) against the same
library and sets the cost per row of fit and predict, with the compiled row
loops and with the Python ones, against that C loop calling NetTrain and
NetExec row by row. Run it on a quiet machine; it is a measurement, not a
test.
"""

import array
import ctypes
import os
import shlex
import subprocess
import sys
import tempfile
import timeit
import warnings

import zembra

try:
    import numpy as np
except ImportError:
    np = None

SHAPES = ([4, 6, 3], [64, 128, 64, 10])
REPEATS = 7
HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = 256


def per_call(function, calls):
    best = min(timeit.repeat(function, number=calls, repeat=REPEATS))
    return best / calls * 1e6


def raw_library(path):
    """The library as a ctypes user declares it, apart from the module."""
    lib = ctypes.CDLL(path)
    double_p = ctypes.POINTER(ctypes.c_double)
    int_p = ctypes.POINTER(ctypes.c_int32)
    lib.Net_new.restype = ctypes.c_void_p
    lib.Net_new.argtypes = [ctypes.c_int32, int_p, int_p]
    lib.Net_free.argtypes = [ctypes.c_void_p]
    lib.NetSetRate.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lib.NetExec.argtypes = [ctypes.c_void_p, double_p, double_p]
    lib.NetTrain.restype = ctypes.c_double
    lib.NetTrain.argtypes = [ctypes.c_void_p, double_p, double_p, double_p]
    # The same functions taking plain addresses, as a second style of call.
    exec_v = ctypes.CFUNCTYPE(None, *[ctypes.c_void_p] * 3)(("NetExec", lib))
    train_v = ctypes.CFUNCTYPE(ctypes.c_double, *[ctypes.c_void_p] * 4)(("NetTrain", lib))
    return lib, double_p, exec_v, train_v


def bench_shape(sizes, library_path, rows):
    count = len(sizes)
    kinds = [zembra.SIGMOID] * count
    calls = 20000 if sizes[1] < 32 else 2000
    lib, double_p, exec_v, train_v = raw_library(library_path)
    handle = lib.Net_new(count, (ctypes.c_int32 * count)(*sizes), (ctypes.c_int32 * count)(*kinds))
    lib.NetSetRate(handle, 0.001)
    net = zembra.Net(sizes, kinds, library=library_path)
    net.rate = 0.001

    x = np.linspace(-1.0, 1.0, sizes[0])
    t = np.linspace(0.2, 0.8, sizes[-1])
    o = np.empty(sizes[-1])
    x_addr, t_addr, o_addr = x.ctypes.data, t.ctypes.data, o.ctypes.data
    x_list, t_list = x.tolist(), t.tolist()
    x_arr, t_arr = array.array("d", x_list), array.array("d", t_list)
    table_x = np.tile(x, (256, 1))
    table_t = np.tile(t, (256, 1))

    cases = [
        ("raw ctypes, data_as(double*)",
         lambda: lib.NetExec(handle, x.ctypes.data_as(double_p), o.ctypes.data_as(double_p)),
         lambda: lib.NetTrain(handle, x.ctypes.data_as(double_p), o.ctypes.data_as(double_p),
                              t.ctypes.data_as(double_p))),
        ("raw ctypes, void* from .ctypes.data",
         lambda: exec_v(handle, x.ctypes.data, o.ctypes.data),
         lambda: train_v(handle, x.ctypes.data, o.ctypes.data, t.ctypes.data)),
        ("raw ctypes, addresses taken once",
         lambda: exec_v(handle, x_addr, o_addr),
         lambda: train_v(handle, x_addr, o_addr, t_addr)),
        ("zembra, ndarrays, new ndarray out",
         lambda: net.exec(x), lambda: net.train(x, t)),
        ("zembra, ndarrays, out=",
         lambda: net.exec(x, out=o), lambda: net.train(x, t, out=o)),
        ("zembra, array('d')",
         lambda: net.exec(x_arr), lambda: net.train(x_arr, t_arr)),
        ("zembra, lists",
         lambda: net.exec(x_list), lambda: net.train(x_list, t_list)),
    ]
    name = "-".join(map(str, sizes))
    rows.append((name, "", None, None, None, None))
    base_exec = base_train = None
    for label, run, step in cases:
        exec_us = per_call(run, calls)
        train_us = per_call(step, calls)
        if base_exec is None:
            base_exec, base_train = exec_us, train_us
        rows.append(("", label, exec_us, exec_us / base_exec, train_us, train_us / base_train))
    # Whole tables: the cost per row of predict and of one epoch of fit.
    predict_us = per_call(lambda: net.predict(table_x), max(1, calls // 256)) / 256
    fit_us = per_call(lambda: net.fit(table_x, table_t, 1), max(1, calls // 256)) / 256
    rows.append(("", "zembra, predict / fit, per row", predict_us, predict_us / base_exec,
                 fit_us, fit_us / base_train))
    net.close()
    lib.Net_free(handle)


def c_loop(library_path, directory):
    """The C loop's program, built against the library, or None without a
    compiler."""
    program = os.path.join(directory, "python_bench_loop")
    command = shlex.split(os.environ.get("CC", "cc")) + [
        "-O2", "-o", program, os.path.join(HERE, "python_bench_loop.c"),
        "-I", os.path.join(os.path.dirname(HERE), "include"), os.path.realpath(library_path),
        f"-Wl,-rpath,{os.path.dirname(os.path.realpath(library_path))}"]
    try:
        subprocess.run(command, check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"no C loop to compare with ({error})")
        return None
    return program


def per_row(sizes, library_path, program, rows):
    """ns per row of fit (one epoch's share) and predict, against the C loop."""
    epochs = 40 if sizes[1] < 32 else 4
    result = subprocess.run([program, str(ROWS), str(epochs), *map(str, sizes)],
                            check=True, capture_output=True, text=True).stdout.split()
    c_train, c_exec = float(result[0]), float(result[1])
    kinds = [zembra.SIGMOID] * len(sizes)
    net = zembra.Net(sizes, kinds, library=library_path)
    net.rate = 0.001
    X = np.linspace(-1.0, 1.0, ROWS * sizes[0]).reshape(ROWS, sizes[0])
    T = np.linspace(0.2, 0.8, ROWS * sizes[-1]).reshape(ROWS, sizes[-1])
    compiled = net._rows
    name = "-".join(map(str, sizes))
    rows.append((name, "C loop: NetTrain / NetExec per row", c_train, 1.0, c_exec, 1.0))
    for label, loops in (("compiled row loops", compiled), ("Python row loops", None)):
        if label.startswith("compiled") and compiled is None:
            rows.append(("", "compiled row loops: not built", None, None, None, None))
            continue
        net._rows = loops
        for shuffle in (False, True):
            fit = per_call(lambda: net.fit(X, T, epochs, shuffle=shuffle, seed=1), 1)
            fit_ns = fit * 1e3 / (ROWS * epochs)
            predict = per_call(lambda: net.predict(X), epochs)
            predict_ns = predict * 1e3 / ROWS
            rows.append(("", f"{label}, fit(shuffle={shuffle}) / predict", fit_ns,
                         fit_ns / c_train, predict_ns, predict_ns / c_exec))
    net.close()


ESTIMATOR_ROWS = 4096
MEMORY_CODE = """
import warnings
import numpy as np
import zembra

def kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])

rows = 1_000_000
X = np.random.default_rng(0).standard_normal((rows, 10))
y = (X[:, 0] + X[:, 1] > 0).astype(np.int64)
zembra.Net([10, 1], zembra.SIGMOID).close()  # the library loaded before the baseline
before = kib("VmRSS:")
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    zembra.Classifier(epochs=1, restarts=0, hidden_layer_sizes=(8,), random_state=0).fit(X, y)
print(X.nbytes, (kib("VmHWM:") - before) * 1024)
"""


def estimator_rows(library_path):
    """(shape, fit ns per row-epoch for Net and Classifier, predict ns per
    row for Net.predict and predict_proba) for each shape."""
    results = []
    generator = np.random.default_rng(1)
    for sizes in SHAPES:
        epochs = 20 if sizes[1] < 32 else 3
        X = generator.standard_normal((ESTIMATOR_ROWS, sizes[0]))
        y = generator.integers(0, sizes[-1], ESTIMATOR_ROWS)
        kinds = [zembra.TANH] * (len(sizes) - 1) + [zembra.SIGMOID]
        model = zembra.Classifier(hidden_layer_sizes=tuple(sizes[1:-1]), epochs=epochs,
                                  restarts=0, n_iter_no_change=epochs, random_state=0)
        with warnings.catch_warnings():
            # Random labels leave nothing to learn: a stuck start is likely.
            warnings.simplefilter("ignore", zembra.StuckWarning)
            fit = per_call(lambda: model.fit(X, y), 1)
        fit_ns = fit * 1e3 / (ESTIMATOR_ROWS * model.n_iter_)
        net = zembra.Net(sizes, kinds, library=library_path)
        net.rate = 0.05
        T = np.full((ESTIMATOR_ROWS, sizes[-1]), 0.1)
        T[np.arange(ESTIMATOR_ROWS), y] = 0.9
        Xs = model._scale(X)
        net_fit = per_call(lambda: net._fit_quiet(Xs, T, epochs, True, 1, None, False), 1)
        net_fit_ns = net_fit * 1e3 / (ESTIMATOR_ROWS * epochs)
        predict_ns = per_call(lambda: net.predict(X), 5) * 1e3 / ESTIMATOR_ROWS
        proba_ns = per_call(lambda: model.predict_proba(X), 5) * 1e3 / ESTIMATOR_ROWS
        net.close()
        results.append(("-".join(map(str, sizes)), net_fit_ns, fit_ns, predict_ns, proba_ns))
    return results


def fit_memory():
    """(the array's bytes, the fit's peak growth in bytes), or None."""
    if not os.path.exists("/proc/self/status"):
        return None
    result = subprocess.run([sys.executable, "-c", MEMORY_CODE], check=True,
                            capture_output=True, text=True).stdout.split()
    return int(result[0]), int(result[1])

COMMAND_MB = 100


def command_csv(path, megabytes):
    """A CSV of 10 inputs and one target, numbers as repr writes them, of
    about megabytes MB: (rows, bytes)."""
    generator = np.random.default_rng(1)
    rows = 0
    with open(path, "w") as file:
        file.write(",".join(f"x{i}" for i in range(10)) + ",y\n")
        while file.tell() < megabytes * 1_000_000:
            block = generator.normal(size=(10000, 11))
            file.write("".join(",".join(map(repr, row.tolist())) + "\n" for row in block))
            rows += 10000
    return rows, os.path.getsize(path)


# The command, reporting its peak resident memory as it ends: VmHWM counts
# this process image only, where a child's ru_maxrss would also count the
# image of the parent it was forked from.
_MEASURED_COMMAND = """
import sys
from zembra import _cli
try:
    status = _cli.main(sys.argv[1:])
finally:
    with open("/proc/self/status") as status_file:
        peak = [line.split()[1] for line in status_file if line.startswith("VmHWM:")][0]
    sys.stderr.write(f"\\npeak-kib {peak}\\n")
sys.exit(status)
"""


def peak_kib(argv, env):
    """The peak resident memory of the command with these arguments, in KiB."""
    result = subprocess.run([sys.executable, "-c", _MEASURED_COMMAND, *argv], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"zembra {' '.join(argv)} failed: {result.stderr}")
    return int(result.stderr.split("peak-kib")[-1])


def command_memory(library_path):
    """The command's peak memory on a 100 MB CSV against the file's size,
    with NumPy (arrays end to end) and without it (flat arrays of doubles)."""
    package = os.path.join(os.path.dirname(HERE), "python")
    hidden = os.path.join(os.path.dirname(HERE), "tests", "python", "hide_numpy")
    with tempfile.TemporaryDirectory() as directory:
        big = os.path.join(directory, "big.csv")
        rows, size = command_csv(big, COMMAND_MB)
        small = os.path.join(directory, "small.csv")
        with open(big) as source, open(small, "w") as target:
            target.writelines(next(source) for _ in range(11))
        print(f"\ncommand peak memory, {rows} rows of 10 inputs and 1 target "
              f"({size / 1e6:.1f} MB)")
        print(f"{'options':<44}{'peak MB':>9}{'x file':>8}{'10 rows MB':>12}"
              f"{'beyond, x file':>16}")
        for numpy_too, path in (("", package), (", no NumPy", os.pathsep.join([hidden, package]))):
            env = dict(os.environ, ZEMBRA_LIBRARY=library_path, PYTHONPATH=path)
            for options in ([], ["--test-split", "0.2", "--standardize"]):
                argv = ["fit", None, "--layers", "10,8,1", "--rate", "0.01", "--epochs", "1",
                        "--quiet", "--seed", "1", *options]
                peaks = []
                for data in (big, small):
                    argv[1] = data
                    peaks.append(peak_kib(argv, env) * 1024)
                label = (" ".join(options) or "(none)") + numpy_too
                print(f"{label:<44}{peaks[0] / 1e6:>9.1f}{peaks[0] / size:>8.2f}"
                      f"{peaks[1] / 1e6:>12.1f}{(peaks[0] - peaks[1]) / size:>16.2f}")


def main():
    if np is None:
        print("python_bench needs NumPy (python3-numpy): it times calls on NumPy arrays")
        return 1
    library = zembra.load_library(sys.argv[1] if len(sys.argv) > 1 else None)
    print(f"library: {library.path}")
    print(f"python {sys.version.split()[0]}, numpy {np.__version__}")
    rows = []
    for sizes in SHAPES:
        bench_shape(sizes, library.path, rows)
    print(f"{'network':<14}{'call':<40}{'exec us':>9}{'x raw':>7}{'train us':>10}{'x raw':>7}")
    for name, label, exec_us, exec_ratio, train_us, train_ratio in rows:
        if exec_us is None:
            print(name)
            continue
        print(f"{name:<14}{label:<40}{exec_us:>9.2f}{exec_ratio:>7.2f}"
              f"{train_us:>10.2f}{train_ratio:>7.2f}")
    print(f"\nestimators, {ESTIMATOR_ROWS} rows of NumPy arrays: fit per row and epoch, and "
          "predict per row, in ns")
    print(f"{'network':<14}{'Net.fit':>9}{'Classifier.fit':>16}{'x':>6}"
          f"{'Net.predict':>13}{'predict_proba':>15}{'x':>6}")
    for name, net_fit, fit, predict, proba in estimator_rows(library.path):
        print(f"{name:<14}{net_fit:>9.1f}{fit:>16.1f}{fit / net_fit:>6.2f}"
              f"{predict:>13.1f}{proba:>15.1f}{proba / predict:>6.2f}")
    memory = fit_memory()
    if memory is not None:
        size, grown = memory
        print(f"Classifier(epochs=1).fit on a 1M x 10 float64 array ({size / 1e6:.0f} MB): "
              f"peak memory grew {grown / 1e6:.0f} MB, {grown / size:.2f} x the array")
    command_memory(library.path)
    with tempfile.TemporaryDirectory() as directory:
        program = c_loop(library.path, directory)
        if program is None:
            return 0
        rows = []
        for sizes in SHAPES:
            per_row(sizes, library.path, program, rows)
    print(f"\nper row, {ROWS} rows: fit's share of one epoch and predict, in ns, "
          "against the C loop")
    print(f"{'network':<14}{'how':<52}{'fit ns':>9}{'x C':>7}{'predict ns':>12}{'x C':>7}")
    for name, label, fit_ns, fit_ratio, predict_ns, predict_ratio in rows:
        if fit_ns is None:
            print(f"{name:<14}{label}")
            continue
        print(f"{name:<14}{label:<52}{fit_ns:>9.1f}{fit_ratio:>7.2f}{predict_ns:>12.1f}"
              f"{predict_ratio:>7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
