"""Classifier and Regressor: networks behind the interface of scikit-learn's
estimators (fit, predict, score, get_params, set_params), without importing
it. The constructors only store their arguments, so clone, Pipeline,
cross_val_score and GridSearchCV can make and set them."""

import inspect
import math
import random

from . import _stuck
from ._net import KINDS, Net, kind_named
from ._values import numpy

# The open range of each output kind, and the share of it kept free at each
# end for scaled regression targets, where the kind's slope is still usable.
_RANGES = {KINDS["sigmoid"]: (0.0, 1.0), KINDS["tanh"]: (-1.0, 1.0),
           KINDS["softsign"]: (-1.0, 1.0), KINDS["sine"]: (-1.0, 1.0)}
_MARGIN = 0.1


def _kind(value, what):
    if isinstance(value, str):
        return kind_named(value, what)
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{what} must be a kind's name or number, not {type(value).__name__}")
    return int(value)


def _rows(X, what="X"):
    """X as a list of lists of floats, all of one length."""
    np = numpy()
    if np is not None and isinstance(X, np.ndarray):
        if X.ndim != 2:
            raise ValueError(f"{what} must be two-dimensional, not of shape {X.shape}")
        return X.astype(float).tolist()
    if hasattr(X, "to_numpy"):  # a data frame
        return _rows(X.to_numpy(), what)
    rows = [[float(value) for value in row] for row in X]
    if not rows:
        raise ValueError(f"{what} holds no rows")
    width = len(rows[0])
    for i, row in enumerate(rows):
        if len(row) != width:
            raise ValueError(f"{what}[{i}] has {len(row)} values, {width} expected")
    return rows


def _column(y):
    np = numpy()
    if np is not None and isinstance(y, np.ndarray):
        return y.tolist()
    if hasattr(y, "to_numpy"):
        return y.to_numpy().tolist()
    return list(y)


class _Standardizer:
    """Each of n columns to mean 0 and standard deviation 2 / sqrt(n), as
    measured on the rows fitted; a column that never changes is only centred.

    The library draws every first weight from [-1, 1] whatever the width, so
    inputs of deviation 1 give a hidden neuron behind n of them a net input
    of deviation about sqrt(n / 3): for the 64 pixels of a digit, 4.6, where
    tanh is flat and most starts stay stuck. At 2 / sqrt(n) it is about 1.3
    for any n, on the slope; smaller inputs learn more slowly."""

    def __init__(self, rows):
        count = len(rows)
        width = math.sqrt(len(rows[0])) / 2.0
        self.means = [math.fsum(column) / count for column in zip(*rows)]
        self.spreads = []
        for column, mean in zip(zip(*rows), self.means):
            spread = math.sqrt(math.fsum((v - mean) ** 2 for v in column) / count)
            self.spreads.append(spread * width if spread > 0.0 else 1.0)

    def __call__(self, rows):
        pairs = list(zip(self.means, self.spreads))
        return [[(v - m) / s for v, (m, s) in zip(row, pairs)] for row in rows]


