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
from ._fit import mean_squared_error
from ._library import load_library
from ._net import KINDS, Net, _shape
from ._stuck import StuckWarning
from ._values import INT32_MAX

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
    kinds = []
    for part in text.split(","):
        name = part.strip().lower()
        if name in KINDS:
            kinds.append(KINDS[name])
        else:
            raise argparse.ArgumentTypeError(
                f"{part.strip()!r} is not a kind; the kinds are {', '.join(KINDS)}")
    return kinds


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
    fit.add_argument("data", metavar="DATA.csv", help="the data set")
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
                     help="scale each input column to mean 0 and standard deviation 1, "
                          "as measured on the training rows")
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
    predict.add_argument("inputs", metavar="INPUTS.csv", help="the rows to answer")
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


def _column_scale(column):
    """(mean, standard deviation) of a column; a column that never changes
    gets a deviation of 1, so that it is only centred."""
    count = len(column)
    mean = sum(column) / count
    try:
        spread = (sum((value - mean) ** 2 for value in column) / count) ** 0.5
    except OverflowError:
        spread = math.inf
    if math.isfinite(mean) and math.isfinite(spread):
        return mean, spread if spread > 0.0 else 1.0
    # Values near the largest double: the sums overflow where the figures
    # themselves do not. Measured on the column divided by its largest
    # magnitude, then scaled back.
    largest = max(abs(value) for value in column)
    scaled = [value / largest for value in column]
    mean = sum(value / count for value in scaled)
    spread = math.sqrt(sum((value - mean) ** 2 for value in scaled) / count)
    return mean * largest, (spread * largest if spread > 0.0 else 1.0)


def _rows(table):
    return table if isinstance(table, _data.Rows) else _data.Rows(
        len(table[0]) if table else 1, array.array("d", (v for row in table for v in row)))


def _standardizer(rows):
    """Scales each column by the mean and standard deviation of rows."""
    rows = _rows(rows)
    width = rows.columns
    return _scaling([_column_scale(rows.values[j::width]) for j in range(width)])


def _scaling(factors):
    """(value - mean) / spread for each column, the (mean, spread) of
    factors, as a function of a table that gives a new Rows; the function
    keeps them as its factors."""

    def scale_table(table):
        table = _rows(table)
        width = table.columns
        values = array.array("d", table.values)
        for j, (mean, spread) in enumerate(factors):
            column = values[j::width]
            # value - mean overflows only for columns near the largest
            # double; those take the difference of the scaled terms instead.
            values[j::width] = array.array("d", (
                (value - mean) / spread if math.isfinite(value - mean)
                else value / spread - mean / spread for value in column))
            for value in values[j::width]:
                if not math.isfinite(value):
                    raise UsageError(f"--standardize: input column {j + 1} of a held-out "
                                     "row lies too far out of the training rows' range to "
                                     "scale")
        return _data.Rows(width, values)

    scale_table.factors = factors
    return scale_table


def _finite_outputs(outputs, when):
    for value in outputs:
        if not math.isfinite(value):
            raise TrainingError(f"the outputs became {value} {when}: lower --rate")


# The middle 80% of each kind's range: what class targets are trained
# towards and what regression targets are scaled into, short of the limits
# where an output saturates. Unknown kinds output 0.0 and get sigmoid's.
_RANGES = {KINDS["sigmoid"]: (0.0, 1.0), KINDS["tanh"]: (-1.0, 1.0),
           KINDS["gaussian"]: (0.0, 1.0), KINDS["softsign"]: (-1.0, 1.0),
           KINDS["sine"]: (-1.0, 1.0), KINDS["step"]: (0.0, 1.0)}


def _target_range(kind):
    low, high = _RANGES.get(kind, (0.0, 1.0))
    margin = 0.1 * (high - low)
    return low + margin, high - margin


