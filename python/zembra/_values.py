"""What the module accepts as numbers, vectors and tables, and how each gets
to the library: float64 buffers by address without a copy, all else
converted once into a ctypes array.

The library checks no lengths, so every check happens here: a value of the
wrong kind is a TypeError, one of the wrong size or out of range a
ValueError.
"""

import ctypes
import itertools
import operator
import struct
import sys
from collections.abc import Mapping, MappingView, Set

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1

_DOUBLE = ctypes.sizeof(ctypes.c_double)
_DOUBLE_FORMATS = frozenset(
    ("d", "@d", "=d", "<d" if sys.byteorder == "little" else ">d"))
# Text and raw bytes are never numbers, even where Python would read them as such.
_NOT_NUMBERS = (str, bytes, bytearray)
# Buffer formats of raw bytes, refused for the same reason as bytes.
_BYTE_FORMATS = frozenset(f"{order}{code}" for order in ("", "@", "=", "<", ">", "!")
                          for code in "bBc?")
# struct's codes for numbers, readable in any byte order.
_NUMBER_CODES = frozenset("bBhHiIlLqQnNefd")
# Keyed or unordered collections would give their values in an order that
# means nothing to the network.
_UNORDERED = (Mapping, Set, MappingView)


def numpy():
    """NumPy when the caller has imported it; the module never imports it."""
    return sys.modules.get("numpy")


def as_list(values):
    """An ndarray's values as Python's own numbers, or any other sequence as
    a list."""
    return values.tolist() if hasattr(values, "tolist") else list(values)


def _name(value):
    return type(value).__name__


def real(value, what):
    """A number as a double; TypeError for a non-number, ValueError for a
    number no double can hold."""
    if type(value) is float:
        return value
    kind = type(value)
    if isinstance(value, _NOT_NUMBERS) or not (
            hasattr(kind, "__float__") or hasattr(kind, "__index__")):
        raise TypeError(f"{what} must be a number, not {_name(value)}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{what} is outside the range of a double") from None
    except (TypeError, ValueError) as error:
        raise TypeError(f"{what} must be a number: {error}") from None


