"""python3 -m zembra fit DATA.csv ...: trains a network on a CSV file and
reports how it did on the rows it trained on and on rows held out; with
--save it keeps the network in a model file, which python3 -m zembra
predict MODEL INPUTS.csv --out PREDICTIONS.csv uses to answer new rows."""

import argparse
import array
import math
import os
import random
import re
import stat
import sys
import warnings

from . import _answers, _data, _fit, _model
from ._classes import accuracy, choose, class_targets, levels, one_class_per_row
from ._estimators import _r2
from ._fit import mean_squared_error
from ._library import load_library
from ._net import KINDS, Net, _shape, kind_named
from ._scaling import Standardizer, TargetScale
from ._stuck import StuckWarning
from ._values import INT32_MAX, as_list, numpy

USAGE_ERROR = 2
FAILED = 1
INTERRUPTED = 130  # as a shell reports a command ended by SIGINT

# Whole numbers as the options take them: ASCII digits only, not the
# underscores and other scripts' digits that Python's int() also reads.
_WHOLE = re.compile(r"[+-]?[0-9]+\Z")


class UsageError(Exception):
    """Options or data that cannot be used: exit status 2."""


class TrainingError(Exception):
    """A run whose results cannot be reported: exit status 1."""


def _say(text):
    """One line for the user: on standard error, or on standard output when
    the process has no usable standard error."""
    for stream in (sys.stderr, sys.stdout):
        if stream is None:
            continue
        try:
            stream.write(text + "\n")
            stream.flush()
            return
        except (OSError, ValueError):
            continue


def _tell(text):
    """A line of the report: on standard output, or on standard error when
    the process has no standard output (>&-)."""
    print(text, file=sys.stdout if sys.stdout is not None else sys.stderr, flush=True)


def _whole(text):
    text = text.strip()
    if not _WHOLE.match(text):
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number")
    return int(text)


def _sizes(text):
    try:
        sizes = [_whole(part) for part in text.split(",")]
    except argparse.ArgumentTypeError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of whole numbers "
                                         "such as 4,8,3") from None
    try:
        return _shape(sizes)
    except ValueError as error:
        raise argparse.ArgumentTypeError(f"{text!r}: {error}") from None


def _kind_names(text):
    try:
        return [kind_named(part.strip()) for part in text.split(",")]
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _real(text):
    value, why = _data.parse_number(text)
    if value is None:
        raise argparse.ArgumentTypeError(f"{text!r} is {why}")
    return value


def _fraction(text):
    value = _real(text)
    if not 0.0 <= value < 1.0:
        raise argparse.ArgumentTypeError(f"{text} is not in [0, 1)")
    return value


def _positive(text):
    value = _whole(text)
    if not 1 <= value <= INT32_MAX:
        raise argparse.ArgumentTypeError(f"{text} is not from 1 to {INT32_MAX}")
    return value


class _Parser(argparse.ArgumentParser):
    """argparse with each error as one line, exit status 2."""

    def error(self, message):
        _say(f"zembra: {message} (see {self.prog} --help)")
        sys.exit(USAGE_ERROR)


