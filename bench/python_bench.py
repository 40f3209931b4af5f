"""Per-call cost of the Python module against raw ctypes on the same buffers.

    python3 bench/python_bench.py [LIBRARY]

LIBRARY defaults to what the module finds (ZEMBRA_LIBRARY, the package's
copy, the installed one). For each network it times exec and train on NumPy
arrays three ways through raw ctypes and several through the module, and
prints microseconds per call (the best of several runs) with the ratio to the
usual raw ctypes call (double* arguments from ndarray.ctypes.data_as). Run it
on a quiet machine; it is a measurement, not a test.
"""

import array
import ctypes
import sys
import timeit

import zembra

try:
    import numpy as np
except ImportError:
    np = None

SHAPES = ([4, 6, 3], [64, 128, 64, 10])
REPEATS = 7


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
    return 0


if __name__ == "__main__":
    sys.exit(main())