class _Network:
    """The shared part: settings, the restarts and the trained network."""

    _default_output = "sigmoid"

    def __init__(self, hidden_layer_sizes=(64,), activation="tanh", output_activation=None,
                 learning_rate=0.05, momentum=0.0, epochs=100, shuffle=True,
                 random_state=None, standardize=True, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, restarts=3, verbose=False):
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
        self.restarts = restarts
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
                   if getattr(self, name) != defaults[name].default]
        return f"{type(self).__name__}({', '.join(changed)})"

    def __getstate__(self):
        state = dict(self.__dict__)
        state.pop("net_", None)  # a network lives in this process only
        return state

    def _layers(self, inputs, outputs):
        hidden = self.hidden_layer_sizes
        hidden = [hidden] if isinstance(hidden, int) else list(hidden)
        for size in hidden:
            if isinstance(size, bool) or not isinstance(size, int) or size < 1:
                raise ValueError(f"hidden_layer_sizes must be whole numbers of 1 or more, "
                                 f"not {self.hidden_layer_sizes!r}")
        hidden_kind = _kind(self.activation, "activation")
        output_kind = _kind(self.output_activation if self.output_activation is not None
                            else self._default_output, "output_activation")
        sizes = [inputs] + hidden + [outputs]
        return sizes, [hidden_kind] * (len(sizes) - 1) + [output_kind], output_kind

    def _check_settings(self):
        for name in ("epochs", "restarts", "n_iter_no_change"):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int) or value < 0:
                raise ValueError(f"{name} must be a whole number of 0 or more, not {value!r}")
        if self.epochs < 1:
            raise ValueError("epochs must be 1 or more")
        if self.early_stopping and not 0.0 < self.validation_fraction < 1.0:
            raise ValueError("validation_fraction must lie between 0 and 1, "
                             f"not {self.validation_fraction!r}")

    def _train(self, rows, targets, score):
        """Trains up to 1 + restarts networks on the rows and keeps the best
        by score(net, rows, targets), on held-out rows with early stopping
        and on the training rows otherwise. A start found stuck after
        training is tried again; one that is not ends the search."""
        self._check_settings()
        self.n_features_in_ = len(rows[0])
        self._scale = _Standardizer(rows) if self.standardize else None
        if self._scale is not None:
            rows = self._scale(rows)
        generator = random.Random(self.random_state)
        train_rows, train_targets, check_rows, check_targets = rows, targets, None, None
        if self.early_stopping:
            order = list(range(len(rows)))
            generator.shuffle(order)
            held = max(1, round(len(rows) * self.validation_fraction))
            if held >= len(rows):
                raise ValueError("validation_fraction leaves no rows to train on")
            check_rows = [rows[i] for i in order[:held]]
            check_targets = [targets[i] for i in order[:held]]
            train_rows = [rows[i] for i in order[held:]]
            train_targets = [targets[i] for i in order[held:]]
        sizes, kinds, _ = self._layers(len(rows[0]), len(targets[0]))
        best = None
        for attempt in range(1 + self.restarts):
            net = Net(sizes, kinds)
            net.rate, net.momentum = self.learning_rate, self.momentum
            history = self._epochs(net, train_rows, train_targets, check_rows, check_targets,
                                   score, generator.getrandbits(64))
            tables = net._tables(train_rows, train_targets)
            stuck = net._stuck(*tables) or self._failed(net, train_rows, train_targets, score)
            judged = score(net, check_rows or train_rows, check_targets or train_targets)
            if self.verbose:
                print(f"start {attempt + 1}: {len(history)} epochs, score {judged:.4f}"
                      f"{', stuck: ' + stuck if stuck else ''}")
            if best is None or (best[1] is not None and stuck is None) or (
                    (best[1] is None) == (stuck is None) and judged > best[2]):
                if best is not None:
                    best[0].close()
                best = (net, stuck, judged, history)
            else:
                net.close()
            if stuck is None:
                break
        self.net_, stuck, self.best_score_, self.history_ = best
        self.n_iter_ = len(self.history_)
        self.restarts_ = attempt
        if stuck is not None:
            _stuck.warn(f"every one of {1 + self.restarts} starts was stuck; the best kept: "
                        + stuck, stacklevel=4)
        return self

    def _failed(self, net, rows, targets, score):
        """What else marks a start as stuck, or None."""
        return None

    def _epochs(self, net, rows, targets, check_rows, check_targets, score, seed):
        if not self.early_stopping:
            return net._fit_quiet(rows, targets, self.epochs, self.shuffle, seed, None,
                                  self.verbose)
        best = [-math.inf, 0]

        def watch(record):
            value = score(net, check_rows, check_targets)
            if value > best[0]:
                best[0], best[1] = value, record.epoch
            return record.epoch - best[1] >= self.n_iter_no_change

        return net._fit_quiet(rows, targets, self.epochs, self.shuffle, seed, watch,
                              self.verbose)

    def _outputs(self, X):
        self._fitted()
        rows = _rows(X)
        if len(rows[0]) != self.n_features_in_:
            raise ValueError(f"X has {len(rows[0])} features, but {type(self).__name__} was "
                             f"fitted with {self.n_features_in_}")
        if self._scale is not None:
            rows = self._scale(rows)
        return self.net_.predict(rows)

    def _fitted(self):
        if getattr(self, "net_", None) is None:
            raise _not_fitted(f"this {type(self).__name__} is not fitted yet; call fit first")


def _not_fitted(message):
    # scikit-learn's NotFittedError where it is installed, which derives
    # from these two; the package itself never imports it.
    return _NotFitted(message)


