"""Reading a data set from a CSV file: numbers only, one example per row,
the inputs first and the targets in the last columns."""

import array
import contextlib
import csv
import math
import re
import sys


class DataError(Exception):
    """A file that cannot be used, with a message naming where and why."""


# What C's strtod reads in the C locale, in full: ASCII only, so none of the
# digits, underscores or spaces that Python's float() also takes.
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")
_HEXADECIMAL = re.compile(
    r"[+-]?0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?\Z")
_NOT_FINITE = re.compile(r"[+-]?(?:inf(?:inity)?|nan(?:\([0-9A-Za-z_]*\))?)\Z", re.IGNORECASE)
# Spreadsheets pad fields with spaces; strtod itself skips those before a number.
_PADDING = " \t"
_BOM = b"\xef\xbb\xbf"

NOT_A_NUMBER = "not a number"
NOT_FINITE = "not a finite number"


def parse_number(text):
    """(value, None) for a finite number as strtod reads it, else (None, why)."""
    text = text.strip(_PADDING)
    if _DECIMAL.match(text):
        value = float(text)
    elif _HEXADECIMAL.match(text):
        value = float.fromhex(text)
    elif _NOT_FINITE.match(text):
        return None, NOT_FINITE
    else:
        return None, NOT_A_NUMBER
    if not math.isfinite(value):
        return None, "outside the range of a double"
    return value, None


def _is_number(field):
    """Whether strtod reads the field in full, finite or not."""
    text = field.strip(_PADDING)
    return bool(_DECIMAL.match(text) or _HEXADECIMAL.match(text) or _NOT_FINITE.match(text))


def _is_blank(row):
    return all(not field.strip() for field in row)


def _is_header(row):
    """A header holds a field that is text, not a number; an empty field is
    no sign of one, a missing value rather than a name."""
    return any(field.strip(_PADDING) and not _is_number(field) for field in row)


class Rows:
    """A table of doubles kept flat in one array('d'), row after row, as
    the file is read: a fraction of the memory of lists of floats, and
    NumPy's over the same memory. Iterating gives each row as a list."""

    __slots__ = ("values", "columns")

    def __init__(self, columns, values=None):
        self.columns = columns
        self.values = array.array("d") if values is None else values

    def __len__(self):
        return len(self.values) // self.columns if self.columns else 0

    def __bool__(self):
        return len(self.values) > 0

    def __iter__(self):
        values, width = self.values, self.columns
        for start in range(0, len(values), width):
            yield list(values[start:start + width])

    def __getitem__(self, i):
        start = i * self.columns
        return list(self.values[start:start + self.columns])

    def column(self, j):
        """Column j as an array('d') of its own: 8 bytes a value, where the
        rows as lists take several times that."""
        return self.values[j::self.columns]

    def append(self, row):
        self.values.extend(row)

    def take(self, indices):
        """The rows at indices, in their order, as a new table."""
        values, width = self.values, self.columns
        out = array.array("d")
        for i in indices:
            out.extend(values[i * width:(i + 1) * width])
        return Rows(width, out)

    def slice(self, start, stop):
        """Rows start to stop as lists."""
        values, width = self.values, self.columns
        return [list(values[i:i + width]) for i in range(start * width, stop * width, width)]

    def view(self):
        """The rows as a two-dimensional buffer over the same memory, as a
        network takes a table, without a copy."""
        if not self.values:
            return []
        return memoryview(self.values).cast("B").cast("d", (len(self), self.columns))


def _lines(stream, name):
    """The text lines of a binary stream, read a line at a time so that
    the whole file is never held: each decoded as UTF-8 (the byte-order mark
    some spreadsheets write skipped), a bad byte placed from the start."""
    offset = 0
    first = True
    for raw in stream:
        # bytes.splitlines splits at \r, \n and \r\n only, as newline=""
        # reading does, and keeps the ends for the csv module.
        for piece in raw.splitlines(keepends=True):
            skip = len(_BOM) if first and piece.startswith(_BOM) else 0
            first = False
            try:
                yield piece[skip:].decode("utf-8")
            except UnicodeDecodeError as error:
                raise DataError(f"{name} is not UTF-8 text (the byte at offset "
                                f"{offset + skip + error.start} cannot be read)") from None
            offset += len(piece)


STDIN = "-"


def display_name(path):
    return "standard input" if path == STDIN else str(path)


def _open(path, name):
    if path == STDIN:
        stream = getattr(sys.stdin, "buffer", None)
        if stream is None:
            raise DataError("cannot read standard input: there is none")
        return contextlib.nullcontext(stream)
    try:
        return open(path, "rb")
    except OSError as error:
        raise DataError(f"cannot read {name}: {error.strerror or error}") from None


def csv_rows(path):
    """(line, fields) for each non-blank row of a CSV file, or of standard
    input for "-"."""
    name = display_name(path)
    with _open(path, name) as stream:
        reader = csv.reader(_lines(stream, name))
        rows = iter(reader)
        while True:
            try:
                row = next(rows)
            except StopIteration:
                return
            except csv.Error as error:
                raise DataError(f"{name}, row {reader.line_num}: not CSV ({error})") from None
            except OSError as error:
                raise DataError(f"cannot read {name}: {error.strerror or error}") from None
            if _is_blank(row):
                continue
            if any("\0" in field for field in row):
                raise DataError(f"{name}, row {reader.line_num}: a NUL character, which no "
                                "CSV text holds")
            yield reader.line_num, row


def numbers(name, line, fields, columns):
    """The values of fields, numbered columns for the messages."""
    values = []
    for column, field in zip(columns, fields):
        value, why = parse_number(field)
        if value is None:
            shown = field.strip(_PADDING)
            what = repr(shown) if shown else "an empty field"
            raise DataError(f"{name}, row {line}, column {column}: {what} is {why}")
        values.append(value)
    return values


def read(path, inputs, targets):
    """Returns (header, X, T): the column names or None, and the rows split
    into inputs and targets, each a Rows. Rows are counted as the file's
    lines, from 1; a first row with a field that is not a number is a
    header when the next row is numbers; blank rows are skipped."""
    columns = inputs + targets
    name = display_name(path)
    header, X, T = None, Rows(inputs), Rows(targets)
    every = list(range(1, columns + 1))
    for line, row in csv_rows(path):
        if len(row) != columns:
            if header is None and not X and _is_header(row):
                raise DataError(f"{name}, row {line}: the header names {len(row)} "
                                f"columns, {columns} expected ({inputs} inputs and "
                                f"{targets} targets)")
            raise DataError(f"{name}, row {line}: {len(row)} columns, {columns} "
                            f"expected ({inputs} inputs and {targets} targets)")
        try:
            values = numbers(name, line, row, every)
        except DataError:
            # The rows after it are read as numbers, so a header is only
            # ever the first row; a row of text after it is an error there.
            if header is None and not X and _is_header(row):
                header = [field.strip() for field in row]
                continue
            raise
        X.append(values[:inputs])
        T.append(values[inputs:])
    if not X:
        raise DataError(f"{name} holds no rows of numbers")
    return header, X, T
