"""Inputs standardised for the network, and regression targets scaled into
the output kind's open range and back: one meaning for both across the
estimators and the command. Tables are ndarrays where NumPy is loaded and
lists of rows where it is not; the command's table of one flat array is
measured a column at a time. Both classes save to and restore from a dict
of plain lists (to_dict, from_dict), for the command's model file and for
pickles."""

import math

from ._classes import MARGIN, kind_range
from ._data import Rows
from ._values import as_list, numpy

# Rows per block when NumPy measures a table, so that no temporary grows with
# the table itself.
_BLOCK = 1 << 16


def _column_stats_numpy(np, X):
    """Per column: the largest magnitude, and the mean and the standard
    deviation of the column divided by it (which cannot overflow, however
    large the values)."""
    rows, columns = X.shape
    scale = np.zeros(columns)
    for start in range(0, rows, _BLOCK):
        np.maximum(scale, np.max(np.abs(X[start:start + _BLOCK]), axis=0), out=scale)
    scale[scale == 0.0] = 1.0
    total = np.zeros(columns)
    for start in range(0, rows, _BLOCK):
        total += np.sum(X[start:start + _BLOCK] / scale, axis=0)
    mean = total / rows
    squares = np.zeros(columns)
    for start in range(0, rows, _BLOCK):
        squares += np.sum((X[start:start + _BLOCK] / scale - mean) ** 2, axis=0)
    return scale, mean, np.sqrt(squares / rows)


def _columns(table):
    """Each column of a table of rows, one at a time. A table that keeps its
    values flat (the command's, without NumPy) gives each as a slice of them,
    so that its rows are never all lists at once."""
    if isinstance(table, Rows):
        return (table.column(j) for j in range(table.columns))
    return zip(*table)


def _column_stats_python(rows):
    scale, mean, spread = [], [], []
    count = len(rows)
    for column in _columns(rows):
        largest = max(abs(v) for v in column) or 1.0
        centre = math.fsum(v / largest for v in column) / count
        scale.append(largest)
        mean.append(centre)
        spread.append(math.sqrt(math.fsum((v / largest - centre) ** 2 for v in column) / count))
    return scale, mean, spread


def _vector(values):
    """Restored numbers as the fresh ones are: an ndarray where NumPy is
    loaded, a list of floats where it is not."""
    np = numpy()
    if np is not None:
        return np.array(values, dtype=np.float64)
    return [float(v) for v in values]


# The deviation over sqrt(n) of n standardised inputs: for classes, and for
# regression targets (see Standardizer).
CLASS_DEVIATION = 2.0
REGRESSION_DEVIATION = 0.5


class Standardizer:
    """Each of n columns to mean 0 and standard deviation deviation / sqrt(n),
    as measured on the rows it was made from; a column that never changes is
    only centred.

    The library draws every first weight from [-1, 1] whatever the width, so
    inputs of deviation 1 give a hidden neuron behind n of them a net input
    of deviation about sqrt(n / 3): for the 64 pixels of a digit, 4.6, where
    tanh is flat and most starts stay stuck. At 2 / sqrt(n) it is about 1.3
    for any n, on the slope; smaller inputs learn more slowly. A regression
    gets 0.5 / sqrt(n), about 0.3 at a hidden neuron, where tanh is nearly
    straight: on noisy data the network then starts close to a linear fit
    and bends only where the rows ask it to (on scikit-learn's diabetes data,
    held-out R² 0.46 against 0.42 at 2 / sqrt(n))."""

    def __init__(self, X, deviation=CLASS_DEVIATION):
        np = numpy()
        self._numpy = np is not None and isinstance(X, np.ndarray)
        if self._numpy:
            scale, mean, spread = _column_stats_numpy(np, X)
            width = math.sqrt(X.shape[1]) / deviation
            spread = np.where(spread > 0.0, spread * width, 1.0)
        else:
            scale, mean, spread = _column_stats_python(X)
            width = math.sqrt(len(scale)) / deviation
            spread = [s * width if s > 0.0 else 1.0 for s in spread]
        # x becomes x * factor - offset: (x / scale - mean) / spread in two
        # steps, the factor formed so that it cannot overflow.
        if self._numpy:
            self.factor = 1.0 / scale / spread
            self.offset = mean / spread
        else:
            self.factor = [1.0 / c / s for c, s in zip(scale, spread)]
            self.offset = [m / s for m, s in zip(mean, spread)]

    def to_dict(self):
        """What restores it, as plain lists: {"factor": [...], "offset": [...]},
        x standardised being x * factor - offset column by column."""
        return {"factor": as_list(self.factor), "offset": as_list(self.offset)}

    @classmethod
    def from_dict(cls, fields):
        """The Standardizer that to_dict described."""
        standardizer = cls.__new__(cls)
        standardizer.factor = _vector(fields["factor"])
        standardizer.offset = _vector(fields["offset"])
        return standardizer

    def __reduce__(self):
        return (Standardizer.from_dict, (self.to_dict(),))

    def __call__(self, X):
        """A standardised copy of a table of the width it was made for."""
        np = numpy()
        if np is not None and isinstance(X, np.ndarray):
            result = X * self.factor
            result -= self.offset
            return result
        columns = list(zip(self.factor, self.offset))
        return [[v * f - o for v, (f, o) in zip(row, columns)] for row in X]


