"""python3 -m zembra fit DATA.csv ...: trains a network on a CSV file and
reports how it did on the rows it trained on and on rows held out; with
--save it keeps the network in a model file, which python3 -m zembra
predict MODEL INPUTS.csv --out PREDICTIONS.csv uses to answer new rows."""

import argparse
import math
import os
import random
import re
import stat
import sys
import warnings

from . import _answers, _data, _model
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
                     help="seed of the shuffles and of the split (default: a fresh one)")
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


def _plot(path, form, history, held_out, title, accuracies=None):
    import matplotlib.pyplot as plt

    epochs = [record.epoch for record in history]
    figure, axes = plt.subplots(figsize=(8, 4.8))
    axes.semilogy(epochs, [record.error for record in history],
                  label="library error figure (mean of squared deltas)")
    axes.semilogy(epochs, [record.mse for record in history],
                  label="mean squared error, training rows")
    if held_out:
        axes.semilogy(epochs, held_out, label="mean squared error, held-out rows")
    axes.set_xlabel("epoch")
    axes.set_ylabel("error figure and mean squared error (log scale)")
    axes.set_title(title, fontsize="medium")
    axes.grid(True, which="both", alpha=0.3)
    lines, labels = axes.get_legend_handles_labels()
    if accuracies:
        # Accuracy on a scale of its own beside the errors.
        right = axes.twinx()
        for (name, values), colour in zip(accuracies, ("tab:red", "tab:purple")):
            right.plot(epochs[:len(values)], [100.0 * v for v in values], linestyle="--",
                       color=colour, label=f"accuracy, {name} rows")
        right.set_ylabel("accuracy (%)")
        right.set_ylim(0, 100)
        more, names = right.get_legend_handles_labels()
        lines, labels = lines + more, labels + names
    axes.legend(lines, labels, fontsize="small")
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


def _standardizer(rows):
    """Scales each column by the mean and standard deviation of rows."""
    return _scaling([_column_scale(column) for column in zip(*rows)])


def _scaling(factors):
    """(value - mean) / spread for each column, the (mean, spread) of
    factors; the function keeps them as its factors."""

    def scale_table(table):
        # value - mean overflows only for columns near the largest double;
        # those take the difference of the scaled terms instead.
        out = [[(value - mean) / spread if math.isfinite(value - mean)
                else value / spread - mean / spread
                for value, (mean, spread) in zip(row, factors)] for row in table]
        for row in out:
            for column, value in enumerate(row, 1):
                if not math.isfinite(value):
                    raise UsageError(f"--standardize: input column {column} of a held-out "
                                     "row lies too far out of the training rows' range to scale")
        return out

    scale_table.factors = factors
    return scale_table


def _finite_outputs(outputs, when):
    for row in outputs:
        for value in row:
            if not math.isfinite(value):
                raise TrainingError(f"the outputs became {value} {when}: lower --rate")