class _NotFitted(ValueError, AttributeError):
    pass


class Classifier(_Network):
    _estimator_type = "classifier"
    """A network that learns class labels: one sigmoid output per class (one
    for two classes), trained towards 1 for the row's class and 0 elsewhere.
    Labels may be of any hashable type; predict gives them back.

    hidden_layer_sizes: the hidden layers' widths. activation,
    output_activation: kinds by name ('tanh') or number (zembra.TANH).
    learning_rate, momentum, epochs, shuffle: as for Net.fit. random_state
    fixes the split and the order of the rows, not the weights: those the
    library draws from the clock for each new network. standardize: inputs
    to mean 0 and deviation 1. early_stopping: stop once the accuracy on a
    held-out validation_fraction has not risen for n_iter_no_change epochs.
    restarts: how many fresh networks to try after a stuck start; the best
    is kept.
    """

    def fit(self, X, y):
        rows = _rows(X)
        labels = _column(y)
        if len(labels) != len(rows):
            raise ValueError(f"X has {len(rows)} rows but y has {len(labels)} labels")
        try:
            classes = sorted(set(labels))
        except TypeError:  # labels that do not order: as they first appear
            classes = list(dict.fromkeys(labels))
        if len(classes) < 2:
            raise ValueError(f"y holds {len(classes)} class; 2 or more are needed")
        self.classes_ = _as_array(classes)
        self._classes = classes
        index = {label: i for i, label in enumerate(classes)}
        low, high = _RANGES.get(_kind(self.output_activation or self._default_output,
                                      "output_activation"), (0.0, 1.0))
        # Targets short of the limits: an output trained towards 0 on the nine
        # rows in ten of other classes would otherwise saturate there, where
        # it no longer learns, and its class would never be chosen.
        self._range = (low, high)
        span = high - low
        low, high = low + _MARGIN * span, high - _MARGIN * span
        if len(classes) == 2:
            targets = [[high if index[label] else low] for label in labels]
        else:
            targets = [[low] * len(classes) for _ in labels]
            for row, label in zip(targets, labels):
                row[index[label]] = high
        self._levels = (low, high)
        return self._train(rows, targets, _accuracy_of)

    def _failed(self, net, rows, targets, score):
        # Two classes share one output, where the check of the outputs sees
        # no classes: a start that gives one class to nearly every row is
        # found here, by the same share of a class's own rows.
        if len(targets[0]) != 1:
            return None
        middle = 0.5 * (self._levels[0] + self._levels[1])
        counts, chosen = [0, 0], [0, 0]
        for out, want in zip(net.predict(rows), targets):
            wanted = int(want[0] >= middle)
            counts[wanted] += 1
            chosen[wanted] += int(out[0] >= middle) == wanted
        for label, count, right in zip(self._classes, counts, chosen):
            if count and right < _stuck.RARELY * count:
                return (f"the class {label!r} is chosen for {right} of its {count} training "
                        "rows: a saturated start, or too few epochs")
        return None

    def predict_proba(self, X):
        """Per row, a share for each class in classes_, summing to 1: the
        outputs moved from their kind's range into [0, 1] and divided by
        their sum."""
        low, high = self._range
        result = []
        for row in self._outputs(X):
            shares = [min(max((v - low) / (high - low), 0.0), 1.0) for v in row]
            if len(shares) == 1:
                shares = [1.0 - shares[0], shares[0]]
            total = sum(shares)
            result.append([s / total for s in shares] if total > 0 else
                          [1.0 / len(shares)] * len(shares))
        return _as_array(result)

    def predict(self, X):
        choices = [_choice(row, self._levels) for row in self._outputs(X)]
        return _as_array([self._classes[i] for i in choices])

    def score(self, X, y, sample_weight=None):
        """The share of rows whose label predict gives right."""
        predicted = _column(self.predict(X))
        labels = _column(y)
        weights = [1.0] * len(labels) if sample_weight is None else _column(sample_weight)
        right = math.fsum(w for p, t, w in zip(predicted, labels, weights) if p == t)
        return right / math.fsum(weights)


