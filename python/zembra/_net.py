"""The network object: ownership of one handle, and every call on it."""

import atexit
import ctypes
import numbers
import operator
import os
import threading
import weakref

from . import _fit, _rows, _state, _stuck
from ._library import load_library
from ._values import (int32, items, numpy, output_table, overlaps, real, table, vector_in,
                      vector_out)

# Activation kinds. Any other 32-bit value is accepted and names no function:
# such a neuron outputs 0.0. The input layer's kinds are never used.
SIGMOID = 1
TANH = 2
GAUSSIAN = 3
SOFTSIGN = 4
SINE = 5
STEP = 6

KINDS = {"sigmoid": SIGMOID, "tanh": TANH, "gaussian": GAUSSIAN, "softsign": SOFTSIGN,
         "sine": SINE, "step": STEP}

# A seed of seeded creation: the library takes 32 bits.
_SEED_LIMIT = 2 ** 32


def _seed(value):
    if isinstance(value, bool) or not _is_kind(value):
        raise TypeError(f"seed must be an integer, not {type(value).__name__}")
    value = operator.index(value)
    if not 0 <= value < _SEED_LIMIT:
        raise ValueError(f"seed is {value}; the library takes 0 to {_SEED_LIMIT - 1}")
    return value


class _HasState:
    """Net.library_has_state: on a network, whether its library is
    libzembra_ext, which saves, loads and seeds (so that to_bytes, copying
    and pickling work); on the class, whether the library that Net finds by
    default is (OSError where none loads)."""

    def __get__(self, net, owner=None):
        if net is None:
            return load_library().has_state
        return net._library.has_state


def _unpickle(data, path):
    """A pickled Net: by the library it was made by where that path still
    loads, else the one Net finds by default."""
    try:
        library = load_library(path)
    except OSError:
        library = None
    return Net.from_bytes(data, library)


# A weight matrix must stay indexable with the library's 32-bit counts.
_MATRIX_LIMIT = 2 ** 31
_int32_p = ctypes.POINTER(ctypes.c_int32)


def _shape(sizes):
    sizes = [int32(size, f"sizes[{i}]") for i, size in enumerate(items(sizes, "sizes", "integers"))]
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
    # An integer of any kind, NumPy's included; an array of them is a list.
    try:
        operator.index(value)
    except TypeError:
        return False
    return True


def kind_named(name, what=None):
    """The kind a name stands for, in any case and with spaces around: the
    one reading of a kind's name for Net, the estimators and the command.
    what names the setting in the message (none for a command's option,
    which argparse names)."""
    try:
        return KINDS[name.strip().lower()]
    except KeyError:
        shown = f"{what}={name!r}" if what else repr(name)
        raise ValueError(f"{shown} is not a kind; the kinds are {', '.join(KINDS)}") from None


def _kind(value, what):
    if isinstance(value, str):
        return kind_named(value, what)
    if not _is_kind(value):
        raise TypeError(f"{what} must be a kind's name or number, not {type(value).__name__}")
    return int32(value, what)


def _one_kind(value):
    return isinstance(value, str) or _is_kind(value)


def _kinds(kinds, sizes):
    """Per-layer kinds as a list of ints, or per-neuron kinds as lists."""
    if _one_kind(kinds):
        return [_kind(kinds, "kinds")] * len(sizes), None
    kinds = items(kinds, "kinds", "kinds")
    if len(kinds) != len(sizes):
        raise ValueError(f"{len(kinds)} kinds given for {len(sizes)} layers")
    if all(_one_kind(entry) for entry in kinds):
        return [_kind(kind, f"kinds[{i}]") for i, kind in enumerate(kinds)], None
    # Per neuron; a plain kind in the list stands for every neuron of its layer.
    rows = []
    for i, (entry, size) in enumerate(zip(kinds, sizes)):
        if _one_kind(entry):
            rows.append([_kind(entry, f"kinds[{i}]")] * size)
            continue
        if isinstance(entry, numbers.Number):
            raise TypeError(f"kinds[{i}] must be a kind's name or number or a list of them, "
                            f"not {type(entry).__name__}")
        entry = items(entry, f"kinds[{i}]", "kinds")
        if len(entry) != size:
            raise ValueError(f"kinds[{i}]: {len(entry)} kinds given for a layer of "
                             f"{size} neurons")
        rows.append([_kind(kind, f"kinds[{i}][{n}]") for n, kind in enumerate(entry)])
    return None, rows