def parser():
    top = _Parser(prog="python3 -m zembra",
                                  description="Try a Zembra network on your own data.")
    from . import __version__
    top.add_argument("--version", action="version", version=f"zembra {__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    fit = commands.add_parser(
        "fit", prog="python3 -m zembra fit", help="train a network on a CSV file",
        description="Train a network on the rows of a CSV file of numbers: the inputs first, "
                    "the targets in the last columns, an optional header row.")
    fit.add_argument("data", metavar="DATA.csv", help="the data set (- for standard input)")
    fit.add_argument("--layers", type=_sizes, required=True, metavar="N,N,...",
                     help="neurons per layer, input layer first, e.g. 4,8,3")
    fit.add_argument("--kinds", type=_kind_names, default=None, metavar="KIND,...",
                     help="one kind for every layer or one per layer: "
                          f"{', '.join(KINDS)} (default: sigmoid)")
    fit.add_argument("--rate", type=_real, required=True, help="learning rate")
    fit.add_argument("--momentum", type=_real, default=0.0, help="momentum (default 0)")
    fit.add_argument("--epochs", type=_positive, required=True, help="passes over the data")
    fit.add_argument("--targets", type=_positive, metavar="N",
                     help="the last N columns are the targets (default: the size of the "
                          "output layer, which N must equal)")
    fit.add_argument("--test-split", type=_fraction, default=0.0, metavar="FRACTION",
                     help="share of the rows held out of training and reported apart "
                          "(default 0)")
    fit.add_argument("--seed", type=_whole, default=None,
                     help="seed of the split, the shuffles and, with libzembra_ext, the "
                          "weights (default: a fresh one)")
    fit.add_argument("--standardize", action="store_true",
                     help="scale each input column to mean 0 and standard deviation "
                          "2/sqrt(inputs), as measured on the training rows, as the "
                          "estimators do")
    fit.add_argument("--no-shuffle", action="store_true",
                     help="train on the rows in file order every epoch")
    fit.add_argument("--plot", metavar="CURVE.png",
                     help="write the learning curve to this file, in the format its suffix "
                          "names (.png, .svg, .pdf, ...; needs matplotlib)")
    fit.add_argument("--quiet", action="store_true", help="no progress line")
    fit.add_argument("--label-column", type=_label_column, metavar="N|last",
                     help="class labels, any text, in column N (counted from 1) or the last "
                          "one; the other columns are the inputs, the output layer has one "
                          "neuron per class")
    fit.add_argument("--test", metavar="TEST.csv",
                     help="a separate file of the same columns to score the network on")
    fit.add_argument("--predict", metavar="INPUTS.csv",
                     help="a file of inputs only: the network's answer for each row goes to "
                          "--out (class labels where the targets are classes)")
    fit.add_argument("--out", metavar="PREDICTIONS.csv", help="where --predict writes")
    fit.add_argument("--save", metavar="MODEL",
                     help="keep the trained network in this model file, with what predict "
                          "needs to answer new rows (needs libzembra_ext)")
    predict = commands.add_parser(
        "predict", prog="python3 -m zembra predict",
        help="answer new rows with a network that fit --save kept",
        description="Answer each row of a CSV file of inputs (or of rows as the training file "
                    "has them) with the network of a model file from fit --save.")
    predict.add_argument("model", metavar="MODEL", help="the model file")
    predict.add_argument("inputs", metavar="INPUTS.csv",
                         help="the rows to answer (- for standard input)")
    predict.add_argument("--out", metavar="PREDICTIONS.csv", required=True,
                         help="where the answers go, one row per input row under a header")
    return top