def int32(value, what):
    """An integer in the library's 32-bit range."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {_name(value)}") from None
    if not INT32_MIN <= number <= INT32_MAX:
        raise ValueError(f"{what} is {number}, outside the 32-bit range")
    return number


def items(values, what, element="numbers"):
    """The elements of a sized, ordered collection as a list. An object whose
    length and iteration disagree is refused rather than padded or cut."""
    if isinstance(values, _NOT_NUMBERS):
        raise TypeError(f"{what} must be a sequence of {element}, not {_name(values)}")
    if isinstance(values, _UNORDERED):
        raise TypeError(f"{what} must be an ordered sequence of {element}, "
                        f"not a {_name(values)}")
    if not hasattr(values, "__len__") or not (
            hasattr(values, "__iter__") or hasattr(values, "__getitem__")):
        raise TypeError(f"{what} must be a sequence of {element}, not {_name(values)}")
    try:
        count = len(values)
        # One more than promised is enough to catch a lying length, and
        # bounds an endless iterator.
        found = list(itertools.islice(iter(values), count + 1))
    except OverflowError as error:
        raise ValueError(f"{what}: {error}") from None
    except (TypeError, KeyError) as error:
        raise TypeError(f"{what} must be a sequence of {element}: {error}") from None
    if len(found) != count:
        raise ValueError(f"{what} says it holds {count} values, but gave "
                         f"{'more' if len(found) > count else len(found)}")
    return found


def _buffer_values(view, what):
    """The values of a buffer of any number format as a list (of rows for a
    2-D one), refusing raw bytes as bytes are refused."""
    code = view.format
    if code in _BYTE_FORMATS:
        raise TypeError(f"{what}: a buffer of bytes (format {code!r}) holds no numbers; "
                        "pass float64 values")
    try:
        values = view.tolist()
    except NotImplementedError:
        values = None
    if values is not None:
        return values
    if (len(code) == 2 and code[0] in "@=<>!" and code[1] in _NUMBER_CODES
            and view.c_contiguous and view.ndim >= 1):
        # An explicit byte order, such as NumPy's big-endian '>d': read as
        # struct reads it, converted to this machine's doubles.
        flat = [value for value, in struct.iter_unpack(code, view.tobytes())]
        if view.ndim == 1:
            return flat
        width = len(flat) // view.shape[0] if view.shape[0] else 0
        return [flat[i:i + width] for i in range(0, len(flat), width or 1)]
    raise TypeError(f"{what}: a buffer of format {code!r} holds no numbers this module reads; "
                    "pass float64 values")


def _fill(array, offset, values, what):
    """Stores the numbers of a sequence into array from offset on."""
    for i, value in enumerate(values):
        array[offset + i] = real(value, f"{what}[{i}]")


def _wrong_count(what, given, count):
    return ValueError(f"{what}: {given} values given, {count} expected")


def _numpy_dtype_ok(array, what):
    """Whether a NumPy array holds numbers; the dtype kinds that do not are
    refused here, object arrays go through the per-element checks."""
    kind = array.dtype.kind
    if kind in "biuf":
        return True
    if kind == "O":
        return False
    raise TypeError(f"{what} must hold numbers, not {array.dtype} values")


_float64 = None  # NumPy's float64 dtype, once NumPy is seen


def _is_native_double(array):
    global _float64
    dtype = array.dtype
    if dtype is _float64:
        return True
    if dtype.char == "d" and dtype.isnative:
        _float64 = dtype
        return True
    return False


def vector_in(values, count, array_type, what):
    """A vector the library only reads: a ctypes array, or the address of a
    float64 buffer that the caller keeps alive during the call."""
    kind = type(values)
    if kind is list or kind is tuple:
        if len(values) != count:
            raise _wrong_count(what, len(values), count)
        try:
            return array_type(*values)
        except (TypeError, OverflowError):
            pass  # found again below, with the element named
        array = array_type()
        _fill(array, 0, values, what)
        return array
    np = numpy()
    if np is not None and isinstance(values, np.ndarray):
        return _ndarray_in(values, count, array_type, what, np)
    if not isinstance(values, _NOT_NUMBERS):
        try:
            view = memoryview(values)
        except TypeError:
            view = None
        if view is not None:
            return _buffer_in(view, count, array_type, what)
    found = items(values, what)
    if len(found) != count:
        raise _wrong_count(what, len(found), count)
    array = array_type()
    _fill(array, 0, found, what)
    return array


def _ndarray_in(values, count, array_type, what, np):
    if values.ndim != 1:
        if values.ndim == 0:
            raise TypeError(f"{what} must be a sequence of numbers, not a 0-d array")
        raise ValueError(f"{what} must be one-dimensional, not of shape {values.shape}")
    if values.shape[0] != count:
        raise _wrong_count(what, values.shape[0], count)
    if _is_native_double(values):
        try:
            # Refused for a read-only or a strided array, which are rare.
            return array_type.from_buffer(values)
        except (TypeError, ValueError, BufferError):
            if values.flags.c_contiguous:
                return values.ctypes.data
    if _numpy_dtype_ok(values, what):
        return array_type.from_buffer(np.ascontiguousarray(values, dtype=np.float64))
    array = array_type()
    _fill(array, 0, values.tolist(), what)
    return array


def _buffer_in(view, count, array_type, what):
    if view.ndim != 1:
        if view.ndim == 0:
            raise TypeError(f"{what} must be a sequence of numbers, not a 0-d buffer")
        raise ValueError(f"{what} must be one-dimensional, not of shape {view.shape}")
    if view.shape[0] != count:
        raise _wrong_count(what, view.shape[0], count)
    if view.format in _DOUBLE_FORMATS and view.c_contiguous:
        if view.readonly:
            return array_type.from_buffer_copy(view)
        return array_type.from_buffer(view)
    array = array_type()
    _fill(array, 0, _buffer_values(view, what), what)
    return array


def vector_out(out, count, array_type, what):
    """A writable float64 buffer of exactly count values, as a ctypes array
    over its memory."""
    np = numpy()
    if np is not None and isinstance(out, np.ndarray):
        if out.ndim == 1 and out.shape[0] == count and _is_native_double(out):
            try:
                return array_type.from_buffer(out)
            except (TypeError, ValueError, BufferError):
                pass
        if not out.flags.writeable:
            raise TypeError(f"{what} is read-only")
        if not _is_native_double(out):
            raise TypeError(f"{what} must be a float64 array, not {out.dtype}")
        if out.ndim != 1 or out.shape[0] != count:
            raise ValueError(f"{what} must be of shape ({count},), not {out.shape}")
        raise TypeError(f"{what} must be a contiguous float64 array of shape ({count},), "
                        f"not one of strides {out.strides}")
    try:
        view = memoryview(out)
    except TypeError:
        raise TypeError(f"{what} must be a writable float64 buffer, not {_name(out)}") from None
    if view.format not in _DOUBLE_FORMATS:
        raise TypeError(f"{what} must be a float64 buffer, not one of format {view.format!r}")
    if view.readonly:
        raise TypeError(f"{what} is read-only")
    if view.ndim != 1 or view.shape[0] != count:
        raise ValueError(f"{what} must hold {count} values in one dimension, "
                         f"not of shape {view.shape}")
    if not view.c_contiguous:
        raise TypeError(f"{what} must be a contiguous float64 buffer")
    return array_type.from_buffer(view)


def overlaps(array, other, size):
    """Whether a ctypes array and a vector of as many bytes (a ctypes array
    or an address) share any memory."""
    a = _addressof(array)
    b = other if type(other) is int else _addressof(other)
    return a < b + size and b < a + size


_addressof = ctypes.addressof


class Table:
    """Rows of numbers laid out one after another in memory, for the library
    to read by address: a float64 buffer as it is, anything else copied once.

    address: of the first row; rows, columns: the shape; keep: what holds the
    memory; array: the NumPy array over it when the rows came as one.
    """

    __slots__ = ("address", "rows", "columns", "keep", "array")

    def __init__(self, address, rows, columns, keep, array=None):
        self.address = address
        self.rows = rows
        self.columns = columns
        self.keep = keep
        self.array = array

    def row(self, i):
        return self.address + i * self.columns * _DOUBLE

    def values(self):
        """Every value, row after row, as a list of floats."""
        if self.rows == 0:
            return []
        block = (ctypes.c_double * (self.rows * self.columns)).from_address(self.address)
        return block[:]


def _block(rows, columns):
    block = (ctypes.c_double * (rows * columns))()
    return block, ctypes.addressof(block)


def table(values, columns, what):
    """Rows of columns numbers each, from a 2-D float64 buffer (no copy), a
    2-D NumPy array of another number type, or a sequence of rows, each a
    vector as vector_in takes it."""
    np = numpy()
    if np is not None and isinstance(values, np.ndarray):
        return _ndarray_table(values, columns, what, np)
    if not isinstance(values, _NOT_NUMBERS):
        try:
            view = memoryview(values)
        except TypeError:
            view = None
        if view is not None and view.ndim != 1:
            return _buffer_table(view, columns, what)
    rows = items(values, what, "rows")
    block, address = _block(len(rows), columns)
    row_type = ctypes.c_double * columns
    for i, row in enumerate(rows):
        name = f"{what}[{i}]"
        if np is not None and isinstance(row, np.ndarray) or not isinstance(row, (list, tuple)):
            # Held by name until the copy is made: a row converted into a new
            # array would otherwise be freed before memmove reads it.
            converted = vector_in(row, columns, row_type, name)
            ctypes.memmove(address + i * columns * _DOUBLE, _as_address(converted),
                           columns * _DOUBLE)
            continue
        if len(row) != columns:
            raise _wrong_count(name, len(row), columns)
        try:
            block[i * columns:(i + 1) * columns] = row
        except (TypeError, OverflowError):
            _fill(block, i * columns, row, name)
    return Table(address, len(rows), columns, block)


def _as_address(argument):
    return argument if isinstance(argument, int) else ctypes.addressof(argument)


def _ndarray_table(values, columns, what, np):
    if values.ndim != 2:
        if values.ndim == 0:
            raise TypeError(f"{what} must be a table of rows, not a 0-d array")
        raise ValueError(f"{what} must be two-dimensional (one row per example), "
                         f"not of shape {values.shape}")
    if values.shape[1] != columns:
        raise ValueError(f"{what}: rows of {values.shape[1]} values given, {columns} expected")
    if not (_is_native_double(values) and values.flags.c_contiguous):
        if _numpy_dtype_ok(values, what):
            values = np.ascontiguousarray(values, dtype=np.float64)
        else:
            return table(values.tolist(), columns, what)
    return Table(values.ctypes.data, values.shape[0], columns, values, values)


def _buffer_table(view, columns, what):
    if view.ndim == 0:
        raise TypeError(f"{what} must be a table of rows, not a 0-d buffer")
    if view.ndim != 2:
        raise ValueError(f"{what} must be two-dimensional (one row per example), "
                         f"not of shape {view.shape}")
    if view.shape[1] != columns:
        raise ValueError(f"{what}: rows of {view.shape[1]} values given, {columns} expected")
    rows = view.shape[0]
    if view.format in _DOUBLE_FORMATS and view.c_contiguous:
        if rows == 0:
            block, address = _block(0, columns)
            return Table(address, 0, columns, block)
        flat = view.cast("B")
        block_type = ctypes.c_double * (rows * columns)
        block = block_type.from_buffer_copy(flat) if view.readonly else block_type.from_buffer(flat)
        return Table(ctypes.addressof(block), rows, columns, block)
    return table(_buffer_values(view, what), columns, what)


def output_table(rows, columns, like_numpy):
    """A table for results: a NumPy array when the rows came as one, else a
    ctypes block."""
    np = numpy() if like_numpy else None
    if np is not None:
        array = np.empty((rows, columns))
        return Table(array.ctypes.data, rows, columns, array, array)
    block, address = _block(rows, columns)
    return Table(address, rows, columns, block)