class _Targets:
    """The map from the file's targets to those trained towards, column by
    column: trained = value * gain + offset. Classes go to the output kind's
    class targets, values from their smallest to their largest training
    value into the middle of its range."""

    def __init__(self, gain, offset):
        self.gain = gain
        self.offset = offset

    @classmethod
    def fitted(cls, T, kind, low_high=None):
        low, high = _target_range(kind)
        gain, offset = [], []
        width = T.columns
        for j in range(width):
            if low_high is not None:
                smallest, largest = low_high
            else:
                column = T.values[j::width]
                smallest, largest = min(column), max(column)
            if largest > smallest and math.isfinite(largest - smallest):
                g = (high - low) / (largest - smallest)
                gain.append(g)
                offset.append(low - smallest * g)
            else:  # a constant column goes to the middle
                gain.append(1.0)
                offset.append((low + high) / 2.0 - smallest)
        return cls(gain, offset)

    def forward(self, T):
        width, values = T.columns, array.array("d", T.values)
        for j, (g, o) in enumerate(zip(self.gain, self.offset)):
            values[j::width] = array.array("d", (v * g + o for v in values[j::width]))
        return _data.Rows(width, values)

    def back(self, values, width):
        """Outputs (a flat sequence of rows) in the file's units, flat."""
        out = array.array("d", values)
        for j, (g, o) in enumerate(zip(self.gain, self.offset)):
            out[j::width] = array.array("d", ((v - o) / g for v in out[j::width]))
        return out


def _mean_squared(outputs, wanted):
    return mean_squared_error(outputs, wanted) if len(wanted) else math.nan


def _r2(outputs, wanted, width):
    """R² of each column, averaged, as scikit-learn's r2_score averages it:
    a constant column counts 1.0 when it is answered exactly, else 0.0."""
    scores = []
    for j in range(width):
        want = wanted[j::width]
        got = outputs[j::width]
        mean = sum(want) / len(want)
        total = sum((w - mean) ** 2 for w in want)
        residual = sum((w - g) ** 2 for w, g in zip(want, got))
        if total > 0.0:
            scores.append(1.0 - residual / total)
        else:
            scores.append(1.0 if residual == 0.0 else 0.0)
    return sum(scores) / width


class _Task:
    """What the targets are and how the command scores and answers them."""

    def __init__(self, answer, targets, threshold, classes):
        self.answer = answer          # "labels", "one-hot", "single" or "values"
        self.targets = targets        # a _Targets
        self.threshold = threshold    # for one output of two classes, in trained units
        self.classes = classes        # labels, or None

    @property
    def single(self):
        return self.threshold is not None

    def choose(self, outputs, width):
        return _answers.choices(_data.Rows(width, outputs), self.single, self.threshold)


def _report(label, net, X, T, task):
    """One line on how the network does on rows X with file targets T."""
    outputs = net._predict_flat(X.table())
    _finite_outputs(outputs, f"on the {label} rows after the last epoch")
    width = T.columns
    trained = task.targets.forward(T)
    # Values in the file's units; classes against the targets trained
    # towards, as the progress line and the plot show them.
    if task.answer == "values":
        mse = mean_squared_error(task.targets.back(outputs, width), T.values)
    else:
        mse = mean_squared_error(outputs, trained.values)
    if not math.isfinite(mse):
        raise TrainingError(f"the mean squared error on the {label} rows is {mse}: "
                            "the targets are too large for it")
    line = f"{label:<10} {len(X):>6} rows  mse {mse:.4e}"
    if task.answer == "values":
        line += f"  R² {_r2(outputs, trained.values, width):.4f}"
    else:
        chosen = task.choose(outputs, width)
        wanted = task.choose(trained.values, width)
        right, total = sum(a == b for a, b in zip(chosen, wanted)), len(wanted)
        line += f"  accuracy {100.0 * right / total:.1f}% ({right} of {total})"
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
    """(header, X, T, classes) of a data file: the targets in the last
    columns, or one-hot rows for the labels of --label-column (classes: the
    training file's, which a test file's labels must be among)."""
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
    return header, X, _answers.one_hot_rows(labels, classes, layers[-1]), classes


