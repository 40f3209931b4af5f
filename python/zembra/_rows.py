"""The compiled row loops: a small shared object shipped beside the library
that runs an epoch of training, a batch of runs and the squared error of an
epoch in C, calling the library's own NetTrain and NetExec for each row.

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


class Rows:
    """The helper's loops and shuffle, bound to one library's NetTrain and NetExec."""

    def __init__(self, dll, library):
        self.path = dll._name
        self._train = dll.zembra_rows_train
        self._train.restype = ctypes.c_double
        self._train.argtypes = (_P, _P, _P, _I64, _P, _I64, _P, _P, _I64)
        self._exec = dll.zembra_rows_exec
        self._exec.restype = None
        self._exec.argtypes = (_P, _P, _P, _I64, _P, _I64, _I64)
        self._summary = dll.zembra_rows_summary
        self._summary.restype = ctypes.c_int
        self._summary.argtypes = (_P, _P, _I64, _I64) + (_P,) * 7
        self._squared = dll.zembra_rows_squared_error
        self._squared.restype = ctypes.c_double
        self._squared.argtypes = (_P, _P, _I64)
        self._shuffle = dll.zembra_rows_shuffle
        self._shuffle.restype = None
        self._shuffle.argtypes = (_P, _I64, _P)
        self._draw = dll.zembra_rows_draw
        self._draw.restype = ctypes.c_uint64
        self._draw.argtypes = (_P, ctypes.c_uint64)
        self._train_step = ctypes.cast(library.NetTrain, _P).value
        self._exec_step = ctypes.cast(library.NetExec, _P).value

    def train(self, handle, inputs, outputs, targets, order):
        """One epoch over the rows in order (an array.array of 'q');
        returns the sum of the error figures."""
        address, count = order.buffer_info()
        return self._train(self._train_step, handle, inputs.address, inputs.columns,
                           outputs.address, outputs.columns, targets.address, address, count)

    def shuffler(self, order, state):
        """A function of no arguments that shuffles order (an array.array of
        'q') in place as _order.shuffle does, the state kept between calls."""
        box = ctypes.c_uint64(state)
        shuffle, address, count, where = (self._shuffle, *order.buffer_info(),
                                          ctypes.addressof(box))

        def next_order():
            shuffle(address, count, where)

        next_order.state = box  # kept alive with the function
        return next_order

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

    def squared_error(self, outputs, targets):
        return self._squared(outputs.address, targets.address, outputs.rows * outputs.columns)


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

