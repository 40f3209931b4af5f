"""Classifier and Regressor: networks behind the interface of scikit-learn's
estimators (fit, partial_fit, predict, score, get_params, set_params),
without importing it. The constructors only store their arguments, so clone,
Pipeline, cross_val_score and GridSearchCV can make and set them; fit checks
them and the data, and changes the estimator only once it has succeeded."""

import inspect
import math
import numbers
import operator
import random
import sys
import warnings

from . import _stuck
from ._classes import accuracy, choose, class_order, class_targets, kind_range
from ._library import load_library
from ._net import Net, _kind
from ._scaling import CLASS_DEVIATION, REGRESSION_DEVIATION, Standardizer, TargetScale
from ._values import as_list, numpy


class NotFittedError(ValueError, AttributeError):
    """The estimator is used before fit: a ValueError and an AttributeError,
    as scikit-learn's NotFittedError is (and, where the caller has imported
    scikit-learn, an instance of that too)."""


class DataConversionWarning(UserWarning):
    """The data was given in a form that had to be changed, as a column y
    where one label per row was expected."""


_joined = {}


def _not_fitted(message):
    # The package never imports scikit-learn; where the caller has, the error
    # is also its NotFittedError, so that its checks and handlers see it.
    theirs = getattr(sys.modules.get("sklearn.exceptions"), "NotFittedError", None)
    if theirs is None or not isinstance(theirs, type):
        return NotFittedError(message)
    joined = _joined.get(theirs)
    if joined is None:
        joined = _joined[theirs] = type("NotFittedError", (NotFittedError, theirs),
                                        {"__module__": __name__})
    return joined(message)


# What fit sets, and so what a new fit replaces as a whole.
_FITTED = ("n_features_in_", "feature_names_in_", "classes_", "n_outputs_", "net_", "history_",
           "loss_curve_", "validation_scores_", "n_iter_", "best_score_", "best_loss_",
           "restarts_", "_scale", "_kind", "_classes", "_targets", "_single", "_start_seed")


# ----------------------------------------------------------------- settings

def _whole(value, name, least):
    if isinstance(value, bool):
        raise ValueError(f"{name} must be a whole number of {least} or more, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{name} must be a whole number of {least} or more, "
                         f"not {value!r}") from None
    if number < least:
        raise ValueError(f"{name} must be a whole number of {least} or more, not {number}")
    return number


def _real(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"{name} must be a number, not {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be a finite number, not {value!r}")
    return number


def _hidden(value):
    """hidden_layer_sizes as a list: one width, or a sequence of them (a
    NumPy array too)."""
    wrong = ValueError("hidden_layer_sizes must be a whole number of 1 or more or a sequence "
                       f"of them, not {value!r}")
    if isinstance(value, (str, bytes, bool)):
        raise wrong
    try:
        return [_whole(value, "hidden_layer_sizes", 1)]
    except ValueError:
        pass
    try:
        sizes = list(value)
    except TypeError:
        raise wrong from None
    try:
        return [_whole(size, "hidden_layer_sizes", 1) for size in sizes]
    except ValueError:
        raise wrong from None


def _generator(random_state):
    """A generator of the package's own for the split, the orders and the
    weights, from random_state as scikit-learn takes it: None (fresh
    entropy), an integer, NumPy's RandomState or Generator (one draw from
    it, as scikit-learn's estimators draw)."""
    if random_state is None:
        return random.Random()
    if not isinstance(random_state, bool):
        try:
            return random.Random(operator.index(random_state))
        except TypeError:
            pass
    if hasattr(random_state, "randint") and hasattr(random_state, "get_state"):
        return random.Random(int(random_state.randint(0, 2 ** 31 - 1)))
    if hasattr(random_state, "integers") and hasattr(random_state, "bit_generator"):
        return random.Random(int(random_state.integers(0, 2 ** 63 - 1)))
    raise ValueError(f"random_state={random_state!r} cannot seed a generator: give None, an "
                     "integer, a numpy.random.RandomState or a numpy.random.Generator")


class _Settings:
    """The constructor's arguments, checked."""

    def __init__(self, estimator):
        self.hidden = _hidden(estimator.hidden_layer_sizes)
        self.hidden_kind = _kind(estimator.activation, "activation")
        output = estimator.output_activation
        self.output_kind = _kind(estimator._default_output if output is None else output,
                                 "output_activation")
        self.rate = _real(estimator.learning_rate, "learning_rate")
        self.momentum = _real(estimator.momentum, "momentum")
        self.epochs = _whole(estimator.epochs, "epochs", 1)
        self.restarts = _whole(estimator.restarts, "restarts", 0)
        self.n_iter_no_change = _whole(estimator.n_iter_no_change, "n_iter_no_change", 1)
        # None: no stop on the training loss (the rate's fall ends the fit).
        self.tol = None if estimator.tol is None else _real(estimator.tol, "tol")
        if self.tol is not None and self.tol < 0.0:
            raise ValueError(f"tol must be None or 0 or more, not {estimator.tol!r}")
        self.schedule = estimator.learning_rate_schedule
        if self.schedule not in ("constant", "linear"):
            raise ValueError("learning_rate_schedule must be 'constant' or 'linear', not "
                             f"{self.schedule!r}")
        self.early_stopping = bool(estimator.early_stopping)
        self.validation_fraction = _real(estimator.validation_fraction, "validation_fraction")
        if self.early_stopping and not 0.0 < self.validation_fraction < 1.0:
            raise ValueError("validation_fraction must lie between 0 and 1, "
                             f"not {estimator.validation_fraction!r}")
        self.shuffle = bool(estimator.shuffle)
        self.standardize = bool(estimator.standardize)
        self.verbose = bool(estimator.verbose)