class _Figures:
    """What each epoch leaves for the progress line and the plot."""

    def __init__(self):
        self.history = []
        self.mse_held = []
        self.r2_train, self.r2_held = [], []
        self.accuracy_train, self.accuracy_held = [], []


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
    header, X, T, labels = _read(options.data, layers, targets, options)
    test_file = (_read(options.test, layers, targets, options, labels)
                 if options.test is not None else None)
    try:
        label_at = options.label_column
        if label_at == "last":
            label_at = layers[0] + 1
        X_predict = (_answers.read_inputs(options.predict, layers[0],
                                          layers[0] + (1 if labels is not None else targets),
                                          label_at)
                     if options.predict is not None else None)
    except _data.DataError as error:
        raise UsageError(str(error)) from None

    generator = random.Random(options.seed)
    train_rows, test_rows = _split(len(X), options.test_split, generator)
    rows = len(X)
    if test_rows:
        X_train, T_train = X.take(train_rows), T.take(train_rows)
        X_test, T_test = X.take(test_rows), T.take(test_rows)
    else:  # every row trains: no copy
        X_train, T_train, X_test, T_test = X, T, _data.Rows(X.columns), _data.Rows(T.columns)
    del X
    scale = None
    if options.standardize:
        scale = _standardizer(X_train)
        X_train, X_test = scale(X_train), scale(X_test)
        if test_file is not None:
            test_file = test_file[:1] + (scale(test_file[1]),) + test_file[2:]
        if X_predict is not None:
            X_predict = scale(X_predict)
    output_kind = kinds[-1]
    if labels is not None:
        answer = "labels"
    elif _data.one_hot(T):
        answer = "one-hot"
    elif _answers.binary(T):
        answer = "single"
    else:
        answer = "values"
    if answer == "values":
        mapping = _Targets.fitted(T_train, output_kind)
    elif answer == "one-hot":
        mapping = _Targets.fitted(T_train, output_kind, (min(T.values), max(T.values)))
    else:
        mapping = _Targets.fitted(T_train, output_kind, (0.0, 1.0))
    low, high = _target_range(output_kind)
    task = _Task(answer, mapping, (low + high) / 2.0 if T.columns == 1 and answer != "values"
                 else None, labels)
    del T
    T_train_trained = mapping.forward(T_train)
    T_test_trained = mapping.forward(T_test)
    kind_names = {number: name for name, number in KINDS.items()}
    described = {"one-hot": " (one class per row)", "single": " (one 0/1 class column)",
                 "values": "", "labels": ""}[answer]
    if labels is not None:
        described = f" ({len(labels)} classes in column {options.label_column})"
    _tell(f"{_data.display_name(options.data)}: {rows} rows of {layers[0]} inputs and "
          f"{'labels' if labels is not None else f'{targets} targets'}{described}; "
          f"{len(X_train)} to train on, {len(X_test)} held out"
          f"{'; the first row is a header' if header is not None else ''}")
    what = ", inputs standardized" if options.standardize else ""
    if answer == "values":
        what += f", targets scaled into [{low:g}, {high:g}]"
    else:
        what += f", classes trained towards {low:g} and {high:g}"
    _tell(f"network {'-'.join(map(str, layers))} "
          f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), rate {options.rate:g}, "
          f"momentum {options.momentum:g}, {options.epochs} epochs{what}")

    figures = _Figures()
    broken = []
    width = layers[-1]
    regression = answer == "values"
    plotting = options.plot is not None
    train_table, test_table = X_train.table(), X_test.table()
    train_spread = _spread(T_train_trained) if regression else None
    test_spread = _spread(T_test_trained) if regression and X_test else None
    line = _fit.Progress(sys.stderr, options.epochs) if not options.quiet else None

    def watch(record):
        run.done = record.epoch
        problem = _broken(record)
        if problem:
            broken.append(problem)
            return True  # no use training on NaN
        figures.history.append(record)
        note = None
        if X_test:
            outputs = net._predict_flat(test_table)
            held = _mean_squared(outputs, T_test_trained.values)
            figures.mse_held.append(held)
            note = f"held-out mse {held:.3e}"
            if plotting and regression and test_spread:
                figures.r2_held.append(1.0 - held * len(outputs) / test_spread)
            if plotting and not regression:
                figures.accuracy_held.append(_share(task, outputs, T_test_trained, width))
        if plotting and regression and train_spread:
            figures.r2_train.append(1.0 - record.mse * len(T_train_trained.values)
                                    / train_spread)
        if plotting and not regression:
            figures.accuracy_train.append(_share(task, net._predict_flat(train_table),
                                                 T_train_trained, width))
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
                net.fit(train_table, T_train_trained.table(), options.epochs,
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
            lines.append(_report("training", net, X_train, T_train, task))
            if X_test:
                lines.append(_report("held out", net, X_test, T_test, task))
            if test_file is not None:
                lines.append(_report("test file", net, test_file[1], test_file[2], task))
        answers = _Answers(_description(options, layers, kinds, header, targets, labels,
                                        task, scale))
        if X_predict is not None and not interrupted:
            answers.write(options.out, net._predict_flat(X_predict.table()), options.predict)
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


def _spread(T):
    """The sum over the columns of the squares about each column's mean."""
    width, total = T.columns, 0.0
    for j in range(width):
        column = T.values[j::width]
        mean = sum(column) / len(column)
        total += sum((v - mean) ** 2 for v in column)
    return total


def _share(task, outputs, trained, width):
    """The share of rows whose class is chosen right, against the trained
    targets."""
    chosen = task.choose(outputs, width)
    wanted = task.choose(trained.values, width)
    return sum(a == b for a, b in zip(chosen, wanted)) / len(wanted)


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
        "standardize": ({"mean": [m for m, _ in scale.factors],
                         "spread": [d for _, d in scale.factors]} if scale else None),
        "targets": {"gain": list(task.targets.gain), "offset": list(task.targets.offset)},
        "threshold": task.threshold,
        "trained_on": os.path.basename(_data.display_name(options.data)),
    }