def _label_column(text):
    try:
        return _answers.label_column(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _check_plotting(path):
    """Everything about --plot that can fail, found before the first epoch:
    matplotlib, a format it writes, and a file that can be written. Returns
    the format."""
    if not path:
        raise UsageError("--plot needs a file name, such as curve.png")
    try:
        import matplotlib
    except ImportError:
        raise UsageError("--plot needs matplotlib, which is not installed "
                         "(Debian: apt install python3-matplotlib; elsewhere: "
                         "pip install matplotlib)") from None
    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    _check_writable(path)
    formats = Figure().canvas.get_supported_filetypes()
    suffix = os.path.splitext(path)[1][1:].lower()
    if suffix not in formats:
        problem = (f"matplotlib writes no .{suffix} files" if suffix
                   else "the name needs a suffix to choose the format")
        raise UsageError(f"--plot {path}: {problem}; the formats are "
                         f".{', .'.join(sorted(formats))}")
    return suffix


def _check_writable(path):
    """Opens path for writing without changing it: an existing file is
    opened and left as it is, a new one is created and removed again."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as error:
        raise UsageError(f"cannot write {path}: {error.strerror or error}") from None
    if mode is not None and stat.S_ISDIR(mode):
        raise UsageError(f"cannot write {path}: it is a directory")
    if mode is not None and not stat.S_ISREG(mode):
        # A device or a pipe (/dev/full, say) takes an open but maybe no write.
        raise UsageError(f"cannot write {path}: it is not a regular file")
    try:
        if mode is None:
            with open(path, "xb"):
                pass
            os.remove(path)
        else:
            with open(path, "r+b"):
                pass
    except OSError as error:
        raise UsageError(f"cannot write {path}: {error.strerror or error}") from None


def _plot(path, form, history, figures, title, regression):
    """The learning curve: how the training and held-out rows fare (R² for
    values, beside the line of answering their mean; the mean squared error
    for classes, with the accuracy on an axis of its own that spans only
    where it moves), and the library's error figure on a panel of its own,
    since it reads small for a saturated output that is wrong."""
    import matplotlib.pyplot as plt

    epochs = [record.epoch for record in history]
    figure, (axes, library_axes) = plt.subplots(
        2, 1, figsize=(8, 6.4), sharex=True, gridspec_kw={"height_ratios": [3, 1]})
    if regression:
        for name, values in (("training", figures.r2_train), ("held-out", figures.r2_held)):
            if values:
                axes.plot(epochs[:len(values)], values, label=f"R², {name} rows")
        axes.axhline(0.0, color="grey", linestyle=":", label="answering the mean (R² 0)")
        low = min(min(figures.r2_train + figures.r2_held, default=0.0), 0.0)
        axes.set_ylim(max(low, -1.0) - 0.05, 1.02)
        axes.set_ylabel("R² (1 is every answer right)")
    else:
        axes.semilogy(epochs, [record.mse for record in history],
                      label="mean squared error, training rows")
        if figures.mse_held:
            axes.semilogy(epochs[:len(figures.mse_held)], figures.mse_held,
                          label="mean squared error, held-out rows")
        axes.set_ylabel("mean squared error (log scale)")
    axes.set_title(title, fontsize="medium")
    axes.grid(True, which="both", alpha=0.3)
    lines, labels = axes.get_legend_handles_labels()
    accuracies = [(name, values) for name, values in (("training", figures.accuracy_train),
                                                      ("held-out", figures.accuracy_held))
                  if values]
    if accuracies:
        right = axes.twinx()
        shown = []
        for (name, values), colour in zip(accuracies, ("tab:red", "tab:purple")):
            right.plot(epochs[:len(values)], [100.0 * v for v in values], linestyle="--",
                       color=colour, label=f"accuracy, {name} rows")
            shown += values
        # The span the accuracy covers, not 0-100%, where a curve in the
        # top band shows nothing.
        low, high = 100.0 * min(shown), 100.0 * max(shown)
        margin = max((high - low) * 0.1, 0.5)
        right.set_ylim(max(low - margin, 0.0), min(high + margin, 100.0))
        right.set_ylabel("accuracy (%)")
        more, names = right.get_legend_handles_labels()
        lines, labels = lines + more, labels + names
    axes.legend(lines, labels, fontsize="small")
    library_axes.semilogy(epochs, [record.error for record in history], color="tab:grey",
                          label="library error figure (mean of squared deltas)")
    library_axes.set_xlabel("epoch")
    library_axes.set_ylabel("error figure")
    library_axes.grid(True, which="both", alpha=0.3)
    library_axes.legend(fontsize="small")
    figure.tight_layout()
    try:
        figure.savefig(path, format=form)
    except OSError as error:
        raise TrainingError(f"cannot write {path}: {error.strerror or error}") from None
    finally:
        plt.close(figure)


def _split(count, fraction, generator):
    held = round(count * fraction)
    if held >= count:
        raise UsageError(f"--test-split {fraction} holds out all {count} rows")
    order = list(range(count))
    generator.shuffle(order)
    return sorted(order[held:]), sorted(order[:held])


def _load_numpy():
    """NumPy where it is installed: the tables then stay arrays end to end,
    and the shared homes below take their NumPy paths. None without it."""
    try:
        import numpy
    except ImportError:
        return None
    return numpy


def _table(rows):
    """A Rows as the command keeps a table: an ndarray over the same memory
    with NumPy, and without it the Rows itself, which the network reads in
    place and the shared homes read a row at a time, since lists of rows
    would take several times the memory."""
    np = numpy()
    if np is not None:
        return np.frombuffer(rows.values, dtype=np.float64).reshape(-1, rows.columns)
    return rows


def _feed(X):
    """A table as a network takes it."""
    return X.view() if isinstance(X, _data.Rows) else X


# Rows handed to a shared home at a time without NumPy: the lists of one
# block at most.
_BLOCK = 1 << 14


def _blockwise(function, table):
    """function of a table (a shared home's: rows in, rows out), for an
    ndarray at once and for a Rows a block of rows at a time, into a Rows."""
    if not isinstance(table, _data.Rows):
        return function(table)
    out, width = array.array("d"), None
    for start in range(0, len(table), _BLOCK):
        for row in function(table.slice(start, min(start + _BLOCK, len(table)))):
            width = len(row)
            out.extend(row)
    return _data.Rows(width or table.columns, out)


def _predicted(net, X):
    """net's outputs for the rows of X, as a table of the same sort."""
    if not isinstance(X, _data.Rows):
        return net.predict(X)
    return _blockwise(lambda rows: net.predict(rows), X)


def _take(table, indices):
    np = numpy()
    if np is not None and isinstance(table, np.ndarray):
        return table[np.asarray(indices, dtype=np.intp)]
    if isinstance(table, _data.Rows):
        return table.take(indices)
    return [table[i] for i in indices]


def _flat(table):
    np = numpy()
    if np is not None and isinstance(table, np.ndarray):
        return table.ravel()
    if isinstance(table, _data.Rows):
        return table.values
    return [value for row in table for value in row]


def _mse(outputs, wanted):
    """The mean squared error of two tables of one shape."""
    np = numpy()
    if np is not None and isinstance(outputs, np.ndarray):
        difference = np.asarray(wanted, dtype=np.float64) - outputs
        return float(np.mean(difference * difference))
    return mean_squared_error(_flat(outputs), _flat(wanted))


def _finite_outputs(outputs, when):
    np = numpy()
    if np is not None and isinstance(outputs, np.ndarray):
        values = outputs[~np.isfinite(outputs)][:1].tolist()
    else:
        values = [v for v in _flat(outputs) if not math.isfinite(v)][:1]
    if values:
        raise TrainingError(f"the outputs became {values[0]} {when}: lower --rate")


def _standardizer(table):
    """The estimators' standardisation, measured on the training rows (a
    Rows a column at a time)."""
    return Standardizer(table)


def _standardized(standardizer, X):
    """X standardised, a block of rows at a time without NumPy."""
    return _blockwise(standardizer, X)


class _Task:
    """What the targets are and how the command trains towards them, scores
    and answers them: "labels" (--label-column), "one-hot" (a class per
    row), "single" (one 0/1 column) or "values". Classes are numbers from 0,
    trained towards the output kind's class levels; values are scaled into
    the middle of its range and back."""

    def __init__(self, answer, kind, outputs, count=None, scale=None):
        self.answer = answer
        self.kind = kind
        self.outputs = outputs
        self.count = count      # classes
        self.scale = scale      # a TargetScale, for values

    @property
    def classes(self):
        return self.answer != "values"

    def codes(self, T, index=None):
        """The class number of each row of file targets T (a table), or of
        labels through index."""
        if index is not None:
            codes = [index[label] for label in T]
        elif self.answer == "single":
            codes = [int(row[0] >= 0.5) for row in T]
        else:
            codes = choose(T, self.kind)
        np = numpy()
        return np.asarray(codes, dtype=np.intp) if np is not None else list(codes)

    def trained(self, wanted):
        """The targets the network trains towards: wanted is the class
        numbers for classes, the file's table for values."""
        if not self.classes:
            return _blockwise(self.scale.forward, wanted)
        np = numpy()
        if np is None:  # a Rows, built a block of rows at a time
            out = _data.Rows(self.outputs)
            for start in range(0, len(wanted), _BLOCK):
                for row in self._levels(wanted[start:start + _BLOCK]):
                    out.append(row)
            return out
        return self._levels(wanted)

    def _levels(self, codes):
        if (self.count == 2) == (self.outputs == 1):
            return class_targets(codes, self.count, self.kind)
        # Two classes given an output each: both levels, one per column.
        low, high = levels(self.kind)
        rows = [[high if code == n else low for n in range(self.outputs)] for code in codes]
        np = numpy()
        return np.asarray(rows, dtype=np.float64) if np is not None else rows

    def choose(self, outputs):
        return choose(outputs, self.kind)


def _report(label, net, X, wanted, trained, task):
    """One line on how the network does on rows X: for classes the mean
    squared error against the targets trained towards and the accuracy;
    for values both in the targets' own units, with R²."""
    outputs = _predicted(net, X)
    _finite_outputs(outputs, f"on the {label} rows after the last epoch")
    if task.classes:
        mse = _mse(outputs, trained)
    else:
        outputs = _blockwise(task.scale.back, outputs)
        mse = _mse(outputs, wanted)
    if not math.isfinite(mse):
        raise TrainingError(f"the mean squared error on the {label} rows is {mse}: "
                            "the targets are too large for it")
    line = f"{label:<10} {len(X):>6} rows  mse {mse:.4e}"
    if task.classes:
        chosen = task.choose(outputs)
        right = round(accuracy(chosen, wanted) * len(wanted))
        line += f"  accuracy {100.0 * right / len(wanted):.1f}% ({right} of {len(wanted)})"
    else:
        line += f"  R² {_r2(outputs, wanted, None):.4f}"
    return line


def _broken(record):
    """What went non-finite in an epoch, or None."""
    if math.isnan(record.mse):
        return f"the outputs became NaN at epoch {record.epoch}: lower --rate"
    if not math.isfinite(record.mse):
        return (f"the mean squared error became {record.mse} at epoch {record.epoch}: "
                "lower --rate, or scale the targets down")
    if not math.isfinite(record.error):
        return f"the error figure became {record.error} at epoch {record.epoch}: lower --rate"
    return None


class _Run:
    """How far the training got, for a message when it is cut short."""

    def __init__(self, epochs):
        self.epochs = epochs
        self.done = None  # None before training starts, then epochs finished


def _read(path, layers, targets, options, classes=None):
    """(header, X, T, classes) of a data file, X a Rows of inputs and T a
    Rows of the targets in the last columns, or for --label-column the list
    of each row's label and the classes (the training file's, which a test
    file's labels must be among)."""
    name = _data.display_name(path)
    try:
        if options.label_column is None:
            header, X, T = _data.read(path, layers[0], targets)
            return header, X, T, None
        header, X, labels = _answers.read_labeled(path, layers[0], options.label_column)
    except _data.DataError as error:
        raise UsageError(str(error)) from None
    if classes is None:
        classes = _answers.class_order(labels)
        if len(classes) < 2:
            raise UsageError(f"{name}: every label is {classes[0]!r}; a classifier needs "
                             "two classes or more")
        wanted = 1 if len(classes) == 2 and layers[-1] == 1 else len(classes)
        if layers[-1] != wanted:
            raise UsageError(f"{name}: the labels name {len(classes)} classes, so the output "
                             f"layer needs {len(classes)} neurons (or 1 for two classes), "
                             f"not {layers[-1]}")
    else:
        unknown = sorted(set(labels) - set(classes))
        if unknown:
            raise UsageError(f"{name}: label {unknown[0]!r} is not among the training "
                             "file's classes")
    return header, X, labels, classes


class _Figures:
    """What each epoch leaves for the progress line and the plot."""

    def __init__(self):
        self.history = []
        self.mse_held = []
        self.r2_train, self.r2_held = [], []
        self.accuracy_train, self.accuracy_held = [], []


def _spread(table):
    """The sum over the columns of the squares about each column's mean."""
    np = numpy()
    if np is not None and isinstance(table, np.ndarray):
        return float(np.sum((table - table.mean(axis=0)) ** 2))
    values, width, total = _flat(table), len(table[0]), 0.0
    for j in range(width):
        column = values[j::width]
        mean = sum(column) / len(column)
        total += sum((v - mean) ** 2 for v in column)
    return total


def fit(options, run):
    layers = options.layers
    kinds = options.kinds or [KINDS["sigmoid"]]
    if len(kinds) == 1:
        kinds = kinds * len(layers)
    if len(kinds) != len(layers):
        raise UsageError(f"--kinds names {len(kinds)} kinds for {len(layers)} layers")
    if options.label_column is not None and options.targets is not None:
        raise UsageError("--targets and --label-column both say where the targets are; "
                         "give one")
    targets = options.targets if options.targets is not None else layers[-1]
    if targets != layers[-1]:
        raise UsageError(f"--targets {targets}, but the output layer has {layers[-1]} neurons")
    if (options.predict is None) != (options.out is None):
        raise UsageError("--predict INPUTS.csv and --out PREDICTIONS.csv go together")
    reads_stdin = [o for o, p in (("DATA.csv", options.data), ("--test", options.test),
                                  ("--predict", options.predict)) if p == _data.STDIN]
    if len(reads_stdin) > 1:
        raise UsageError(f"{' and '.join(reads_stdin)} both read standard input; "
                         "name a file for all but one")
    _distinct([("DATA.csv", options.data), ("--test", options.test),
               ("--predict", options.predict)],
              [("--out", options.out), ("--plot", options.plot), ("--save", options.save)])
    plot_format = _check_plotting(options.plot) if options.plot is not None else None
    if options.out is not None:
        _check_writable(options.out)
    if options.save is not None:
        _check_writable(options.save)
    library = load_library()  # before the data is read, not after the header is printed
    if options.save is not None:
        library.require_state("--save")
    _load_numpy()
    header, X, T, labels = _read(options.data, layers, targets, options)
    test_file = (_read(options.test, layers, targets, options, labels)
                 if options.test is not None else None)
    try:
        label_at = options.label_column
        if label_at == "last":
            label_at = layers[0] + 1
        X_predict = (_table(_answers.read_inputs(
            options.predict, layers[0], layers[0] + (1 if labels is not None else targets),
            label_at)) if options.predict is not None else None)
    except _data.DataError as error:
        raise UsageError(str(error)) from None

    output_kind = kinds[-1]
    rows = len(X)
    X = _table(X)
    if labels is not None:
        task = _Task("labels", output_kind, layers[-1], len(labels))
        index = {label: i for i, label in enumerate(labels)}
        wanted = task.codes(T, index)
        if test_file is not None:
            test_file = (test_file[0], _table(test_file[1]), task.codes(test_file[2], index))
    else:
        T = _table(T)
        if one_class_per_row(T):
            task = _Task("one-hot", output_kind, layers[-1], targets)
        elif targets == 1 and set(as_list(_flat(T))) == {0.0, 1.0}:
            task = _Task("single", output_kind, 1, 2)
        else:
            task = _Task("values", output_kind, layers[-1])
        wanted = task.codes(T) if task.classes else T
        if test_file is not None:
            test_T = _table(test_file[2])
            test_file = (test_file[0], _table(test_file[1]),
                         task.codes(test_T) if task.classes else test_T)
    del T

    generator = random.Random(options.seed)
    train_rows, test_rows = _split(rows, options.test_split, generator)
    if test_rows:
        X_train, wanted_train = _take(X, train_rows), _take(wanted, train_rows)
        X_test, wanted_test = _take(X, test_rows), _take(wanted, test_rows)
    else:  # every row trains: no copy
        X_train, wanted_train, X_test, wanted_test = X, wanted, None, None
    del X
    scale = None
    if options.standardize:
        scale = _standardizer(X_train)
        X_train = _standardized(scale, X_train)
        X_test = _standardized(scale, X_test) if X_test is not None else None
        if test_file is not None:
            test_file = (test_file[0], _standardized(scale, test_file[1]), test_file[2])
        if X_predict is not None:
            X_predict = _standardized(scale, X_predict)
    if not task.classes:
        task.scale = TargetScale(wanted_train, output_kind)
    trained_train = task.trained(wanted_train)
    trained_test = task.trained(wanted_test) if X_test is not None else None

    kind_names = {number: name for name, number in KINDS.items()}
    described = {"one-hot": " (one class per row)", "single": " (one 0/1 class column)",
                 "values": "", "labels": ""}[task.answer]
    if labels is not None:
        described = f" ({len(labels)} classes in column {options.label_column})"
    held = len(X_test) if X_test is not None else 0
    _tell(f"{_data.display_name(options.data)}: {rows} rows of {layers[0]} inputs and "
          f"{'labels' if labels is not None else f'{targets} targets'}{described}; "
          f"{len(X_train)} to train on, {held} held out"
          f"{'; the first row is a header' if header is not None else ''}")
    what = ", inputs standardized" if options.standardize else ""
    low, high = levels(output_kind)
    if task.classes:
        what += f", classes trained towards {low:g} and {high:g}"
    else:
        what += f", targets scaled into [{low:g}, {high:g}]"
    _tell(f"network {'-'.join(map(str, layers))} "
          f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), rate {options.rate:g}, "
          f"momentum {options.momentum:g}, {options.epochs} epochs{what}")

    figures = _Figures()
    broken = []
    plotting = options.plot is not None
    regression = not task.classes
    train_spread = _spread(trained_train) if regression else None
    line = _fit.Progress(sys.stderr, options.epochs) if not options.quiet else None

    def watch(record):
        run.done = record.epoch
        problem = _broken(record)
        if problem:
            broken.append(problem)
            return True  # no use training on NaN
        figures.history.append(record)
        note = None
        if X_test is not None:
            outputs = _predicted(net, X_test)
            held_mse = _mse(outputs, trained_test)
            figures.mse_held.append(held_mse)
            note = f"held-out mse {held_mse:.3e}"
            if plotting and regression:
                figures.r2_held.append(_r2(outputs, trained_test, None))
            if plotting and not regression:
                figures.accuracy_held.append(accuracy(task.choose(outputs), wanted_test))
        if plotting and regression and train_spread:
            figures.r2_train.append(1.0 - record.mse * len(_flat(trained_train))
                                    / train_spread)
        if plotting and not regression:
            figures.accuracy_train.append(accuracy(task.choose(_predicted(net, X_train)),
                                                   wanted_train))
        if line is not None:
            line.update(record, note)
        return False

    fit_seed = generator.getrandbits(64)
    # With --seed and libzembra_ext the weights repeat too; otherwise the
    # library draws them from the clock.
    weights_seed = (generator.getrandbits(32)
                    if options.seed is not None and library.has_state else None)
    with Net(layers, kinds, library, seed=weights_seed) as net:
        net.rate = options.rate
        net.momentum = options.momentum
        run.done = 0
        interrupted = False
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", StuckWarning)
            try:
                net.fit(_feed(X_train), _feed(trained_train), options.epochs,
                        shuffle=not options.no_shuffle, seed=fit_seed, callback=watch)
            except KeyboardInterrupt:
                # The epochs completed are still reported and plotted.
                interrupted = True
            finally:
                if line is not None:
                    line.finish(stopped=interrupted)
        done = run.done
        if not interrupted:
            run.done = None  # training is over; an interrupt now names no epoch
        if broken:
            raise TrainingError(broken[0])
        lines = []
        history = figures.history
        if history:
            last = history[-1]
            lines.append(f"last epoch: error figure {last.error:.4e}, mse {last.mse:.4e} "
                         "(outputs as they were during the epoch, targets as trained)")
            lines.append(_report("training", net, X_train, wanted_train, trained_train, task))
            if X_test is not None:
                lines.append(_report("held out", net, X_test, wanted_test, trained_test, task))
            if test_file is not None:
                lines.append(_report("test file", net, test_file[1], test_file[2],
                                     task.trained(test_file[2]), task))
        answers = _Answers(_description(options, layers, kinds, header, targets, labels,
                                        task, scale))
        if X_predict is not None and not interrupted:
            answers.write(options.out, _predicted(net, X_predict), options.predict)
            lines.append(f"predictions for {len(X_predict)} rows of "
                         f"{_data.display_name(options.predict)} written to {options.out}")
        if options.save is not None and not interrupted:
            _model.write(options.save, answers.description, net.to_bytes())
            lines.append(f"network and what predict needs saved to {options.save}")
    for warning in caught:
        if issubclass(warning.category, StuckWarning):
            _say(f"zembra: warning: {warning.message}")
    for text in lines:
        _tell(text)
    if options.plot is not None and history:
        title = (f"{os.path.basename(_data.display_name(options.data))}: "
                 f"{'-'.join(map(str, layers))} "
                 f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), "
                 f"rate {options.rate:g}, momentum {options.momentum:g}")
        _plot(options.plot, plot_format, history, figures, title, regression)
        _tell(f"learning curve written to {options.plot}")
    if interrupted:
        if options.save is not None:
            _tell(f"the run was interrupted: nothing was saved to {options.save}")
        run.done = done
        raise KeyboardInterrupt
    if options.save is None:
        _tell("the network is not kept after this run: keep it with --save MODEL, or score "
              "other files with --test and answer new rows with --predict in the same run")
    return 0