# --------------------------------------------------------------------- data

def _is_sparse(X):
    module = type(X).__module__ or ""
    return module.startswith("scipy.sparse") or (hasattr(X, "toarray") and hasattr(X, "nnz"))


def _feature_names(X):
    """The column names of a data frame when all are text, else None."""
    columns = getattr(X, "columns", None)
    if columns is None or not hasattr(X, "iloc"):
        return None
    names = list(columns)
    text = [isinstance(name, str) for name in names]
    if names and all(text):
        np = numpy()
        return np.asarray(names, dtype=object) if np is not None else names
    if any(text):
        kinds = sorted({type(name).__name__ for name in names})
        raise TypeError("feature names are only taken when all are text, but these columns "
                        f"are named by {kinds}; convert them all to str "
                        "(X.columns = X.columns.astype(str)) or to none")
    return None


def _reshape_hint(what, shape):
    return (f"{what} must be a 2-D table (one row per example), not of shape {shape}. "
            f"Reshape your data: {what}.reshape(-1, 1) for one feature, "
            f"{what}.reshape(1, -1) for one example")


def _empty(what, rows, columns):
    if rows == 0:
        raise ValueError(f"{what} holds 0 sample(s) (shape=({rows}, {columns})) while a "
                         "minimum of 1 is required.")
    if columns == 0:
        raise ValueError(f"{what} holds 0 feature(s) (shape=({rows}, {columns})) while a "
                         "minimum of 1 is required.")


def _not_finite(np, array, what):
    """ValueError naming the first NaN or infinity, if there is one."""
    with np.errstate(over="ignore", invalid="ignore"):
        if math.isfinite(float(np.sum(array))):
            return  # a sum of finite values that did not overflow
    bad = ~np.isfinite(array)
    if bad.any():
        where = tuple(int(i) for i in np.argwhere(bad)[0])
        value = array[where]
        name = "NaN" if value != value else "infinity"
        place = ", ".join(f"{axis} {i}" for axis, i in zip(("row", "column"), where))
        raise ValueError(f"Input {what} contains {name} (at {place})")


def _numbers(np, array, what):
    """An ndarray of numbers as float64, or the reason it is not one."""
    kind = array.dtype.kind
    if kind == "c":
        raise ValueError(f"Complex data not supported: {what} holds complex numbers")
    if kind in "USV":
        raise ValueError(f"{what} holds text or bytes; numbers are needed")
    if kind in "mM":
        raise TypeError(f"{what} holds dates or times; numbers are needed")
    if kind == "O":
        for value in array.flat:
            if isinstance(value, complex) or (isinstance(value, np.generic)
                                              and np.iscomplexobj(value)):
                raise ValueError(f"Complex data not supported: {what} holds complex numbers")
            break
        return array.astype(np.float64)  # TypeError or ValueError for what is no number
    return array.astype(np.float64, copy=False)


def _table(X, what="X"):
    """X as a C-contiguous float64 ndarray where NumPy is loaded, else as a
    list of rows of floats; refused with a ValueError (TypeError for values
    of no number type) that names what is wrong and where."""
    if X is None:
        raise ValueError(f"{what} is None; a table of numbers is needed")
    if _is_sparse(X):
        raise TypeError(f"{what} is a sparse matrix, which this estimator does not take: "
                        f"pass {what}.toarray()")
    np = numpy()
    if np is not None and not isinstance(X, (str, bytes)):
        try:
            array = np.asarray(X)
        except ValueError as error:
            raise ValueError(f"{what} is not a table: its rows differ in length ({error})") \
                from None
        array = _numbers(np, array, what)
        if array.ndim != 2:
            raise ValueError(_reshape_hint(what, array.shape))
        _empty(what, *array.shape)
        _not_finite(np, array, what)
        return np.ascontiguousarray(array)
    return _table_python(X, what)


def _table_python(X, what):
    if isinstance(X, (str, bytes)) or not hasattr(X, "__iter__"):
        raise TypeError(f"{what} must be a table of numbers, not {type(X).__name__}")
    rows = []
    for i, row in enumerate(X):
        if isinstance(row, (str, bytes)) or not hasattr(row, "__iter__"):
            raise ValueError(_reshape_hint(what, "(n,)"))
        values = []
        for j, value in enumerate(row):
            if isinstance(value, complex):
                raise ValueError(f"Complex data not supported: {what}[{i}][{j}] is complex")
            if isinstance(value, (str, bytes)):
                raise ValueError(f"{what}[{i}][{j}] is text; numbers are needed")
            number = float(value)  # TypeError for what is no number
            if not math.isfinite(number):
                name = "NaN" if number != number else "infinity"
                raise ValueError(f"Input {what} contains {name} (at row {i}, column {j})")
            values.append(number)
        if rows and len(values) != len(rows[0]):
            raise ValueError(f"{what} is not a table: {what}[{i}] has {len(values)} values, "
                             f"{len(rows[0])} expected")
        rows.append(values)
    _empty(what, len(rows), len(rows[0]) if rows else 0)
    return rows


def _length(table):
    return table.shape[0] if hasattr(table, "shape") else len(table)


def _width(table):
    return table.shape[1] if hasattr(table, "shape") else len(table[0])


def _take(table, index):
    np = numpy()
    if np is not None and isinstance(table, np.ndarray):
        return table[np.asarray(index, dtype=np.intp)]
    return [table[i] for i in index]


def _column_warning(what):
    warnings.warn(f"A column-vector {what} was passed when a 1d array was expected: its one "
                  "column is taken as the values, as y.ravel() gives them",
                  DataConversionWarning, stacklevel=4)


def _is_row(value):
    np = numpy()
    return isinstance(value, list) or (np is not None and isinstance(value, np.ndarray))