class Regressor(_Network):
    _estimator_type = "regressor"
    """A network that learns one or many real targets. Each target column is
    scaled into the output kind's open range (tanh by default: [-0.8, 0.8]
    from its smallest to its largest value on the training rows) and back.
    The other arguments are as for Classifier; score is R², averaged over
    the targets."""

    _default_output = "tanh"

    # Narrower and slower than the classifier's: a regression fails sooner
    # as the bias steps grow (see the training guide).
    def __init__(self, hidden_layer_sizes=(32,), activation="tanh", output_activation=None,
                 learning_rate=0.01, momentum=0.0, epochs=200, shuffle=True,
                 random_state=None, standardize=True, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, restarts=3, verbose=False):
        super().__init__(hidden_layer_sizes, activation, output_activation, learning_rate,
                         momentum, epochs, shuffle, random_state, standardize, early_stopping,
                         validation_fraction, n_iter_no_change, restarts, verbose)

    def fit(self, X, y):
        rows = _rows(X)
        column = _column(y)
        if len(column) != len(rows):
            raise ValueError(f"X has {len(rows)} rows but y has {len(column)} targets")
        self._single = not isinstance(column[0], (list, tuple))
        values = [[float(v)] for v in column] if self._single else [
            [float(v) for v in row] for row in column]
        low, high = _RANGES.get(_kind(self.output_activation or self._default_output,
                                      "output_activation"), (-1.0, 1.0))
        span = high - low
        low, high = low + _MARGIN * span, high - _MARGIN * span
        self._target_scale = []
        for column_values in zip(*values):
            smallest, largest = min(column_values), max(column_values)
            width = largest - smallest if largest > smallest else 1.0
            self._target_scale.append((smallest, width, low, high - low))
        scaled = [[lo + (v - s) / w * room for v, (s, w, lo, room) in
                   zip(row, self._target_scale)] for row in values]
        return self._train(rows, scaled, _r2_of)

    def _failed(self, net, rows, targets, score):
        # Some starts end with part of the outputs saturated, below the
        # mean's fit on the very rows trained on.
        value = score(net, rows, targets)
        if value < 0.0:
            return f"R² {value:.3f} on the training rows, worse than their mean"
        return None

    def predict(self, X):
        out = [[s + (v - lo) / room * w for v, (s, w, lo, room) in zip(row, self._target_scale)]
               for row in self._outputs(X)]
        return _as_array([row[0] for row in out] if self._single else out)

    def score(self, X, y, sample_weight=None):
        """R², the coefficient of determination, averaged over the targets."""
        predicted = _column(self.predict(X))
        wanted = _column(y)
        if self._single:
            predicted, wanted = [[p] for p in predicted], [[float(t)] for t in wanted]
        return _r2(predicted, wanted, None if sample_weight is None else _column(sample_weight))


def _choice(row, levels):
    if len(row) == 1:
        return 1 if row[0] >= (levels[0] + levels[1]) / 2 else 0
    return max(range(len(row)), key=row.__getitem__)


def _accuracy_of(net, rows, targets):
    outputs = net.predict(rows)
    if len(targets[0]) == 1:
        middle = 0.5 * (min(min(t) for t in targets) + max(max(t) for t in targets))
        right = sum((o[0] >= middle) == (t[0] >= middle) for o, t in zip(outputs, targets))
    else:
        right = sum(_choice(o, None) == _choice(t, None) for o, t in zip(outputs, targets))
    return right / len(targets)


def _r2_of(net, rows, targets):
    return _r2(net.predict(rows), targets, None)


def _r2(predicted, wanted, weights):
    weights = [1.0] * len(wanted) if weights is None else weights
    total_weight = math.fsum(weights)
    scores = []
    for n in range(len(wanted[0])):
        mean = math.fsum(w * t[n] for t, w in zip(wanted, weights)) / total_weight
        residual = math.fsum(w * (t[n] - p[n]) ** 2 for p, t, w in zip(predicted, wanted, weights))
        spread = math.fsum(w * (t[n] - mean) ** 2 for t, w in zip(wanted, weights))
        scores.append(1.0 - residual / spread if spread > 0 else (1.0 if residual == 0 else 0.0))
    return math.fsum(scores) / len(scores)


def _as_array(values):
    np = numpy()
    if np is None:
        return values
    array = np.empty(len(values), dtype=object) if _ragged(values) else None
    if array is not None:
        array[:] = values
        return array
    return np.asarray(values)


def _ragged(values):
    # Labels that are tuples would otherwise become a 2-D array.
    return bool(values) and isinstance(values[0], tuple)