def _description(options, layers, kinds, header, targets, labels, task, scale):
    """What predict needs besides the network, as the model file keeps it."""
    label_at = options.label_column
    if label_at == "last":
        label_at = layers[0] + 1
    width = layers[0] + (1 if labels is not None else targets)
    if header is None:
        input_names = output_names = None
    elif labels is not None:
        input_names = [name for i, name in enumerate(header, 1) if i != label_at]
        output_names = [header[label_at - 1]]
    else:
        input_names, output_names = header[:layers[0]], header[layers[0]:]
    return {
        "layers": list(layers),
        "kinds": list(kinds),
        "answer": task.answer,
        "classes": list(labels) if labels is not None else None,
        "columns": width,
        "label_column": label_at,
        "input_names": input_names,
        "output_names": output_names,
        "standardize": scale.to_dict() if scale is not None else None,
        "targets": task.scale.to_dict() if task.scale is not None else None,
        "trained_on": os.path.basename(_data.display_name(options.data)),
    }


class _Answers:
    """The answer to each row of outputs, by a model's description: a class
    label where the targets are classes, the outputs in the targets' own
    units otherwise."""

    def __init__(self, description):
        self.description = description
        self.kind = description["kinds"][-1]
        targets = description["targets"]
        self.scale = (TargetScale.from_dict(targets, self.kind)
                      if description["answer"] == "values" else None)

    def header_and_rows(self, outputs):
        d = self.description
        answer, names, width = d["answer"], d["output_names"], d["layers"][-1]
        if answer == "values":
            values = _blockwise(self.scale.back, outputs)
            return (names or [f"output{i}" for i in range(1, width + 1)],
                    (as_list(row) for row in values))
        chosen = as_list(choose(outputs, self.kind))
        if answer == "labels":
            return [names[0] if names else "label"], ([d["classes"][i]] for i in chosen)
        if answer == "one-hot":
            # The target columns' names where the file has a header, else
            # their numbers among the targets, from 1.
            names_of = names or [str(i) for i in range(1, width + 1)]
            return ["class"], ([names_of[i]] for i in chosen)
        return [names[0] if names else "class"], ([c] for c in chosen)

    def write(self, path, outputs, source):
        _finite_outputs(outputs, f"for {_data.display_name(source)}")
        names, rows = self.header_and_rows(outputs)
        _answers.write_predictions(path, names, rows)