def _given(y, owner):
    """y is there and dense, as both estimators require."""
    if y is None:
        raise ValueError(f"{owner} requires y to be passed, but the target y is None")
    if _is_sparse(y):
        raise TypeError("y is a sparse matrix, which this estimator does not take: "
                        "pass y.toarray()")


def _label_array(y, rows, owner):
    """The labels as an ndarray (object where they are of mixed types, so
    that each stays the object it was) or a list, one per row."""
    _given(y, owner)
    np = numpy()
    if np is None:
        labels = list(y)
        if labels and all(_is_row(v) and len(v) == 1 for v in labels):
            _column_warning("y")
            labels = [v[0] for v in labels]
        elif any(_is_row(v) for v in labels):
            raise ValueError("y should be a 1d array: one label per row")
    elif isinstance(y, (list, tuple)):
        labels = list(y)
        if labels and all(_is_row(v) for v in labels):
            labels = np.asarray(labels)
        else:
            kinds = {type(v) for v in labels}
            if kinds <= {int} or kinds <= {int, float} or kinds <= {str} or kinds <= {bool}:
                try:
                    labels = np.asarray(labels)
                except OverflowError:  # integers past 64 bits stay Python's
                    labels = np.fromiter(labels, dtype=object, count=len(labels))
            else:
                labels = np.fromiter(labels, dtype=object, count=len(labels))
    else:
        labels = np.asarray(y)
    if np is not None:
        if labels.ndim == 2 and labels.shape[1] == 1:
            _column_warning("y")
            labels = labels[:, 0]
        elif labels.ndim != 1:
            raise ValueError(f"y should be a 1d array, one label per row, not of shape "
                             f"{labels.shape}")
    if len(labels) != rows:
        raise ValueError(f"X has {rows} rows but y has {len(labels)} labels")
    return labels


def _real_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, numbers.Integral))


def _check_labels(labels):
    """Refuses labels that are no classes: complex, NaN or infinite, or
    real numbers that are not whole (regression targets)."""
    np = numpy()
    if np is not None and isinstance(labels, np.ndarray) and labels.dtype.kind != "O":
        kind = labels.dtype.kind
        if kind == "c":
            raise ValueError("Complex data not supported: y holds complex numbers")
        if kind == "f":
            _not_finite(np, labels, "y")
            if not np.all(labels == np.floor(labels)):
                raise ValueError("Unknown label type: 'continuous' (y holds values that are "
                                 "not whole numbers); a Regressor learns real targets")
        return
    reals = True
    for value in labels:
        if isinstance(value, complex):
            raise ValueError("Complex data not supported: y holds complex numbers")
        if isinstance(value, numbers.Real) and not isinstance(value, numbers.Integral) \
                and not math.isfinite(value):
            name = "NaN" if value != value else "infinity"
            raise ValueError(f"Input y contains {name}: such a label is no class")
        reals = reals and isinstance(value, numbers.Real) and not isinstance(value, bool)
    if reals and any(_real_number(v) and v != math.floor(v) for v in labels):
        raise ValueError("Unknown label type: 'continuous' (y holds values that are not whole "
                         "numbers); a Regressor learns real targets")


def _classes_of(labels):
    """(classes_, the classes as a list, each row's class number)."""
    np = numpy()
    if np is not None and isinstance(labels, np.ndarray) and labels.dtype.kind != "O":
        classes, codes = np.unique(labels, return_inverse=True)
        # Kept through the fit beside the table: as small as the classes allow.
        codes = codes.reshape(-1).astype(np.min_scalar_type(max(len(classes) - 1, 0)))
        return classes, classes.tolist(), codes
    values = labels.tolist() if np is not None and isinstance(labels, np.ndarray) else labels
    ordered = class_order(values)
    index = {label: i for i, label in enumerate(ordered)}
    if np is None:
        return ordered, ordered, [index[v] for v in values]
    codes = np.fromiter((index[v] for v in values), dtype=np.min_scalar_type(len(ordered)),
                        count=len(values))
    return np.fromiter(ordered, dtype=object, count=len(ordered)), ordered, codes


def _target_table(y, rows, owner):
    """Regression targets as a table of floats, and whether there was one
    target per row (given as a vector) rather than a row of them."""
    _given(y, owner)
    np = numpy()
    if np is not None:
        try:
            array = np.asarray(y)
        except ValueError as error:
            raise ValueError(f"y is ragged: its rows hold different numbers of targets "
                             f"({error})") from None
        array = _numbers(np, array, "y")
        single = array.ndim == 1
        if array.ndim == 2 and array.shape[1] == 1:
            _column_warning("y")
            single = True
        elif array.ndim not in (1, 2):
            raise ValueError(f"y must hold one target or one row of targets per row of X, "
                             f"not of shape {array.shape}")
        table = np.ascontiguousarray(array.reshape(array.shape[0], -1))
        if table.shape[0] != rows:
            raise ValueError(f"X has {rows} rows but y has {table.shape[0]} targets")
        if table.shape[1] == 0:
            raise ValueError(f"y holds 0 targets per row (shape={array.shape})")
        _not_finite(np, table, "y")
        return table, single
    values = list(y)
    if len(values) != rows:
        raise ValueError(f"X has {rows} rows but y has {len(values)} targets")
    single = not any(isinstance(v, (list, tuple)) for v in values)
    if not single and all(isinstance(v, (list, tuple)) and len(v) == 1 for v in values):
        _column_warning("y")
        values, single = [v[0] for v in values], True
    table = _table_python([[v] for v in values] if single else values, "y")
    return table, single