class TargetScale:
    """Each regression target column mapped linearly from its smallest to its
    largest value on the rows it was made from onto the middle 80% of the
    output kind's open range ([-0.8, 0.8] for tanh), and back. A column that
    never changes maps to the range's middle."""

    def __init__(self, Y, kind):
        self._range(kind)
        # Halves throughout, so that a span past the largest double (from
        # -1e308 to 1e308) stays finite.
        np = numpy()
        if np is not None and isinstance(Y, np.ndarray):
            half_low, half_high = Y.min(axis=0) / 2.0, Y.max(axis=0) / 2.0
            half_width = half_high - half_low
            constant = half_width <= 0.0
            self.half_low = np.where(constant, half_low - 0.25, half_low)
            self.half_width = np.where(constant, 0.5, half_width)
        else:
            self.half_low, self.half_width = [], []
            for column in _columns(Y):
                half_low, half_high = min(column) / 2.0, max(column) / 2.0
                constant = half_high <= half_low
                self.half_low.append(half_low - 0.25 if constant else half_low)
                self.half_width.append(0.5 if constant else half_high - half_low)

    def _range(self, kind):
        low, high = kind_range(kind)
        span = high - low
        self.kind = kind
        self.low, self.room = low + MARGIN * span, (1.0 - 2.0 * MARGIN) * span

    def to_dict(self):
        """What restores it beside the output kind, as plain lists:
        {"half_low": [...], "half_width": [...]}, half of each column's
        smallest value and half its span (a constant column's stand-ins)."""
        return {"half_low": as_list(self.half_low), "half_width": as_list(self.half_width)}

    @classmethod
    def from_dict(cls, fields, kind):
        """The TargetScale that to_dict described, for outputs of kind."""
        scale = cls.__new__(cls)
        scale._range(kind)
        scale.half_low = _vector(fields["half_low"])
        scale.half_width = _vector(fields["half_width"])
        return scale

    def __reduce__(self):
        return (TargetScale.from_dict, (self.to_dict(), self.kind))

    def forward(self, Y):
        """Targets in their own units to the network's."""
        np = numpy()
        if np is not None and isinstance(Y, np.ndarray):
            return self.low + (Y / 2.0 - self.half_low) / self.half_width * self.room
        parts = list(zip(self.half_low, self.half_width))
        return [[self.low + (v / 2.0 - h) / w * self.room for v, (h, w) in zip(row, parts)]
                for row in Y]

    def back(self, outputs):
        """The network's outputs to the targets' own units."""
        np = numpy()
        if np is not None and isinstance(outputs, np.ndarray):
            return (self.half_low + (outputs - self.low) / self.room * self.half_width) * 2.0
        parts = list(zip(self.half_low, self.half_width))
        return [[(h + (v - self.low) / self.room * w) * 2.0 for v, (h, w) in zip(row, parts)]
                for row in outputs]