def _checked_description(description, name):
    """The description of a model file with every field checked, so that
    predict never meets a value of a type it does not expect."""
    f = _model.Fields(description, name)
    layers = f.get("layers", lambda v: isinstance(v, list) and len(v) >= 2
                   and all(_model.is_whole(n, 1) for n in v))
    f.get("kinds", lambda v: isinstance(v, list) and len(v) == len(layers)
          and all(_model.is_whole(k, -2 ** 31) for k in v))
    answer = f.get("answer", lambda v: v in ("labels", "one-hot", "single", "values"))
    inputs, outputs = layers[0], layers[-1]
    classes = f.get("classes", lambda v: _model.is_texts(v) and len(v) >= 2
                    and len(set(v)) == len(v), optional=answer != "labels")
    if answer == "labels" and not (len(classes) == outputs
                                   or (len(classes) == 2 and outputs == 1)):
        f.fail(f"it names {len(classes)} classes for {outputs} outputs")
    if answer == "single" and outputs != 1:
        f.fail(f"it names one 0/1 column for {outputs} outputs")
    wanted = inputs + (1 if answer == "labels" else outputs)
    f.get("columns", lambda v: v == wanted)
    f.get("label_column", lambda v: _model.is_whole(v, 1, wanted),
          optional=answer != "labels")
    f.get("input_names", lambda v: _model.is_texts(v, inputs), optional=True)
    f.get("output_names", lambda v: _model.is_texts(
        v, 1 if answer in ("labels", "single") else outputs), optional=True)
    standardize = f.get("standardize", lambda v: isinstance(v, dict), optional=True)
    if standardize is not None:
        scaled = _model.Fields(standardize, name)
        scaled.get("factor", lambda v: _model.is_reals(v, inputs, positive=True))
        scaled.get("offset", lambda v: _model.is_reals(v, inputs))
    if answer != "values":
        # Classes are trained towards the output kind's levels: nothing to keep.
        f.get("targets", lambda v: v is None, optional=True)
    else:
        mapped = _model.Fields(f.get("targets", lambda v: isinstance(v, dict)), name)
        mapped.get("half_low", lambda v: _model.is_reals(v, outputs))
        mapped.get("half_width", lambda v: _model.is_reals(v, outputs, positive=True))
    return description