def _weights(sample_weight, rows):
    if sample_weight is None:
        return None
    np = numpy()
    if np is not None:
        weights = np.asarray(sample_weight, dtype=np.float64)
        if weights.ndim != 1 or weights.shape[0] != rows:
            raise ValueError(f"sample_weight must hold one weight per row ({rows}), not of "
                             f"shape {weights.shape}")
        _not_finite(np, weights, "sample_weight")
        if np.any(weights < 0) or not np.any(weights > 0):
            raise ValueError("sample_weight must be 0 or more, and not all 0")
        return weights
    weights = [float(w) for w in sample_weight]
    if len(weights) != rows:
        raise ValueError(f"sample_weight must hold one weight per row ({rows}), not "
                         f"{len(weights)}")
    if not all(math.isfinite(w) and w >= 0 for w in weights) or not any(weights):
        raise ValueError("sample_weight must be finite and 0 or more, and not all 0")
    return weights


def _r2(predicted, wanted, weights):
    """R², the coefficient of determination, averaged over the columns as
    scikit-learn's r2_score averages them; a column whose targets never
    change scores 1 when it is met exactly and 0 otherwise."""
    np = numpy()
    if np is not None and isinstance(wanted, np.ndarray):
        predicted = np.asarray(predicted, dtype=np.float64).reshape(wanted.shape)
        w = np.ones(wanted.shape[0]) if weights is None else weights
        total = w.sum()
        mean = (w[:, None] * wanted).sum(axis=0) / total
        residual = (w[:, None] * (wanted - predicted) ** 2).sum(axis=0)
        spread = (w[:, None] * (wanted - mean) ** 2).sum(axis=0)
        scores = [1.0 - r / s if s > 0 else (1.0 if r == 0 else 0.0)
                  for r, s in zip(residual.tolist(), spread.tolist())]
        return math.fsum(scores) / len(scores)
    weights = [1.0] * len(wanted) if weights is None else weights
    total = math.fsum(weights)
    scores = []
    for n in range(len(wanted[0])):
        mean = math.fsum(w * t[n] for t, w in zip(wanted, weights)) / total
        residual = math.fsum(w * (t[n] - p[n]) ** 2 for p, t, w in zip(predicted, wanted, weights))
        spread = math.fsum(w * (t[n] - mean) ** 2 for t, w in zip(wanted, weights))
        scores.append(1.0 - residual / spread if spread > 0 else (1.0 if residual == 0 else 0.0))
    return math.fsum(scores) / len(scores)


# ----------------------------------------------------------------- networks

def _seeded(sizes, kinds, seed):
    """A new network whose weights come from seed where the library can
    seed them (libzembra_ext), else from the clock."""
    if _has_state():
        return Net(sizes, kinds, seed=seed)
    return Net(sizes, kinds)


def _has_state():
    """Whether the library found by default saves and seeds networks."""
    try:
        return bool(load_library().has_state)
    except OSError:  # no library at all: fit fails later, naming it
        return False



def _copy(net):
    """A copy of a network, or None where its library cannot save one."""
    if not net.library_has_state:
        return None
    return Net.from_bytes(net.to_bytes(), library=net.library)


class _Watch:
    """The callback of each epoch: scikit-learn's rule for stopping (the
    training mse, or the held-out score with early stopping, not better by
    more than tol for more than n_iter_no_change epochs running; a score
    that only stays the same is no better), and a copy of the network at its
    best held-out score."""

    def __init__(self, net, settings, judge, held):
        self.net, self.settings, self.judge, self.held = net, settings, judge, held
        self.losses, self.scores = [], []
        self.best_loss, self.best_score = math.inf, -math.inf
        self.best = None
        self.calm = 0

    def __call__(self, record):
        settings = self.settings
        self.losses.append(record.mse)
        if not math.isfinite(record.mse):
            return True  # diverged: nothing later can mend it
        if settings.schedule == "linear":
            # The next epoch's rate, falling to rate / epochs in the last.
            self.net.rate = settings.rate * (1.0 - record.epoch / settings.epochs)
        tol = settings.tol or 0.0
        if self.held is not None:
            score = self.judge(self.net, *self.held)
            self.scores.append(score)
            self.calm = 0 if score > self.best_score + tol else self.calm + 1
            if score > self.best_score:
                self.best_score = score
                if self.best is not None:
                    self.best.close()
                self.best = _copy(self.net)
                if self.best is not None:
                    self.best_epoch = record.epoch
        elif settings.tol is not None:
            self.calm = 0 if record.mse < self.best_loss - tol else self.calm + 1
        self.best_loss = min(self.best_loss, record.mse)
        return self.calm > settings.n_iter_no_change


