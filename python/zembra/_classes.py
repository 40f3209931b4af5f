"""Classes: their order, the targets that mark them, the class chosen from a
network's outputs, accuracy, and the test for targets that mark one class per
row. The estimators and the command both use these, so that a word means one
thing across the package. Each works on NumPy arrays where NumPy is loaded
and on lists where it is not."""

import math

from ._values import numpy

# The share of an output kind's range kept free at each end for class targets
# (and for scaled regression targets): an output trained towards its limit on
# the nine rows in ten of other classes would saturate there, where it no
# longer learns, and its class would never be chosen.
MARGIN = 0.1

# The open range of each output kind that has one; any other kind is taken as
# (0, 1), the sigmoid's.
RANGES = {1: (0.0, 1.0), 2: (-1.0, 1.0), 4: (-1.0, 1.0), 5: (-1.0, 1.0)}


def kind_range(kind):
    """The open range of an output kind's values."""
    return RANGES.get(kind, (0.0, 1.0))


def levels(kind):
    """The (low, high) targets of an output kind for "not this class" and
    "this class": 0.1 and 0.9 of its range."""
    low, high = kind_range(kind)
    span = high - low
    return low + MARGIN * span, high - MARGIN * span


def _is_nan(value):
    try:
        return value != value  # NaN of any type, NumPy's included
    except Exception:  # a label whose comparison fails is not NaN
        return False


def class_order(labels, key=None):
    """The distinct labels, each the object it was: sorted (by key, where
    given: the command sorts labels read as text by their numbers) where they
    sort, else grouped by type (types by name) and sorted within each group
    where that works, else in the order they first appear. 1 and '1' stay
    two classes. NaN is refused: it equals nothing, not even itself."""
    distinct = list(dict.fromkeys(labels))
    for label in distinct:
        if _is_nan(label):
            raise ValueError("Input y contains NaN: a NaN label matches no row, not even its own")
    try:
        return sorted(distinct, key=key)
    except TypeError:
        pass
    groups = {}
    for label in distinct:
        groups.setdefault(type(label).__qualname__, []).append(label)
    ordered = []
    for name in sorted(groups):
        group = groups[name]
        try:
            group = sorted(group)
        except TypeError:
            pass
        ordered.extend(group)
    return ordered


def class_targets(codes, count, kind):
    """Targets for rows of class numbers codes (0 to count - 1): one output
    per class at the kind's high level for the row's class and the low level
    elsewhere, or one output for two classes. A table of floats: an ndarray
    for an ndarray of codes, else a list of rows."""
    low, high = levels(kind)
    np = numpy()
    if np is not None and isinstance(codes, np.ndarray):
        if count == 2:
            return np.where(codes == 1, high, low).astype(np.float64).reshape(-1, 1)
        targets = np.full((codes.shape[0], count), low)
        targets[np.arange(codes.shape[0]), codes] = high
        return targets
    if count == 2:
        return [[high if code == 1 else low] for code in codes]
    rows = []
    for code in codes:
        row = [low] * count
        row[code] = high
        rows.append(row)
    return rows


def choose(outputs, kind):
    """The class number chosen for each row of outputs: the highest output,
    or for one output whether it lies above the middle of the kind's class
    levels. An ndarray for an ndarray, else a list."""
    low, high = levels(kind)
    middle = 0.5 * (low + high)
    np = numpy()
    if np is not None and isinstance(outputs, np.ndarray):
        if outputs.shape[1] == 1:
            return (outputs[:, 0] >= middle).astype(np.intp)
        return np.argmax(outputs, axis=1)
    if outputs and len(outputs[0]) == 1:
        return [int(row[0] >= middle) for row in outputs]
    return [max(range(len(row)), key=row.__getitem__) for row in outputs]


def accuracy(chosen, wanted, weights=None):
    """The (weighted) share of rows where chosen equals wanted."""
    np = numpy()
    if np is not None and isinstance(chosen, np.ndarray) and isinstance(wanted, np.ndarray):
        right = np.asarray(chosen == wanted, dtype=bool)
        if weights is None:
            return float(np.count_nonzero(right)) / right.shape[0]
        weights = np.asarray(weights, dtype=np.float64)
        return float(math.fsum(weights[right]) / math.fsum(weights))
    if weights is None:
        return sum(1 for a, b in zip(chosen, wanted) if a == b) / len(wanted)
    right = math.fsum(w for a, b, w in zip(chosen, wanted, weights) if a == b)
    return right / math.fsum(weights)


def one_class_per_row(targets):
    """Whether a table of targets (rows of numbers) marks one class per row:
    two or more columns, two values in all, the higher exactly once in each
    row."""
    np = numpy()
    if np is not None and isinstance(targets, np.ndarray):
        if targets.ndim != 2 or targets.shape[0] == 0 or targets.shape[1] < 2:
            return False
        values = np.unique(targets)
        if values.shape[0] != 2:
            return False
        return bool(np.all(np.count_nonzero(targets == values[1], axis=1) == 1))
    if not targets or len(targets[0]) < 2:
        return False
    values = {value for row in targets for value in row}
    if len(values) != 2:
        return False
    high = max(values)
    return all(list(row).count(high) == 1 for row in targets)