class _Answers:
    """The answer to each row of outputs, by a model's description: a class
    label where the targets are classes, the outputs in the file's units
    otherwise."""

    def __init__(self, description):
        self.description = description
        targets = description["targets"]
        self.targets = _Targets(targets["gain"], targets["offset"])

    def header_and_rows(self, outputs):
        d = self.description
        answer, names, width = d["answer"], d["output_names"], d["layers"][-1]
        threshold = d["threshold"]
        chosen = (None if answer == "values" else
                  _answers.choices(_data.Rows(width, outputs), threshold is not None,
                                   threshold))
        if answer == "labels":
            return [names[0] if names else "label"], ([d["classes"][i]] for i in chosen)
        if answer == "one-hot":
            # The target columns' names where the file has a header, else
            # their numbers among the targets, from 1.
            names_of = names or [str(i) for i in range(1, width + 1)]
            return ["class"], ([names_of[i]] for i in chosen)
        if answer == "single":
            return [names[0] if names else "class"], ([c] for c in chosen)
        values = self.targets.back(outputs, width)
        return (names or [f"output{i}" for i in range(1, width + 1)],
                (values[i:i + width].tolist() for i in range(0, len(values), width)))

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
        scaled.get("mean", lambda v: _model.is_reals(v, inputs))
        scaled.get("spread", lambda v: _model.is_reals(v, inputs, positive=True))
    outputs_of = lambda v: _model.is_reals(v, outputs)  # noqa: E731
    mapped = _model.Fields(f.get("targets", lambda v: isinstance(v, dict)), name)
    mapped.get("gain", lambda v: outputs_of(v) and all(g != 0 for g in v))
    mapped.get("offset", outputs_of)
    one_output_classes = answer in ("single", "labels") and outputs == 1
    f.get("threshold", lambda v: type(v) in (int, float) and math.isfinite(v),
          optional=not one_output_classes)
    if one_output_classes and description["threshold"] is None:
        f.fail("it has no threshold for its one output of two classes")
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
    with net:
        if list(net.sizes) != description["layers"]:
            raise UsageError(f"{options.model} is damaged: its network is "
                             f"{'-'.join(map(str, net.sizes))}, its description says "
                             f"{'-'.join(map(str, description['layers']))}")
        inputs = net.sizes[0]
        try:
            X = _answers.read_inputs(options.inputs, inputs, description["columns"],
                                     description["label_column"])
        except _data.DataError as error:
            raise UsageError(str(error)) from None
        standardize = description["standardize"]
        if standardize is not None:
            X = _scaling(list(zip(standardize["mean"], standardize["spread"])))(X)
        _Answers(description).write(options.out, net._predict_flat(X.table()), options.inputs)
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