# Networks still open. At exit each is released unless a call on it is in
# flight on a daemon thread; that one is left to the operating system, since
# freeing it under the running call would crash the process.
_open_nets = weakref.WeakSet()


@atexit.register
def _release_at_exit():
    for net in list(_open_nets):
        if net._lock.acquire(blocking=False):
            try:
                net._release_locked()
            finally:
                net._lock.release()


def _locks_after_fork():
    """A forked child has only the thread that forked: a lock held by any
    other thread of the parent would stay held for good, so each network
    gets a fresh one, held only if this thread held the old one."""
    me = threading.get_ident()
    for net in list(_open_nets):
        lock = threading.Lock()
        if me in net._calling:
            lock.acquire()
            net._calling = {me}
        else:
            net._calling = set()
        net._lock = lock


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_locks_after_fork)


_get_ident = threading.get_ident
_CLOSED = "operation on a closed zembra.Net"
_REENTERED = ("a zembra.Net was called while a call on it is running on the same thread "
              "(from a signal handler?); it would wait for itself")


class Net:
    """A network owned by this object and released on close().

    sizes: the neuron count of each layer, input layer first (2 or more
    layers, 1 or more neurons each). kinds: one activation kind for the whole
    network, a list of one kind per layer, or a list of per-neuron lists
    (kinds[i][n] for neuron n of layer i); a kind is a constant such as TANH
    or its name in KINDS ('tanh', in any case). library: a path, a Library from
    load_library() or a ctypes.CDLL of the library; by default the library
    is found as load_library() finds it (libzembra_ext preferred). seed: None
    for weights drawn from the clock, or 0 to 2**32 - 1 for weights that one
    seed and shape make the same on every platform (needs libzembra_ext).

    The network is released by close(), on leaving a with block, or when the
    object is garbage collected; closing twice is harmless. The settings start
    at rate 0.0, momentum 0.0 and type 0, so a network learns only once a rate
    is set. With libzembra_ext, to_bytes() and Net.from_bytes() save and
    load the whole state, and copy.copy, copy.deepcopy and pickle give a
    network of its own with that state; with libzembra alone they raise
    MissingLibraryError.

    Calls on one Net are serialised by a lock of its own; different networks
    may be used from different threads at once. A close() from a signal
    handler that interrupted a call on the Net takes effect when that call
    returns; any other call from there raises RuntimeError. A child made by
    os.fork() gets fresh locks, whatever the parent's threads were doing.
    """

    # A Net whose __init__ never ran or failed is simply closed.
    _handle = None

    def __init__(self, sizes, kinds, library=None, seed=None):
        sizes = _shape(sizes)
        layer_kinds, neuron_kinds = _kinds(kinds, sizes)
        if seed is not None:
            seed = _seed(seed)
        library = load_library(library)
        if seed is not None:
            library.require_state("Net(..., seed=)")
        count = len(sizes)
        c_sizes = (ctypes.c_int32 * count)(*sizes)
        if neuron_kinds is None:
            c_kinds = (ctypes.c_int32 * count)(*layer_kinds)
            if seed is None:
                handle = library.Net_new(count, c_sizes, c_kinds)
            else:
                handle = library.Net_new_seeded(count, c_sizes, c_kinds, seed)
        else:
            c_rows = [(ctypes.c_int32 * len(row))(*row) for row in neuron_kinds]
            c_table = (_int32_p * count)(*(ctypes.cast(row, _int32_p) for row in c_rows))
            if seed is None:
                handle = library.Net_new_ex(count, c_sizes, c_table)
            else:
                handle = library.Net_new_ex_seeded(count, c_sizes, c_table, seed)
        if not handle:
            raise MemoryError(f"could not allocate a network of sizes {sizes}")
        output_kinds = (tuple(neuron_kinds[-1]) if neuron_kinds is not None
                        else (layer_kinds[-1],) * sizes[-1])
        self._adopt(handle, library, sizes, output_kinds, 0.0, 0.0, 0)

    def _adopt(self, handle, library, sizes, output_kinds, rate, momentum, type_):
        """Takes ownership of a live handle made by library."""
        self._lock = threading.Lock()
        # The threads inside a call on this network, and a close() asked for
        # by one of them (a signal handler), to be done when its call returns.
        self._calling = set()
        self._close_pending = False
        self._library = library
        self._exec = library.NetExec
        self._train = library.NetTrain
        self._sizes = tuple(sizes)
        self._inputs = sizes[0]
        self._outputs = sizes[-1]
        self._in_type = ctypes.c_double * sizes[0]
        self._out_type = ctypes.c_double * sizes[-1]
        self._out_bytes = ctypes.sizeof(self._out_type)
        self._rate = rate
        self._momentum = momentum
        self._type = type_
        self._free = library.Net_free
        # The compiled row loops for fit and predict, or None for Python's;
        # bound to this library's own NetTrain and NetExec.
        self._rows = _rows.for_library(library)
        self._output_kinds = tuple(output_kinds)
        # Runs only when the object is collected, when no call on it can be
        # running; not at exit, where _release_at_exit decides.
        self._finalizer = weakref.finalize(self, library.Net_free, handle)
        self._finalizer.atexit = False
        self._handle = handle
        _open_nets.add(self)

    @property
    def sizes(self):
        """The neuron count of each layer, input layer first."""
        return self._sizes

    @property
    def library(self):
        """The Library this network lives in."""
        return self._library

    @property
    def closed(self):
        return self._handle is None

    def _release_locked(self):
        handle = self._handle
        if handle is not None:
            self._handle = None
            self._finalizer.detach()
            self._free(handle)

    def close(self):
        """Releases the network, after any call in flight on another thread;
        later calls raise ValueError. Called on a thread that is itself inside
        a call on this network (from a signal handler), it takes effect when
        that call returns, since waiting for it there would never end."""
        if self._handle is None:
            return
        if threading.get_ident() in self._calling:
            self._close_pending = True
            return
        with self._lock:
            self._release_locked()

    def _enter(self):
        """Takes the lock for one call and returns the live handle. The
        thread is counted as calling before it waits, and until after it
        lets go, so that a signal handler on it never waits for itself."""
        me = _get_ident()
        calling = self._calling
        if me in calling:
            raise RuntimeError(_REENTERED)
        calling.add(me)
        try:
            self._lock.acquire()
        except BaseException:
            calling.discard(me)
            raise
        handle = self._handle
        if handle is None:
            self._leave()
            raise ValueError(_CLOSED)
        return handle

    def _leave(self):
        self._lock.release()
        self._calling.discard(_get_ident())
        if self._close_pending:
            self.close()

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"rate={self._rate!r} momentum={self._momentum!r}"
        return f"<zembra.Net sizes={list(self._sizes)} {state}>"

    library_has_state = _HasState()

    def to_bytes(self):
        """The network's whole state as the library saves it: every later
        call on a network loaded from these bytes gives the same bits as on
        this one. Needs libzembra_ext (MissingLibraryError otherwise)."""
        return self._saved("Net.to_bytes()")

    def _saved(self, what):
        self._live()
        self._library.require_state(what)
        save = self._library.NetSave
        handle = self._enter()
        try:
            size = save(handle, None, 0)
            buffer = ctypes.create_string_buffer(size)
            written = save(handle, buffer, size)
        finally:
            self._leave()
        if size <= 0 or written != size:
            raise MemoryError(f"the library saved {written} bytes of {size}")
        return buffer.raw

    @classmethod
    def from_bytes(cls, data, library=None):
        """A new network from the bytes of to_bytes (bytes, bytearray or
        any contiguous buffer of bytes), made by library (found as Net finds
        it by default, and it must be libzembra_ext). Bytes that are not a
        saved network, or are damaged, raise ValueError."""
        data = _state.as_bytes(data)
        library = load_library(library)
        library.require_state("Net.from_bytes()")
        handle = library.Net_load(data, len(data))
        if not handle:
            raise ValueError("the bytes are not a saved Zembra network, or are damaged")
        try:
            layout = _state.read_layout(data)
        except BaseException:
            library.Net_free(handle)
            raise
        net = cls.__new__(cls)
        net._adopt(handle, library, layout.sizes, layout.output_kinds, layout.rate,
                   layout.momentum, layout.type)
        return net

    def __copy__(self):
        """A network of its own with this one's whole state (its library's
        bytes), since two objects may not own one handle."""
        return type(self).from_bytes(self._saved("copying a Net"), self._library)

    def __deepcopy__(self, memo):
        return type(self).from_bytes(self._saved("copying a Net"), self._library)

    def __reduce_ex__(self, protocol):
        # The library is named by its path and loaded again where the bytes
        # are unpickled; the network travels as the library's own bytes.
        return _unpickle, (self._saved("pickling a Net"), self._library.path)

    def _live(self):
        handle = self._handle
        if handle is None:
            raise ValueError(_CLOSED)
        return handle

    @property
    def rate(self):
        """The learning rate; any number is stored as given."""
        return self._rate

    @rate.setter
    def rate(self, value):
        value = real(value, "rate")
        handle = self._enter()
        try:
            self._library.NetSetRate(handle, value)
            self._rate = value
        finally:
            self._leave()

    @property
    def momentum(self):
        """The momentum factor; any number is stored as given."""
        return self._momentum

    @momentum.setter
    def momentum(self, value):
        value = real(value, "momentum")
        handle = self._enter()
        try:
            self._library.NetSetMomentum(handle, value)
            self._momentum = value
        finally:
            self._leave()

    @property
    def type(self):
        """A 32-bit number stored for the host; nothing in the library reads it."""
        return self._type

    @type.setter
    def type(self, value):
        value = int32(value, "type")
        handle = self._enter()
        try:
            self._library.NetSetType(handle, value)
            self._type = value
        finally:
            self._leave()

    def _result(self, inputs, out):
        """Where the outputs go: out, a new ndarray for ndarray inputs, or a
        ctypes array to be turned into a list."""
        if out is not None:
            return vector_out(out, self._outputs, self._out_type, "out"), out
        np = numpy()
        c_outputs = self._out_type()
        if np is not None and isinstance(inputs, np.ndarray):
            # Wrapping the ctypes array costs less than exporting a new ndarray.
            return c_outputs, np.frombuffer(c_outputs, np.float64)
        return c_outputs, None

    def exec(self, inputs, out=None):
        """Runs the network on sizes[0] inputs and returns the sizes[-1]
        outputs: in out when given (a writable float64 buffer), as an ndarray
        for ndarray inputs, as a list otherwise."""
        if self._handle is None:
            raise ValueError(_CLOSED)
        c_inputs = vector_in(inputs, self._inputs, self._in_type, "inputs")
        c_outputs, result = self._result(inputs, out)
        handle = self._enter()
        try:
            self._exec(handle, c_inputs, c_outputs)
        finally:
            self._leave()
        return c_outputs[:] if result is None else result

    def train(self, inputs, targets, out=None):
        """One training step; returns (outputs before the step, error figure),
        the outputs given back as exec gives them.

        The error figure is the library's: the mean of the squared output
        deltas, (target - output) * derivative. It is small wherever the
        derivative is, so it also reads small for a saturated output that is
        wrong; the mean squared error of the outputs tells the two apart.
        """
        if self._handle is None:
            raise ValueError(_CLOSED)
        c_inputs = vector_in(inputs, self._inputs, self._in_type, "inputs")
        c_targets = vector_in(targets, self._outputs, self._out_type, "targets")
        c_outputs, result = self._result(inputs, out)
        if out is not None and overlaps(c_outputs, c_targets, self._out_bytes):
            # The step would write its outputs over the targets it then
            # trains towards: a wrong figure that looks right.
            raise ValueError("out shares memory with targets; the outputs would overwrite "
                             "the targets before the step reads them")
        handle = self._enter()
        try:
            error = self._train(handle, c_inputs, c_outputs, c_targets)
        finally:
            self._leave()
        return (c_outputs[:] if result is None else result), error

    def predict(self, X):
        """Runs every row of X (a 2-D array or a sequence of rows of sizes[0]
        numbers) and returns one row of outputs for each: an ndarray for
        ndarray input, a list of lists otherwise."""
        self._live()
        inputs = table(X, self._inputs, "X")
        outputs = output_table(inputs.rows, self._outputs, inputs.array is not None)
        run = self._exec
        rows = self._rows
        handle = self._enter()
        try:
            if rows is not None:
                rows.exec(handle, inputs, outputs)
            else:
                for i in range(inputs.rows):
                    run(handle, inputs.row(i), outputs.row(i))
        finally:
            self._leave()
        if outputs.array is not None:
            return outputs.array
        flat = outputs.values()
        width = self._outputs
        return [flat[i:i + width] for i in range(0, len(flat), width)]

    def fit(self, X, T, epochs, shuffle=True, seed=None, callback=None, progress=False):
        """Trains on the rows of X with the targets in the rows of T, epochs
        times over, and returns the history: one Epoch per epoch run.

        Each Epoch holds epoch (from 1), error (the mean over the rows of the
        library's error figure) and mse (the mean squared difference between
        the outputs and the targets); both describe the outputs as the
        network gave them for each row during that epoch. shuffle: a fresh
        order each epoch, from a generator of fit's own seeded with seed, or
        from the operating system's random bytes without one (the module
        random is not touched; _order describes the generator). seed fixes
        the order of the rows only, not the weights: those the library drew
        from the clock when the network was made. callback(epoch) runs after each epoch; a true
        result stops the training. progress=True keeps one line on standard
        error up to date with the epoch, both figures and the time left.

        After training, the outputs on the rows of X are checked for a stuck
        start: an output pinned at its kind's limit on every row although
        its targets differ, or (for one-hot targets) a class chosen for fewer
        than a tenth of its rows.
        Either gives a zembra.StuckWarning; a fresh network usually does
        better.
        """
        self._live()
        if isinstance(epochs, bool):
            raise TypeError("epochs must be an integer, not bool")
        epochs = int32(epochs, "epochs")
        if epochs < 0:
            raise ValueError(f"epochs is {epochs}; 0 or more needed")
        if seed is not None and not isinstance(seed, (int, float, str, bytes, bytearray)):
            if not _is_kind(seed):
                raise TypeError("seed must be None, a number or a string, "
                                f"not {type(seed).__name__}")
            seed = operator.index(seed)  # a NumPy integer seeds as its value
        if callback is not None and not callable(callback):
            raise TypeError(f"callback must be callable, not {type(callback).__name__}")
        inputs = table(X, self._inputs, "X")
        targets = table(T, self._outputs, "T")
        if inputs.rows != targets.rows:
            raise ValueError(f"X has {inputs.rows} rows but T has {targets.rows}")
        if inputs.rows == 0:
            raise ValueError("X and T hold no rows")
        self._live()
        history = _fit.run(self, inputs, targets, epochs, shuffle, seed, callback, progress)
        message = self._stuck(inputs, targets) if history else None
        if message is not None:
            _stuck.warn(message)
        return history

    def _tables(self, X, T):
        return table(X, self._inputs, "X"), table(T, self._outputs, "T")

    def _fit_quiet(self, X, T, epochs, shuffle, seed, callback, progress):
        """fit on trusted arguments, without the check for a stuck start."""
        inputs, targets = self._tables(X, T)
        return _fit.run(self, inputs, targets, epochs, shuffle, seed, callback, progress)

    def _run_table(self, inputs):
        """The outputs for a checked table of inputs, in a ctypes block."""
        outputs = output_table(inputs.rows, self._outputs, False)
        handle = self._enter()
        try:
            if self._rows is not None:
                self._rows.exec(handle, inputs, outputs)
            else:
                for i in range(inputs.rows):
                    self._exec(handle, inputs.row(i), outputs.row(i))
        finally:
            self._leave()
        return outputs

    def _stuck(self, inputs, targets):
        """What is stuck after training on these checked tables, or None."""
        outputs = self._run_table(inputs)
        if self._rows is not None:
            return _stuck.verdict(self._output_kinds, self._rows.summary(outputs, targets))
        width = self._outputs
        flat_out, flat_want = outputs.values(), targets.values()
        return _stuck.diagnose(self._output_kinds,
                               [flat_out[i:i + width] for i in range(0, len(flat_out), width)],
                               [flat_want[i:i + width] for i in range(0, len(flat_want), width)])

    def _epoch(self, job):
        """One epoch of fit: job (from _rows.Rows.epoch or _fit.python_epoch)
        run on the handle, its result returned. The lock is held for the
        epoch, not across epochs."""
        handle = self._enter()
        try:
            return job(handle)
        finally:
            self._leave()
