"""Reading a data set from a CSV file: numbers only, one example per row,
the inputs first and the targets in the last columns."""

import csv
import math


class DataError(Exception):
    """A file that cannot be used, with a message naming where and why."""


def _number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def _is_blank(row):
    return all(not field.strip() for field in row)


def read(path, inputs, targets):
    """Returns (header, X, T): the column names or None, and the rows split
    into inputs and targets. Rows are counted as the file's lines, from 1; a
    first row without a single number is a header; blank rows are skipped."""
    columns = inputs + targets
    name = str(path)
    try:
        with open(path, newline="", encoding="utf-8") as file:
            header, X, T = None, [], []
            reader = csv.reader(file)
            rows = iter(reader)
            while True:
                try:
                    row = next(rows)
                except StopIteration:
                    break
                except csv.Error as error:
                    raise DataError(f"{name}, row {reader.line_num}: not CSV ({error})") from None
                line = reader.line_num
                if _is_blank(row):
                    continue
                if header is None and not X and all(_number(f) is None for f in row):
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
                    value = _number(field)
                    if value is None:
                        what = repr(field.strip()) if field.strip() else "an empty field"
                        raise DataError(f"{name}, row {line}, column {column}: {what} is "
                                        "not a finite number")
                    values.append(value)
                X.append(values[:inputs])
                T.append(values[inputs:])
    except OSError as error:
        raise DataError(f"cannot read {name}: {error.strerror or error}") from None
    except UnicodeDecodeError as error:
        raise DataError(f"{name} is not UTF-8 text (byte {error.start} cannot be read)") from None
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
