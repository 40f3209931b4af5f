"""The command's files beside the training data: class labels read from one
column, the inputs of rows to answer, and the answers written."""

import csv
import math

from ._classes import class_order as shared_class_order
from ._data import DataError, Rows, _is_number, csv_rows, display_name, numbers, parse_number


def label_column(text):
    """--label-column: 'last' or a column counted from 1, as cut counts."""
    if text.strip().lower() == "last":
        return "last"
    text = text.strip()
    if not text.isascii() or not text.isdigit() or int(text) < 1:
        raise ValueError(f"{text!r} is neither a column number from 1 nor 'last'")
    return int(text)


def read_labeled(path, inputs, column):
    """(header, X, labels) from a file of inputs numbers and one column of
    class labels, any text, at column (from 1, or 'last'). A first row
    whose inputs are not all numbers is a header."""
    name = display_name(path)
    width = inputs + 1
    where = width if column == "last" else column
    if where > width:
        raise DataError(f"--label-column {column}: {name} has {width} columns "
                        f"({inputs} inputs and the labels)")
    header, X, labels = None, Rows(inputs), []
    # One object per distinct label, however many rows name it.
    interned = {}
    numbered = [c for c in range(1, width + 1) if c != where]
    for line, row in csv_rows(path):
        if len(row) != width:
            raise DataError(f"{name}, row {line}: {len(row)} columns, {width} expected "
                            f"({inputs} inputs and a column of labels)")
        fields = [row[c - 1] for c in numbered]
        if header is None and not X and not all(_is_number(f) for f in fields):
            header = [field.strip() for field in row]
            continue
        X.append(numbers(name, line, fields, numbered))
        label = row[where - 1].strip()
        if not label:
            raise DataError(f"{name}, row {line}, column {where}: an empty label")
        labels.append(interned.setdefault(label, label))
    if not X:
        raise DataError(f"{name} holds no rows of data")
    return header, X, labels


def read_inputs(path, inputs, full_width, label_at=None):
    """The inputs of each row of a file for --predict: rows of the inputs
    only, or rows as the training file has them (full_width columns, the
    labels at label_at, from 1, or the targets last), whose targets are
    left unread."""
    name = display_name(path)
    X = Rows(inputs)
    for line, row in csv_rows(path):
        if len(row) == inputs:
            columns = list(range(1, inputs + 1))
        elif len(row) == full_width:
            columns = [c for c in range(1, full_width + 1) if c != label_at][:inputs]
        else:
            raise DataError(f"{name}, row {line}: {len(row)} columns, {inputs} expected "
                            f"(the inputs) or {full_width} (as in the training file)")
        fields = [row[c - 1] for c in columns]
        if not X and not all(_is_number(f) for f in fields):
            continue  # a header
        X.append(numbers(name, line, fields, columns))
    if not X:
        raise DataError(f"{name} holds no rows of numbers")
    return X


def class_order(labels):
    """The classes of labels read as text from a file: in numeric order
    where all are numbers (so 2 before 10), else in the order of their text.
    The labels stay the text they were, for the answers."""
    distinct = set(labels)
    if all(parse_number(label)[0] is not None for label in distinct):
        return shared_class_order(distinct, key=lambda label: (parse_number(label)[0], label))
    return shared_class_order(distinct)


def write_predictions(path, names, rows):
    """One header row of names, then one row per prediction."""
    try:
        with open(path, "w", newline="", encoding="utf-8") as file:
            writer = csv.writer(file, lineterminator="\n")
            writer.writerow(names)
            for row in rows:
                writer.writerow([repr(v) if isinstance(v, float) and math.isfinite(v) else v
                                 for v in row])
    except OSError as error:
        raise OSError(f"cannot write {path}: {error.strerror or error}") from None
