"""What the command does with a trained network before it is gone: class
labels read from one column, a separate test file scored, predictions
written, and the accuracy of a single 0/1 target column."""

import csv
import math

from ._data import DataError, _is_number, csv_rows, parse_number


def label_column(text):
    """--label-column: 'last' or a column counted from 1, as cut counts."""
    if text.strip().lower() == "last":
        return "last"
    text = text.strip()
    if not text.isascii() or not text.isdigit() or int(text) < 1:
        raise ValueError(f"{text!r} is neither a column number from 1 nor 'last'")
    return int(text)


def _numbers(name, line, fields, columns):
    values = []
    for column, field in zip(columns, fields):
        value, why = parse_number(field)
        if value is None:
            shown = field.strip(" \t")
            what = repr(shown) if shown else "an empty field"
            raise DataError(f"{name}, row {line}, column {column}: {what} is {why}")
        values.append(value)
    return values


def read_labeled(path, inputs, column):
    """(header, X, labels) from a file of inputs numbers and one column of
    class labels, any text, at column (from 1, or 'last'). A first row
    whose inputs are not all numbers is a header."""
    name = str(path)
    width = inputs + 1
    where = width if column == "last" else column
    if where > width:
        raise DataError(f"--label-column {column}: {name} has {width} columns "
                        f"({inputs} inputs and the labels)")
    header, X, labels = None, [], []
    numbered = [c for c in range(1, width + 1) if c != where]
    for line, row in csv_rows(path):
        if len(row) != width:
            raise DataError(f"{name}, row {line}: {len(row)} columns, {width} expected "
                            f"({inputs} inputs and a column of labels)")
        fields = [row[c - 1] for c in numbered]
        if header is None and not X and not all(_is_number(f) for f in fields):
            header = [field.strip() for field in row]
            continue
        X.append(_numbers(name, line, fields, numbered))
        label = row[where - 1].strip()
        if not label:
            raise DataError(f"{name}, row {line}, column {where}: an empty label")
        labels.append(label)
    if not X:
        raise DataError(f"{name} holds no rows of data")
    return header, X, labels


def read_inputs(path, inputs, full_width, label_at=None):
    """The inputs of each row of a file for --predict: rows of the inputs
    only, or rows as the training file has them (full_width columns, the
    labels at label_at, from 1, or the targets last), whose targets are
    left unread."""
    name = str(path)
    X = []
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
        X.append(_numbers(name, line, fields, columns))
    if not X:
        raise DataError(f"{name} holds no rows of numbers")
    return X


def class_order(labels):
    """The classes of the labels: in numeric order where all are numbers,
    else in the order of their text."""
    classes = set(labels)
    if all(parse_number(label)[0] is not None for label in classes):
        return sorted(classes, key=lambda label: (parse_number(label)[0], label))
    return sorted(classes)


def one_hot_rows(labels, classes, outputs):
    """Targets for the labels: one column per class, or one 0/1 column for
    two classes and one output."""
    index = {label: i for i, label in enumerate(classes)}
    if outputs == 1:
        return [[float(index[label])] for label in labels]
    rows = []
    for label in labels:
        row = [0.0] * len(classes)
        row[index[label]] = 1.0
        rows.append(row)
    return rows


def binary(T):
    """Whether the targets are one column of 0 and 1, both present."""
    return bool(T) and len(T[0]) == 1 and {row[0] for row in T} == {0.0, 1.0}


def choices(outputs, single):
    """The class chosen for each row of outputs: the highest output, or for
    one 0/1 output whether it is 0.5 or more."""
    if single:
        return [1 if row[0] >= 0.5 else 0 for row in outputs]
    return [max(range(len(row)), key=row.__getitem__) for row in outputs]


def accuracy(outputs, T, single):
    right = sum(a == b for a, b in zip(choices(outputs, single), choices(T, single)))
    return right, len(T)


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
