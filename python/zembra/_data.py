"""Reading a data set from a CSV file: numbers only, one example per row,
the inputs first and the targets in the last columns."""

import csv
import io
import math
import re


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


def _text(path, name):
    """The file as text, the byte-order mark some spreadsheets write skipped,
    decoded whole so that a bad byte is placed from the start of the file."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        raise DataError(f"cannot read {name}: {error.strerror or error}") from None
    skip = len(_BOM) if data.startswith(_BOM) else 0
    try:
        return data[skip:].decode("utf-8")
    except UnicodeDecodeError as error:
        raise DataError(f"{name} is not UTF-8 text (the byte at offset {skip + error.start} "
                        "cannot be read)") from None


def csv_rows(path):
    """(line, fields) for each non-blank row of a CSV file."""
    name = str(path)
    reader = csv.reader(io.StringIO(_text(path, name), newline=""))
    rows = iter(reader)
    while True:
        try:
            row = next(rows)
        except StopIteration:
            return
        except csv.Error as error:
            raise DataError(f"{name}, row {reader.line_num}: not CSV ({error})") from None
        if _is_blank(row):
            continue
        if any("\0" in field for field in row):
            raise DataError(f"{name}, row {reader.line_num}: a NUL character, which no CSV "
                            "text holds")
        yield reader.line_num, row


def read(path, inputs, targets):
    """Returns (header, X, T): the column names or None, and the rows split
    into inputs and targets. Rows are counted as the file's lines, from 1; a
    first row with a field that is not a number is a header; blank rows are
    skipped."""
    columns = inputs + targets
    name = str(path)
    header, X, T = None, [], []
    for line, row in csv_rows(path):
        if header is None and not X and _is_header(row):
            header = [field.strip() for field in row]
            if len(header) != columns:
                raise DataError(f"{name}, row {line}: the header names {len(header)} "
                                f"columns, {columns} expected ({inputs} inputs and "
                                f"{targets} targets)")
            continue
        if len(row) != columns:
            raise DataError(f"{name}, row {line}: {len(row)} columns, {columns} "
                            f"expected ({inputs} inputs and {targets} targets)")
        values = []
        for column, field in enumerate(row, 1):
            value, why = parse_number(field)
            if value is None:
                shown = field.strip(_PADDING)
                what = repr(shown) if shown else "an empty field"
                raise DataError(f"{name}, row {line}, column {column}: {what} is {why}")
            values.append(value)
        X.append(values[:inputs])
        T.append(values[inputs:])
    if not X:
        raise DataError(f"{name} holds no rows of numbers")
    return header, X, T


def one_hot(T):
    """Whether the targets mark one class per row: two values in all, the
    higher one exactly once in each row, and two or more columns."""
    if not T or len(T[0]) < 2:
        return False
    values = {value for row in T for value in row}
    if len(values) != 2:
        return False
    high = max(values)
    return all(row.count(high) == 1 for row in T)


def accuracy(outputs, T):
    """The share of rows whose highest output is at their target's class."""
    right = sum(_argmax(out) == _argmax(want) for out, want in zip(outputs, T))
    return right, len(T)


def _argmax(row):
    return max(range(len(row)), key=row.__getitem__)