class _Network:
    """The shared part: settings, the data's checks, the restarts and the
    trained network."""

    _default_output = "sigmoid"
    _input_deviation = CLASS_DEVIATION

    def __init__(self, hidden_layer_sizes=(64,), activation="tanh", output_activation=None,
                 learning_rate=0.1, momentum=0.0, epochs=100, shuffle=True,
                 random_state=None, standardize=True, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, tol=0.0,
                 learning_rate_schedule="linear", restarts=3, warm_start=False, verbose=False):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.activation = activation
        self.output_activation = output_activation
        self.learning_rate = learning_rate
        self.momentum = momentum
        self.epochs = epochs
        self.shuffle = shuffle
        self.random_state = random_state
        self.standardize = standardize
        self.early_stopping = early_stopping
        self.validation_fraction = validation_fraction
        self.n_iter_no_change = n_iter_no_change
        self.tol = tol
        self.learning_rate_schedule = learning_rate_schedule
        self.restarts = restarts
        self.warm_start = warm_start
        self.verbose = verbose

    # scikit-learn's parameter protocol, from the constructor's signature.
    @classmethod
    def _param_names(cls):
        return [name for name in inspect.signature(cls.__init__).parameters if name != "self"]

    def get_params(self, deep=True):
        return {name: getattr(self, name) for name in self._param_names()}

    def set_params(self, **params):
        names = self._param_names()
        for name, value in params.items():
            if name not in names:
                raise ValueError(f"{type(self).__name__} has no parameter {name!r}; "
                                 f"its parameters are {', '.join(names)}")
            setattr(self, name, value)
        return self

    def __repr__(self):
        defaults = inspect.signature(type(self).__init__).parameters
        changed = [f"{name}={getattr(self, name)!r}" for name in self._param_names()
                   if not _same(getattr(self, name), defaults[name].default)]
        return f"{type(self).__name__}({', '.join(changed)})"

    def __getstate__(self):
        state = dict(self.__dict__)
        net = state.get("net_")
        if net is not None and not net.library_has_state:
            # Only a library that saves networks can carry one to another
            # process; without it the copy is the settings alone.
            for name in _FITTED:
                state.pop(name, None)
        return state

    def _more_tags(self):
        return {"multioutput": False}

    # ---------------------------------------------------------- the data

    def _input(self, X, fitting):
        """X checked against what fit saw (or, fitting, taken as the new
        reference): its column names first, since a frame whose names
        differ is wrong whatever its values, then its values and width."""
        names = _feature_names(X)
        if not fitting:
            self._check_fitted()
            self._check_names(names)
        table = _table(X)
        if not fitting and _width(table) != self.n_features_in_:
            raise ValueError(f"X has {_width(table)} features, but {type(self).__name__} is "
                             f"expecting {self.n_features_in_} features as input")
        return table, names

    def _check_names(self, names):
        fitted = getattr(self, "feature_names_in_", None)
        owner = type(self).__name__
        if fitted is None and names is not None:
            warnings.warn(f"X has feature names, but {owner} was fitted without feature names",
                          UserWarning, stacklevel=4)
            return
        if names is None:
            if fitted is not None:
                warnings.warn(f"X does not have valid feature names, but {owner} was fitted "
                              "with feature names", UserWarning, stacklevel=4)
            return
        fitted, names = list(fitted), list(names)
        if fitted == names:
            return
        message = "The feature names should match those that were passed during fit.\n"
        unseen = sorted(set(names) - set(fitted))
        missing = sorted(set(fitted) - set(names))

        def listed(found):
            lines = [f"- {name}\n" for name in found[:5]]
            return "".join(lines) + ("- ...\n" if len(found) > 5 else "")

        if unseen:
            message += "Feature names unseen at fit time:\n" + listed(unseen)
        if missing:
            message += "Feature names seen at fit time, yet now missing:\n" + listed(missing)
        if not unseen and not missing:
            message += "Feature names must be in the same order as they were in fit.\n"
        raise ValueError(message)

    def _check_fitted(self):
        if getattr(self, "net_", None) is None:
            raise _not_fitted(f"This {type(self).__name__} instance is not fitted yet; call "
                              "fit with appropriate arguments before using this estimator")

    def _outputs(self, X):
        table, _ = self._input(X, fitting=False)
        if self._scale is not None:
            table = self._scale(table)
        return self.net_.predict(table)

    # ------------------------------------------------------------ training

    def _commit(self, state):
        """Replaces what an earlier fit left with state, all at once."""
        for name in _FITTED:
            self.__dict__.pop(name, None)
        self.__dict__.update(state)

    def _warm(self, settings, X, outputs):
        """Whether this fit goes on from the fitted network."""
        return (self.warm_start and getattr(self, "net_", None) is not None
                and self.n_features_in_ == _width(X) and self.net_.sizes[-1] == outputs)

    def _layers(self, settings, inputs, outputs):
        sizes = [inputs] + settings.hidden + [outputs]
        return sizes, [settings.hidden_kind] * (len(sizes) - 1) + [settings.output_kind]

    def _split(self, settings, generator, count, codes):
        """The rows held out for early stopping and those trained on: a
        share of each class's rows for a classifier (codes), as
        train_test_split(stratify=y) holds them out, else of all rows."""
        if not settings.early_stopping:
            return None, None
        groups = {}
        if codes is None:
            groups[0] = list(range(count))
        else:
            for i, code in enumerate(as_list(codes)):
                groups.setdefault(code, []).append(i)
        held, kept = [], []
        for code in sorted(groups):
            rows = groups[code]
            generator.shuffle(rows)
            take = int(len(rows) * settings.validation_fraction + 0.5)
            held.extend(rows[:take])
            kept.extend(rows[take:])
        if not held:
            largest = max(groups.values(), key=len)
            held.append(largest[0])
            kept.remove(largest[0])
        if not kept:
            raise ValueError("validation_fraction leaves no rows to train on")
        return sorted(held), sorted(kept)

    def _train(self, settings, X, T, codes, judge, names, epochs=None, restarts=None,
               stop=True, warm=False):
        """Trains up to 1 + restarts networks and returns what the estimator
        holds after fit (its attributes, unset until the caller commits
        them). Each start is judged by judge(net, rows, wanted) on held-out
        rows with early stopping and on the training rows otherwise; a
        start found stuck is tried again, and one that is not ends the
        search."""
        generator = _generator(self.random_state)
        if warm:
            scale = self._scale
        else:
            scale = Standardizer(X, self._input_deviation) if settings.standardize else None
        rows = scale(X) if scale is not None else X
        held, kept = self._split(settings, generator, _length(rows), codes)
        wanted = codes if codes is not None else T
        if held is not None:
            check = (_take(rows, held), _take(wanted, held))
            rows, T, wanted = _take(rows, kept), _take(T, kept), _take(wanted, kept)
        else:
            check = None
        epochs = settings.epochs if epochs is None else epochs
        restarts = settings.restarts if restarts is None else restarts
        if warm:
            restarts = 0
        sizes, kinds = self._layers(settings, _width(rows), _width(T))
        best = None
        attempt = 0
        try:
            for attempt in range(1 + restarts):
                weights_seed, order_seed = generator.getrandbits(32), generator.getrandbits(64)
                if warm:
                    net = _copy(self.net_) or self.net_
                else:
                    net = _seeded(sizes, kinds, weights_seed)
                net.rate, net.momentum = settings.rate, settings.momentum
                watch = _Watch(net, settings, judge, check) if stop else None
                history = net._fit_quiet(rows, T, epochs, settings.shuffle, order_seed, watch,
                                         settings.verbose)
                if watch is not None and watch.best is not None and \
                        watch.best_epoch != len(history):
                    net.close()
                    net = watch.best
                elif watch is not None and watch.best is not None:
                    watch.best.close()
                stuck = self._stuck(net, rows, T, wanted, history, settings)
                judged = judge(net, *(check or (rows, wanted)))
                if settings.verbose:
                    print(f"start {attempt + 1}: {len(history)} epochs, score {judged:.4f}"
                          f"{', stuck: ' + stuck if stuck else ''}")
                entry = (net, stuck, judged, history, watch)
                if best is None or (best[1] is not None and stuck is None) or (
                        (best[1] is None) == (stuck is None) and judged > best[2]):
                    if best is not None and best[0] is not getattr(self, "net_", None):
                        best[0].close()
                    best = entry
                elif net is not getattr(self, "net_", None):
                    net.close()
                if stuck is None:
                    break
        except BaseException:
            if best is not None and best[0] is not getattr(self, "net_", None):
                best[0].close()
            raise
        net, stuck, judged, history, watch = best
        if stuck is not None:
            starts = 1 + restarts
            if starts > 1:
                # Fresh weights did not help: the settings are the likelier cause.
                message = (f"every one of {starts} starts was stuck, which points to the "
                           f"settings rather than the weights (learning_rate "
                           f"{settings.rate:g}, momentum {settings.momentum:g}: try lower); "
                           f"the best kept: {stuck}")
            else:
                message = f"the start was stuck: {stuck}"
            _stuck.warn(message, stacklevel=4)
        state = {"n_features_in_": _width(X), "n_outputs_": _width(T), "net_": net,
                 "history_": history, "n_iter_": len(history), "best_score_": judged,
                 "restarts_": attempt, "_scale": scale, "_kind": settings.output_kind,
                 "loss_curve_": [record.mse for record in history]}
        if warm:
            state["history_"] = self.history_ + history
            state["loss_curve_"] = self.loss_curve_ + state["loss_curve_"]
            state["n_iter_"] = self.n_iter_ + len(history)
        if watch is not None:
            state["best_loss_"] = watch.best_loss
            if check is not None:
                state["validation_scores_"] = watch.scores
        if names is not None:
            state["feature_names_in_"] = names
        return state

    def _stuck(self, net, rows, targets, wanted, history, settings):
        """What marks a start as stuck, with its likely cure, or None."""
        if history and not math.isfinite(history[-1].mse):
            return ("the outputs are no longer finite numbers: the rate or momentum is too "
                    "high for these rows")
        found = net._stuck(*net._tables(rows, targets))
        if found is not None and len(history) > 1 and history[-1].mse > history[0].mse:
            found += (f"; the training error rose from {history[0].mse:.3g} to "
                      f"{history[-1].mse:.3g}, which points to the rate or momentum")
        return found

    def _partial(self, X, T, codes, judge, names, state_extra, classes=None):
        """One epoch on these rows, from the fitted network or a new one."""
        settings = _Settings(self)
        settings.classes = classes
        first = getattr(self, "net_", None) is None
        if not first and _width(X) != self.n_features_in_:
            raise ValueError(f"X has {_width(X)} features, but {type(self).__name__} is "
                             f"expecting {self.n_features_in_} features as input")
        saved = settings.early_stopping
        settings.early_stopping = False  # partial_fit trains on every row it is given
        try:
            state = self._train(settings, X, T, codes, judge, names, epochs=1, restarts=0,
                                stop=False, warm=not first)
        finally:
            settings.early_stopping = saved
        state.update(state_extra)
        return state


