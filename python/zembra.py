"""Zembra for Python: a multilayer perceptron trained by backpropagation.

A thin ctypes front end to the Zembra shared library; no other dependency.

    import zembra
    with zembra.Net([2, 4, 1], [zembra.SIGMOID] * 3) as net:
        net.rate, net.momentum = 0.5, 0.9
        outputs, error = net.train([0.0, 1.0], [1.0])
        print(net.exec([0.0, 1.0]))

The library is found, in this order: the path given to load_library() or as
Net(..., library=path); the environment variable ZEMBRA_LIBRARY; the installed
library by its soname (libzembra.so.1, or zembra.dll on Windows); then
ctypes.util.find_library("zembra").

Errors are raised here, before the library is called, since the library
itself checks no lengths: TypeError for a value of the wrong type, ValueError
for a wrong length, a bad shape or a value out of range, MemoryError when the
library could not allocate a network, ValueError for use of a closed Net, and
OSError when no library can be loaded.

Calls on one Net are serialised by a lock of its own; different networks may
be used from different threads at once.
"""

import ctypes
import ctypes.util
import operator
import os
import sys
import threading
import weakref

__all__ = [
    "SIGMOID", "TANH", "GAUSSIAN", "SOFTSIGN", "SINE", "STEP",
    "Net", "load_library",
]

# Activation kinds. Any other 32-bit value is accepted and names no function:
# such a neuron outputs 0.0. The input layer's kinds are never used.
SIGMOID = 1
TANH = 2
GAUSSIAN = 3
SOFTSIGN = 4
SINE = 5
STEP = 6

_INT32_MIN = -(2 ** 31)
_INT32_MAX = 2 ** 31 - 1
# A weight matrix must stay indexable with the library's 32-bit counts.
_MATRIX_LIMIT = 2 ** 31

_double_p = ctypes.POINTER(ctypes.c_double)
_int32_p = ctypes.POINTER(ctypes.c_int32)

_SIGNATURES = {
    "Net_new": (ctypes.c_void_p, [ctypes.c_int32, _int32_p, _int32_p]),
    "Net_new_ex": (ctypes.c_void_p, [ctypes.c_int32, _int32_p, ctypes.POINTER(_int32_p)]),
    "Net_free": (None, [ctypes.c_void_p]),
    "NetSetRate": (None, [ctypes.c_void_p, ctypes.c_double]),
    "NetSetMomentum": (None, [ctypes.c_void_p, ctypes.c_double]),
    "NetSetType": (None, [ctypes.c_void_p, ctypes.c_int32]),
    "NetExec": (None, [ctypes.c_void_p, _double_p, _double_p]),
    "NetTrain": (ctypes.c_double, [ctypes.c_void_p, _double_p, _double_p, _double_p]),
}

_loaded = {}
_loaded_lock = threading.Lock()


def _open(path):
    library = ctypes.CDLL(path)
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _candidates():
    """The libraries to try, most specific first; find_library runs a tool,
    so it is asked only when the soname did not load."""
    from_env = os.environ.get("ZEMBRA_LIBRARY")
    if from_env:
        yield from_env
        return
    soname = "zembra.dll" if sys.platform == "win32" else "libzembra.so.1"
    yield soname
    found = ctypes.util.find_library("zembra")
    if found and found != soname:
        yield found


def load_library(path=None):
    """Loads the Zembra shared library and declares its eight functions.

    path is a file name or path; without one the library is looked for as
    the module's docstring says. Each library is loaded once and the same
    object returned after. Raises OSError when none can be loaded.
    """
    if path is not None:
        candidates = [os.fspath(path)]
    else:
        candidates = _candidates()
    with _loaded_lock:
        failures = []
        for candidate in candidates:
            if candidate in _loaded:
                return _loaded[candidate]
            try:
                library = _open(candidate)
            except (OSError, AttributeError) as error:
                failures.append(f"{candidate}: {error}")
                continue
            _loaded[candidate] = library
            return library
    raise OSError("zembra: cannot load the library (" + "; ".join(failures) +
                  "); pass its path or set ZEMBRA_LIBRARY")


def _int32(value, what):
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not _INT32_MIN <= number <= _INT32_MAX:
        raise ValueError(f"{what} is {number}, outside the 32-bit range")
    return number


def _real(value, what):
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}") from None