def predict(options):
    """predict MODEL INPUTS.csv --out PREDICTIONS.csv."""
    _distinct([("MODEL", options.model), ("INPUTS.csv", options.inputs)],
              [("--out", options.out)])
    _check_writable(options.out)
    try:
        description, network = _model.read(options.model)
        description = _checked_description(description, options.model)
    except _model.ModelError as error:
        raise UsageError(str(error)) from None
    library = load_library()
    library.require_state("predict")
    try:
        net = Net.from_bytes(network, library)
    except ValueError:
        raise UsageError(f"{options.model} is damaged: its network does not load") from None
    _load_numpy()
    with net:
        if list(net.sizes) != description["layers"]:
            raise UsageError(f"{options.model} is damaged: its network is "
                             f"{'-'.join(map(str, net.sizes))}, its description says "
                             f"{'-'.join(map(str, description['layers']))}")
        try:
            X = _table(_answers.read_inputs(options.inputs, net.sizes[0],
                                            description["columns"],
                                            description["label_column"]))
        except _data.DataError as error:
            raise UsageError(str(error)) from None
        standardize = description["standardize"]
        if standardize is not None:
            X = _standardized(Standardizer.from_dict(standardize), X)
        _Answers(description).write(options.out, _predicted(net, X), options.inputs)
    _tell(f"answers for {len(X)} rows of {_data.display_name(options.inputs)} written to "
          f"{options.out}")
    return 0