def _same(value, default):
    if value is default:
        return True
    if type(value) is not type(default):
        return False
    try:
        return bool(value == default)
    except (TypeError, ValueError):  # arrays compare element by element
        return False


class Classifier(_Network):
    """A network that learns class labels: one sigmoid output per class (one
    for two classes), trained towards 0.9 for the row's class and 0.1
    elsewhere (0.1 and 0.9 of another output kind's range). Labels may be of
    any hashable type and stay the objects they were; predict gives them back.

    hidden_layer_sizes: the hidden layers' widths. activation,
    output_activation: kinds by name ('tanh') or number (zembra.TANH).
    learning_rate, momentum, epochs, shuffle: as for Net.fit. random_state:
    None, an integer, or NumPy's RandomState or Generator; it fixes the
    held-out split, the order of the rows and, where the library saves and
    seeds networks, the weights of every start. standardize: each input to
    mean 0 and deviation 2 / sqrt(inputs). Training stops once the training
    mse (with early_stopping, the accuracy on a held-out, stratified
    validation_fraction) has not improved by tol for more than
    n_iter_no_change epochs; early stopping keeps the best network seen.
    restarts: how many fresh networks to try after a stuck start; the best
    is kept. warm_start: fit goes on from the fitted network.

    After fit: classes_, n_features_in_, feature_names_in_ (for a data frame
    with text column names), n_outputs_, net_, history_, loss_curve_,
    n_iter_, best_score_, best_loss_, validation_scores_ (early stopping)
    and restarts_.
    """

    _estimator_type = "classifier"

    def _judge(self, kind):
        def judge(net, rows, codes):
            return accuracy(choose(net.predict(rows), kind), codes)
        return judge

    def _stuck(self, net, rows, targets, wanted, history, settings):
        found = super()._stuck(net, rows, targets, wanted, history, settings)
        if found is not None:
            return found
        # What the outputs' own check finds for one output per class, here
        # for one output holding two classes too.
        classes = len(settings.classes)
        chosen = choose(net.predict(rows), settings.output_kind)
        np = numpy()
        if np is not None and isinstance(wanted, np.ndarray):
            occurs = np.bincount(wanted, minlength=classes).tolist()
            right = np.bincount(wanted[chosen == wanted], minlength=classes).tolist()
        else:
            occurs, right = [0] * classes, [0] * classes
            for want, got in zip(wanted, chosen):
                occurs[want] += 1
                right[want] += want == got
        lost = _stuck.lost_class(occurs, right)
        if lost is not None:
            return (f"the class {settings.classes[lost]!r} is chosen for {right[lost]} of its "
                    f"{occurs[lost]} training rows: its output saturated (a fresh network "
                    "starts elsewhere), or a rate or momentum too high, or too few epochs")
        if sum(right) < max(occurs):
            return (f"the class is right for {sum(right)} of {len(wanted)} training rows, fewer "
                    f"than the {max(occurs)} of answering the most common class: a saturated "
                    "start (a fresh network starts elsewhere), or a rate or momentum too high")
        return None

    def fit(self, X, y):
        """Trains on the rows of X with their labels y; returns self."""
        settings = _Settings(self)
        X, names = self._input(X, fitting=True)
        labels = _label_array(y, _length(X), type(self).__name__)
        _check_labels(labels)
        classes, ordered, codes = _classes_of(labels)
        if len(ordered) < 2:
            raise ValueError(f"y holds 1 class ({ordered[0]!r}); a classifier needs 2 or more")
        outputs = 1 if len(ordered) == 2 else len(ordered)
        warm = self._warm(settings, X, outputs)
        if warm and list(self._classes) != ordered:
            raise ValueError("warm_start can only be used where y has the same classes as in "
                             "the previous call to fit")
        targets = class_targets(codes, len(ordered), settings.output_kind)
        settings.classes = ordered
        state = self._train(settings, X, targets, codes, self._judge(settings.output_kind),
                            names, warm=warm)
        state.update(classes_=classes, _classes=ordered)
        self._commit(state)
        return self

    def partial_fit(self, X, y, classes=None):
        """One epoch on the rows of X and their labels y, from the fitted
        network (or a new one on the first call, which must name every
        class in classes); returns self."""
        first = getattr(self, "net_", None) is None
        if first:
            X_table, names = self._input(X, fitting=True)
        else:
            X_table, names = self._input(X, fitting=False)
            names = getattr(self, "feature_names_in_", None)
        labels = _label_array(y, _length(X_table), type(self).__name__)
        _check_labels(labels)
        if first:
            if classes is None:
                raise ValueError("classes must be given on the first call to partial_fit: "
                                 "every class the network is to know")
            all_classes, ordered, _ = _classes_of(_label_array(classes, len(classes), "classes"))
            if len(ordered) < 2:
                raise ValueError(f"classes holds {len(ordered)} class; 2 or more are needed")
        else:
            all_classes, ordered = self.classes_, self._classes
            if classes is not None and _classes_of(
                    _label_array(classes, len(classes), "classes"))[1] != ordered:
                raise ValueError("classes must be the classes of the first call to partial_fit")
        index = {label: i for i, label in enumerate(ordered)}
        values = as_list(labels)
        unknown = [v for v in dict.fromkeys(values) if v not in index]
        if unknown:
            raise ValueError(f"y holds labels not among the classes: {unknown[:5]!r}")
        np = numpy()
        codes = [index[v] for v in values]
        if np is not None and isinstance(X_table, np.ndarray):
            codes = np.asarray(codes, dtype=np.intp)
        kind = _Settings(self).output_kind if first else self._kind
        targets = class_targets(codes, len(ordered), kind)
        state = self._partial(X_table, targets, codes, self._judge(kind), names,
                              {"classes_": all_classes, "_classes": ordered}, ordered)
        self._commit(state)
        return self

    def predict_proba(self, X):
        """Per row, a share for each class in classes_, summing to 1: the
        outputs moved from their kind's range into [0, 1] and divided by
        their sum."""
        outputs = self._outputs(X)
        low, high = kind_range(self._kind)
        np = numpy()
        if np is not None and isinstance(outputs, np.ndarray):
            if (low, high) != (0.0, 1.0):
                outputs -= low
                outputs /= high - low
            shares = np.clip(outputs, 0.0, 1.0, out=outputs)
            if shares.shape[1] == 1:
                shares = np.hstack([1.0 - shares, shares])
            total = shares.sum(axis=1, keepdims=True)
            empty = total[:, 0] <= 0.0
            if empty.any():  # no output above its kind's floor: every class alike
                shares[empty] = 1.0
                total[empty] = shares.shape[1]
            shares /= total
            return shares
        result = []
        for row in outputs:
            shares = [min(max((v - low) / (high - low), 0.0), 1.0) for v in row]
            if len(shares) == 1:
                shares = [1.0 - shares[0], shares[0]]
            total = sum(shares)
            result.append([s / total for s in shares] if total > 0 else
                          [1.0 / len(shares)] * len(shares))
        return result

    def predict_log_proba(self, X):
        """The natural logarithm of predict_proba (-inf for a share of 0)."""
        shares = self.predict_proba(X)
        np = numpy()
        if np is not None and isinstance(shares, np.ndarray):
            with np.errstate(divide="ignore"):
                return np.log(shares)
        return [[math.log(s) if s > 0 else -math.inf for s in row] for row in shares]

    def predict(self, X):
        """The class of each row of X, as the labels given to fit."""
        chosen = choose(self._outputs(X), self._kind)
        np = numpy()
        if np is not None and isinstance(chosen, np.ndarray):
            return self.classes_[chosen]
        return [self._classes[i] for i in chosen]

    def score(self, X, y, sample_weight=None):
        """The (weighted) share of rows whose label predict gives right."""
        predicted = self.predict(X)
        labels = _label_array(y, _length(predicted), type(self).__name__)
        weights = _weights(sample_weight, _length(predicted))
        np = numpy()
        if np is not None and isinstance(predicted, np.ndarray):
            if predicted.dtype.kind != labels.dtype.kind and not (
                    predicted.dtype.kind in "biuf" and labels.dtype.kind in "biuf"):
                # Compared as the objects they are: 1 and '1' differ.
                predicted = predicted.astype(object)
                labels = labels.astype(object)
            return accuracy(predicted, labels, weights)
        return accuracy(predicted, list(labels), weights)