def _doubles(values, count, what):
    """A ctypes array of exactly count doubles from a sequence of numbers."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
        raise TypeError(f"{what} must be a sequence of numbers, not {type(values).__name__}")
    if len(values) != count:
        raise ValueError(f"{what}: {len(values)} values given, {count} expected")
    return (ctypes.c_double * count)(*(_real(v, f"{what}[{i}]") for i, v in enumerate(values)))


def _shape(sizes):
    if isinstance(sizes, (str, bytes)) or not hasattr(sizes, "__iter__"):
        raise TypeError(f"sizes must be a sequence of integers, not {type(sizes).__name__}")
    sizes = [_int32(size, f"sizes[{i}]") for i, size in enumerate(sizes)]
    if len(sizes) < 2:
        raise ValueError(f"a network needs 2 or more layers, {len(sizes)} given")
    for i, size in enumerate(sizes):
        if size < 1:
            raise ValueError(f"layer {i} has {size} neurons; 1 or more needed")
    for i in range(len(sizes) - 1):
        if sizes[i] * sizes[i + 1] >= _MATRIX_LIMIT:
            raise ValueError(f"the weights between layers {i} and {i + 1} would need "
                             f"{sizes[i] * sizes[i + 1]} entries, 2**31 or more")
    return sizes


def _is_kind(value):
    try:
        operator.index(value)
    except TypeError:
        return False
    return True


def _kind_list(values, what):
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"{what} must be a kind or a sequence of kinds, "
                        f"not {type(values).__name__}")
    return list(values)


def _kinds(kinds, sizes):
    """Per-layer kinds as a list of ints, or per-neuron kinds as lists."""
    if _is_kind(kinds):
        return [_int32(kinds, "kinds")] * len(sizes), None
    kinds = _kind_list(kinds, "kinds")
    if len(kinds) != len(sizes):
        raise ValueError(f"{len(kinds)} kinds given for {len(sizes)} layers")
    if all(_is_kind(entry) for entry in kinds):
        return [_int32(kind, f"kinds[{i}]") for i, kind in enumerate(kinds)], None
    # Per neuron; a plain kind in the list stands for every neuron of its layer.
    rows = []
    for i, (entry, size) in enumerate(zip(kinds, sizes)):
        if _is_kind(entry):
            rows.append([_int32(entry, f"kinds[{i}]")] * size)
            continue
        entry = _kind_list(entry, f"kinds[{i}]")
        if len(entry) != size:
            raise ValueError(f"kinds[{i}]: {len(entry)} kinds given for a layer of "
                             f"{size} neurons")
        rows.append([_int32(kind, f"kinds[{i}][{n}]") for n, kind in enumerate(entry)])
    return None, rows


class Net:
    """A network owned by this object and released on close().

    sizes: the neuron count of each layer, input layer first (2 or more
    layers, 1 or more neurons each). kinds: one activation kind for the whole
    network, a list of one kind per layer, or a list of per-neuron lists
    (kinds[i][n] for neuron n of layer i). library: a path or an object from
    load_library(); by default the library is found as load_library() finds it.

    The network is released by close(), on leaving a with block, or when the
    object is garbage collected; closing twice is harmless. The settings start
    at rate 0.0, momentum 0.0 and type 0, so a network learns only once a rate
    is set.
    """

    def __init__(self, sizes, kinds, library=None):
        sizes = _shape(sizes)
        layer_kinds, neuron_kinds = _kinds(kinds, sizes)
        if library is None or isinstance(library, (str, bytes, os.PathLike)):
            library = load_library(library)
        count = len(sizes)
        c_sizes = (ctypes.c_int32 * count)(*sizes)
        if neuron_kinds is None:
            handle = library.Net_new(count, c_sizes, (ctypes.c_int32 * count)(*layer_kinds))
        else:
            c_rows = [(ctypes.c_int32 * len(row))(*row) for row in neuron_kinds]
            c_table = (_int32_p * count)(*(ctypes.cast(row, _int32_p) for row in c_rows))
            handle = library.Net_new_ex(count, c_sizes, c_table)
        if not handle:
            raise MemoryError(f"zembra: could not allocate a network of sizes {sizes}")
        self._library = library
        self._handle = handle
        self._sizes = tuple(sizes)
        self._rate = 0.0
        self._momentum = 0.0
        self._type = 0
        self._lock = threading.Lock()
        self._release = weakref.finalize(self, library.Net_free, handle)

    @property
    def sizes(self):
        """The neuron count of each layer, input layer first."""
        return self._sizes

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Releases the network; later calls on it raise ValueError."""
        with self._lock:
            self._handle = None
            self._release()

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"rate={self._rate!r} momentum={self._momentum!r}"
        return f"<zembra.Net sizes={list(self._sizes)} {state}>"

    def _live(self):
        if self._handle is None:
            raise ValueError("operation on a closed zembra.Net")
        return self._handle

    @property
    def rate(self):
        """The learning rate; any number is stored as given."""
        return self._rate

    @rate.setter
    def rate(self, value):
        value = _real(value, "rate")
        with self._lock:
            self._library.NetSetRate(self._live(), value)
            self._rate = value

    @property
    def momentum(self):
        """The momentum factor; any number is stored as given."""
        return self._momentum

    @momentum.setter
    def momentum(self, value):
        value = _real(value, "momentum")
        with self._lock:
            self._library.NetSetMomentum(self._live(), value)
            self._momentum = value

    @property
    def type(self):
        """A 32-bit number stored for the host; nothing in the library reads it."""
        return self._type

    @type.setter
    def type(self, value):
        value = _int32(value, "type")
        with self._lock:
            self._library.NetSetType(self._live(), value)
            self._type = value

    def exec(self, inputs):
        """Runs the network on sizes[0] inputs; returns the sizes[-1] outputs."""
        c_inputs = _doubles(inputs, self._sizes[0], "inputs")
        c_outputs = (ctypes.c_double * self._sizes[-1])()
        with self._lock:
            self._library.NetExec(self._live(), c_inputs, c_outputs)
        return list(c_outputs)

    def train(self, inputs, targets):
        """One training step; returns (outputs before the step, error figure).

        The error figure is the mean of the squared output deltas,
        (target - output) * derivative.
        """
        c_inputs = _doubles(inputs, self._sizes[0], "inputs")
        c_targets = _doubles(targets, self._sizes[-1], "targets")
        c_outputs = (ctypes.c_double * self._sizes[-1])()
        with self._lock:
            error = self._library.NetTrain(self._live(), c_inputs, c_outputs, c_targets)
        return list(c_outputs), error