def _report(label, net, X, T, classes):
    outputs = net.predict(X)
    _finite_outputs(outputs, f"on the {label} rows after the last epoch")
    flat_out = [value for row in outputs for value in row]
    flat_want = [value for row in T for value in row]
    mse = mean_squared_error(flat_out, flat_want)
    if not math.isfinite(mse):
        raise TrainingError(f"the mean squared error on the {label} rows is {mse}: "
                            "the targets are too large for it")
    line = f"{label:<10} {len(X):>6} rows  mse {mse:.4e}"
    if classes:
        right, total = _answers.accuracy(outputs, T, classes == "single")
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
    try:
        if options.label_column is None:
            header, X, T = _data.read(path, layers[0], targets)
            return header, X, T, None
        header, X, labels = _answers.read_labeled(path, layers[0], options.label_column)
    except _data.DataError as error:
        raise UsageError(str(error)) from None
    if classes is None:
        classes = _answers.class_order(labels)
        wanted = 1 if len(classes) == 2 and layers[-1] == 1 else len(classes)
        if layers[-1] != wanted:
            raise UsageError(f"{path}: the labels name {len(classes)} classes, so the output "
                             f"layer needs {len(classes)} neurons (or 1 for two classes), "
                             f"not {layers[-1]}")
    else:
        unknown = sorted(set(labels) - set(classes))
        if unknown:
            raise UsageError(f"{path}: label {unknown[0]!r} is not among the training "
                             "file's classes")
    return header, X, _answers.one_hot_rows(labels, classes, layers[-1]), classes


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
    X_train, T_train = [X[i] for i in train_rows], [T[i] for i in train_rows]
    X_test, T_test = [X[i] for i in test_rows], [T[i] for i in test_rows]
    scale = None
    if options.standardize:
        scale = _standardizer(X_train)
        X_train, X_test = scale(X_train), scale(X_test)
        if test_file is not None:
            test_file = test_file[:1] + (scale(test_file[1]),) + test_file[2:]
        if X_predict is not None:
            X_predict = scale(X_predict)
    # None, "one-hot" (a class per row, highest output chosen) or "single"
    # (one 0/1 column, chosen at 0.5).
    classes = ("one-hot" if _data.one_hot(T) else
               "single" if _answers.binary(T) or (labels and layers[-1] == 1) else None)
    kind_names = {number: name for name, number in KINDS.items()}
    described = {"one-hot": " (one class per row)", "single": " (one 0/1 class column)",
                 None: ""}[classes]
    if labels is not None:
        described = f" ({len(labels)} classes in column {options.label_column})"
    _tell(f"{options.data}: {len(X)} rows of {layers[0]} inputs and "
          f"{'labels' if labels is not None else f'{targets} targets'}{described}; "
          f"{len(X_train)} to train on, {len(X_test)} held out")
    _tell(f"network {'-'.join(map(str, layers))} "
          f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), rate {options.rate:g}, "
          f"momentum {options.momentum:g}, {options.epochs} epochs"
          f"{', inputs standardized' if options.standardize else ''}")

    held_out = []
    broken = []
    accuracies = [("training", []), ("held-out", [])] if classes else []

    def watch(record):
        run.done = record.epoch
        problem = _broken(record)
        if problem:
            broken.append(problem)
            return True  # no use training on NaN
        if options.plot is not None:
            if X_test:
                outputs = net.predict(X_test)
                held_out.append(mean_squared_error([v for row in outputs for v in row],
                                                   [v for row in T_test for v in row]))
            if classes:
                for (_, values), (rows, wanted) in zip(accuracies, ((X_train, T_train),
                                                                    (X_test, T_test))):
                    if rows:
                        right, total = _answers.accuracy(net.predict(rows), wanted,
                                                         classes == "single")
                        values.append(right / total)
        return False

    with Net(layers, kinds, library) as net:
        net.rate = options.rate
        net.momentum = options.momentum
        run.done = 0
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", StuckWarning)
            history = net.fit(X_train, T_train, options.epochs, shuffle=not options.no_shuffle,
                              seed=generator.getrandbits(64), callback=watch,
                              progress=not options.quiet)
        run.done = None  # training is over; an interrupt now names no epoch
        if broken:
            raise TrainingError(broken[0])
        last = history[-1]
        lines = [f"last epoch: error figure {last.error:.4e}, mse {last.mse:.4e} "
                 "(outputs as they were during the epoch)",
                 _report("training", net, X_train, T_train, classes)]
        if X_test:
            lines.append(_report("held out", net, X_test, T_test, classes))
        if test_file is not None:
            lines.append(_report("test file", net, test_file[1], test_file[2], classes))
        answers = _Answers(_description(options, layers, kinds, header, targets, labels,
                                        classes, scale))
        if X_predict is not None:
            answers.write(options.out, net.predict(X_predict), options.predict)
            lines.append(f"predictions for {len(X_predict)} rows of {options.predict} "
                         f"written to {options.out}")
        if options.save is not None:
            _model.write(options.save, answers.description, net.to_bytes())
            lines.append(f"network and what predict needs saved to {options.save}")
    for warning in caught:
        if issubclass(warning.category, StuckWarning):
            _say(f"zembra: warning: {warning.message}")
    for line in lines:
        _tell(line)
    if options.plot is not None:
        title = (f"{os.path.basename(options.data)}: {'-'.join(map(str, layers))} "
                 f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), "
                 f"rate {options.rate:g}, momentum {options.momentum:g}")
        _plot(options.plot, plot_format, history, held_out, title,
              [(name, values) for name, values in accuracies if values])
        _tell(f"learning curve written to {options.plot}")
    if options.save is None:
        _tell("the network is not kept after this run: keep it with --save MODEL, or score "
              "other files with --test and answer new rows with --predict in the same run")
    return 0


def _description(options, layers, kinds, header, targets, labels, classes, scale):
    """What predict needs besides the network, as the model file keeps it."""
    if labels is not None:
        answer = "labels"
    else:
        answer = {"one-hot": "one-hot", "single": "single", None: "values"}[classes]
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
        "answer": answer,
        "classes": list(labels) if labels is not None else None,
        "columns": width,
        "label_column": label_at,
        "input_names": input_names,
        "output_names": output_names,
        "standardize": ({"mean": [m for m, _ in scale.factors],
                         "spread": [d for _, d in scale.factors]} if scale else None),
        "threshold": 0.5 if classes == "single" else None,
        "trained_on": os.path.basename(options.data),
    }


class _Answers:
    """The answer to each row of outputs, by a model's description: a class
    label where the targets are classes, the outputs otherwise."""

    def __init__(self, description):
        self.description = description

    def header_and_rows(self, outputs):
        d = self.description
        answer, names = d["answer"], d["output_names"]
        if answer == "labels":
            chosen = _answers.choices(outputs, len(d["classes"]) == 2 and d["layers"][-1] == 1)
            return [names[0] if names else "label"], [[d["classes"][i]] for i in chosen]
        if answer == "one-hot":
            # The target columns' names where the file has a header, else
            # their numbers among the targets, from 1.
            count = d["layers"][-1]
            names_of = names or [str(i) for i in range(1, count + 1)]
            return ["class"], [[names_of[i]] for i in _answers.choices(outputs, False)]
        if answer == "single":
            return [names[0] if names else "class"], [[c] for c in
                                                      _answers.choices(outputs, True)]
        count = d["layers"][-1]
        return names or [f"output{i}" for i in range(1, count + 1)], outputs

    def write(self, path, outputs, source):
        _finite_outputs(outputs, f"for {source}")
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
    f.get("threshold", lambda v: type(v) in (int, float) and math.isfinite(v),
          optional=answer != "single")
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
        _Answers(description).write(options.out, net.predict(X), options.inputs)
    _tell(f"answers for {len(X)} rows of {options.inputs} written to {options.out}")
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