def _distinct(inputs, outputs):
    """Refuses an output that is one of the inputs or another output: it
    would overwrite data, or one output the other."""
    seen = {}
    for option, path in inputs + outputs:
        if path is None or path == "-":
            continue
        try:
            key = os.path.realpath(path)
        except (OSError, ValueError):
            key = path
        if key in seen and (option, path) in outputs:
            raise UsageError(f"{option} {path} is the file of {seen[key]}: give another path")
        seen.setdefault(key, option)


def main(argv=None):
    run = None
    try:
        options = parser().parse_args(argv)
        if options.command == "predict":
            return predict(options)
        run = _Run(options.epochs)
        return fit(options, run)
    except UsageError as error:
        _say(f"zembra: {error}")
        return USAGE_ERROR
    except BrokenPipeError:
        # The reader of standard output went away (| head): nothing to tell
        # it, and nothing left for the interpreter to flush at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return FAILED
    except (TrainingError, OSError, MemoryError) as error:
        _say(f"zembra: {error}")
        return FAILED
    except Exception as error:
        # A fault of this command, not of the user's input: still one line,
        # with what a report of it needs.
        _say(f"zembra: internal error, please report it: {type(error).__name__}: {error}")
        return FAILED
    except KeyboardInterrupt:
        if run is not None and run.done is not None:
            _say(f"zembra: interrupted in epoch {run.done + 1} of {run.epochs}, "
                 f"after {run.done} complete")
        else:
            _say("zembra: interrupted")
        return INTERRUPTED
