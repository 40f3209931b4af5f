"""The compiled row loops: a small shared object shipped beside the library
that runs an epoch of training (its shuffle and its squared error too) and a
batch of runs in C, calling the library's own NetTrain and NetExec for each
row.

Without it (a pure-Python install) the same loops run in Python; both give
the same bits. ZEMBRA_ROWS names the helper to load, or with an empty value
turns it off."""

import array
import ctypes
import os
import sys
import threading

if sys.platform == "win32":
    NAME = "zembra_rows.dll"
elif sys.platform == "darwin":
    NAME = "libzembra_rows.dylib"
else:
    NAME = "libzembra_rows.so"

_I64 = ctypes.c_int64
_P = ctypes.c_void_p


class _Epoch(ctypes.Structure):
    """rows.c's struct epoch."""
    _fields_ = [("input_width", _I64), ("output_width", _I64), ("rows", _I64), ("count", _I64),
                ("error", ctypes.c_double), ("squared", ctypes.c_double),
                ("train", _P), ("net", _P), ("inputs", _P), ("outputs", _P), ("targets", _P),
                ("order", _P), ("shuffle", _P)]


class Rows:
    """The helper's loops, bound to one library's NetTrain and NetExec."""

    def __init__(self, dll, library):
        self.path = dll._name
        self._epoch = dll.zembra_rows_epoch
        self._epoch.restype = None
        self._epoch.argtypes = (_P,)
        self._exec = dll.zembra_rows_exec
        self._exec.restype = None
        self._exec.argtypes = (_P, _P, _P, _I64, _P, _I64, _I64)
        self._summary = dll.zembra_rows_summary
        self._summary.restype = ctypes.c_int
        self._summary.argtypes = (_P, _P, _I64, _I64) + (_P,) * 7
        self._draw = dll.zembra_rows_draw
        self._draw.restype = ctypes.c_uint64
        self._draw.argtypes = (_P, ctypes.c_uint64)
        self._train_step = ctypes.cast(library.NetTrain, _P).value
        self._exec_step = ctypes.cast(library.NetExec, _P).value

    def epoch(self, inputs, outputs, targets, order, state):
        """The epochs of one fit: a function of the network's handle that
        trains once on each row in order (an array.array of 'q'), after
        shuffling order in place as _order.shuffle does from the state that
        the last call left, unless state is None, and returns the sum of the
        error figures and the sum of the squared errors of the outputs."""
        address, count = order.buffer_info()
        job = _Epoch(inputs.columns, outputs.columns, inputs.rows, count, 0.0, 0.0,
                     self._train_step, None, inputs.address, outputs.address, targets.address,
                     address)
        box = None
        if state is not None:
            box = ctypes.c_uint64(state)
            job.shuffle = ctypes.addressof(box)
        run, where = self._epoch, ctypes.addressof(job)

        def one(handle):
            job.net = handle
            run(where)
            return job.error, job.squared

        one.state = box  # the generator, kept alive with the tables
        one.kept = (job, order, inputs, outputs, targets)
        return one

    def draw(self, state, bound):
        """As _order.draw."""
        box = ctypes.c_uint64(state)
        value = self._draw(ctypes.addressof(box), bound)
        return box.value, value

    def exec(self, handle, inputs, outputs):
        self._exec(self._exec_step, handle, inputs.address, inputs.columns, outputs.address,
                   outputs.columns, inputs.rows)

    def summary(self, outputs, targets):
        """As _stuck.summary, for two tables of one shape."""
        columns = outputs.columns
        reals = [(ctypes.c_double * columns)() for _ in range(4)]
        counts = [(ctypes.c_int64 * columns)() for _ in range(2)]
        one_hot = ctypes.c_int()
        finite = self._summary(outputs.address, targets.address, outputs.rows, columns,
                               *reals, ctypes.byref(one_hot), *counts)
        if not finite:
            return None
        return tuple(r[:] for r in reals) + (bool(one_hot.value),) + tuple(c[:] for c in counts)


_found = {}
_found_lock = threading.Lock()


def _candidates(library):
    from_env = os.environ.get("ZEMBRA_ROWS")
    if from_env is not None:
        if from_env:
            yield from_env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.dirname(os.path.abspath(library.path)) if os.sep in library.path else None
    for directory in (beside, here):
        if directory:
            yield os.path.join(directory, NAME)


def for_library(library):
    """The helper bound to library, or None where there is none to load or
    where the library's NetTrain and NetExec are not its own C functions
    (a wrapper that watches the calls must see each one)."""
    if not all(isinstance(getattr(library, name, None), ctypes._CFuncPtr)
               for name in ("NetTrain", "NetExec")):
        return None
    key = id(library)
    with _found_lock:
        if key in _found:
            return _found[key][1]
        rows = None
        for path in _candidates(library):
            if not os.path.exists(path):
                continue
            try:
                rows = Rows(ctypes.CDLL(path), library)
            except (OSError, AttributeError):
                continue
            break
        # The library is kept with its helper so that its id is never reused.
        _found[key] = (library, rows)
        return rows


def order_array(order):
    return array.array("q", order)