class Regressor(_Network):
    """A network that learns one or many real targets. Each target column is
    scaled into the output kind's open range (tanh by default: [-0.8, 0.8]
    from its smallest to its largest value on the training rows) and back.
    The other arguments are as for Classifier, but early stopping and the
    choice among starts judge by R², which score gives too (averaged over
    the targets)."""

    _estimator_type = "regressor"
    _default_output = "tanh"

    # Narrower than the classifier's, on smaller inputs, with a rate that
    # falls to 0 over the epochs and no stop on the training loss: on noisy
    # data the last epochs at a full rate leave the network wherever the last
    # rows pushed it (the output bias moves once per hidden neuron a step).
    _input_deviation = REGRESSION_DEVIATION

    def __init__(self, hidden_layer_sizes=(8,), activation="tanh", output_activation=None,
                 learning_rate=0.05, momentum=0.0, epochs=300, shuffle=True,
                 random_state=None, standardize=True, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, tol=None,
                 learning_rate_schedule="linear", restarts=3, warm_start=False, verbose=False):
        super().__init__(hidden_layer_sizes, activation, output_activation, learning_rate,
                         momentum, epochs, shuffle, random_state, standardize, early_stopping,
                         validation_fraction, n_iter_no_change, tol, learning_rate_schedule,
                         restarts, warm_start, verbose)

    def _more_tags(self):
        return {"multioutput": True}

    @staticmethod
    def _judge(net, rows, wanted):
        return _r2(net.predict(rows), wanted, None)

    def _stuck(self, net, rows, targets, wanted, history, settings):
        found = super()._stuck(net, rows, targets, wanted, history, settings)
        if found is None:
            # Some starts end with part of the outputs saturated, below the
            # mean's fit on the very rows trained on.
            value = self._judge(net, rows, targets)
            if value < 0.0:
                found = (f"R² {value:.3f} on the training rows, worse than answering their "
                         "mean: a saturated start (a fresh network starts elsewhere), or a "
                         "rate or momentum too high")
        return found

    def fit(self, X, y):
        """Trains on the rows of X with their targets y (one per row, or a
        row of them); returns self."""
        settings = _Settings(self)
        X, names = self._input(X, fitting=True)
        table, single = _target_table(y, _length(X), type(self).__name__)
        warm = self._warm(settings, X, _width(table))
        scale = self._targets if warm else TargetScale(table, settings.output_kind)
        state = self._train(settings, X, scale.forward(table), None, self._judge, names,
                            warm=warm)
        state.update(_targets=scale, _single=single)
        self._commit(state)
        return self

    def partial_fit(self, X, y):
        """One epoch on the rows of X and their targets y, from the fitted
        network (or a new one, whose target scale these rows set); returns
        self."""
        first = getattr(self, "net_", None) is None
        if first:
            X_table, names = self._input(X, fitting=True)
        else:
            X_table, names = self._input(X, fitting=False)
            names = getattr(self, "feature_names_in_", None)
        table, single = _target_table(y, _length(X_table), type(self).__name__)
        if not first and _width(table) != self.n_outputs_:
            raise ValueError(f"y has {_width(table)} targets per row, but {type(self).__name__} "
                             f"is expecting {self.n_outputs_}")
        scale = TargetScale(table, _Settings(self).output_kind) if first else self._targets
        state = self._partial(X_table, scale.forward(table), None, self._judge, names,
                              {"_targets": scale, "_single": single})
        self._commit(state)
        return self

    def predict(self, X):
        """The targets of each row of X, in their own units: one per row
        where fit had one per row, else a row of them."""
        outputs = self._outputs(X)
        out = self._targets.back(outputs)
        np = numpy()
        if np is not None and isinstance(out, np.ndarray):
            return out[:, 0].copy() if self._single else out
        return [row[0] for row in out] if self._single else out

    def score(self, X, y, sample_weight=None):
        """R², the coefficient of determination, averaged over the targets."""
        predicted = self.predict(X)
        wanted, _ = _target_table(y, _length(predicted), type(self).__name__)
        if _width(wanted) != self.n_outputs_:
            raise ValueError(f"y has {_width(wanted)} targets per row, but "
                             f"{type(self).__name__} is expecting {self.n_outputs_}")
        weights = _weights(sample_weight, _length(predicted))
        np = numpy()
        if np is None or not isinstance(wanted, np.ndarray):
            predicted = [[p] for p in predicted] if self._single else predicted
        return _r2(predicted, wanted, weights)
