"""python3 -m zembra fit DATA.csv ...: trains a network on a CSV file and
reports how it did on the rows it trained on and on rows held out."""

import argparse
import random
import sys

from . import _data
from ._fit import mean_squared_error
from ._net import KINDS, Net

USAGE_ERROR = 2


class UsageError(Exception):
    pass


def _sizes(text):
    try:
        sizes = [int(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of whole numbers "
                                         "such as 4,8,3") from None
    if len(sizes) < 2 or min(sizes) < 1:
        raise argparse.ArgumentTypeError(f"{text!r}: 2 or more layers of 1 or more neurons")
    return sizes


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


def _fraction(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not 0.0 <= value < 1.0:
        raise argparse.ArgumentTypeError(f"{text} is not in [0, 1)")
    return value


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not 1 or more")
    return value


def _real(text):
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def parser():
    top = argparse.ArgumentParser(prog="python3 -m zembra",
                                  description="Try a Zembra network on your own data.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    fit = commands.add_parser(
        "fit", help="train a network on a CSV file",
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
    fit.add_argument("--seed", type=int, default=None,
                     help="seed of the shuffles and of the split (default: a fresh one)")
    fit.add_argument("--standardize", action="store_true",
                     help="scale each input column to mean 0 and standard deviation 1, "
                          "as measured on the training rows")
    fit.add_argument("--no-shuffle", action="store_true",
                     help="train on the rows in file order every epoch")
    fit.add_argument("--plot", metavar="CURVE.png",
                     help="write the learning curve as a PNG (needs matplotlib)")
    fit.add_argument("--quiet", action="store_true", help="no progress line")
    return top


def _check_plotting():
    try:
        import matplotlib
    except ImportError:
        raise UsageError("--plot needs matplotlib, which is not installed "
                         "(Debian: apt install python3-matplotlib; elsewhere: "
                         "pip install matplotlib)") from None
    matplotlib.use("Agg")


def _plot(path, history, held_out, title):
    import matplotlib.pyplot as plt

    epochs = [record.epoch for record in history]
    figure, axes = plt.subplots(figsize=(7, 4.5))
    axes.semilogy(epochs, [record.error for record in history],
                  label="library error figure (mean of squared deltas)")
    axes.semilogy(epochs, [record.mse for record in history],
                  label="mean squared error, training rows")
    if held_out:
        axes.semilogy(epochs, held_out, label="mean squared error, held-out rows")
    axes.set_xlabel("epoch")
    axes.set_title(title)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    try:
        figure.savefig(path, format="png")
    except OSError as error:
        raise UsageError(f"cannot write {path}: {error.strerror or error}") from None
    finally:
        plt.close(figure)


def _split(count, fraction, generator):
    held = round(count * fraction)
    if held >= count:
        raise UsageError(f"--test-split {fraction} holds out all {count} rows")
    order = list(range(count))
    generator.shuffle(order)
    return sorted(order[held:]), sorted(order[:held])


def _standardizer(rows):
    """Scales each column by the mean and standard deviation of rows; a
    column that never changes is only centred."""
    count = len(rows)
    means = [sum(column) / count for column in zip(*rows)]
    spreads = []
    for column, mean in zip(zip(*rows), means):
        spread = (sum((value - mean) ** 2 for value in column) / count) ** 0.5
        spreads.append(spread if spread > 0.0 else 1.0)
    return lambda table: [[(value - mean) / spread
                           for value, mean, spread in zip(row, means, spreads)] for row in table]


def _report(label, net, X, T, classes):
    outputs = net.predict(X)
    flat_out = [value for row in outputs for value in row]
    flat_want = [value for row in T for value in row]
    line = f"{label:<10} {len(X):>6} rows  mse {mean_squared_error(flat_out, flat_want):.4e}"
    if classes:
        right, total = _data.accuracy(outputs, T)
        line += f"  accuracy {100.0 * right / total:.1f}% ({right} of {total})"
    print(line)


def fit(options):
    layers = options.layers
    kinds = options.kinds or [KINDS["sigmoid"]]
    if len(kinds) == 1:
        kinds = kinds * len(layers)
    if len(kinds) != len(layers):
        raise UsageError(f"--kinds names {len(kinds)} kinds for {len(layers)} layers")
    targets = options.targets if options.targets is not None else layers[-1]
    if targets != layers[-1]:
        raise UsageError(f"--targets {targets}, but the output layer has {layers[-1]} neurons")
    if options.plot:
        _check_plotting()
    try:
        header, X, T = _data.read(options.data, layers[0], targets)
    except _data.DataError as error:
        raise UsageError(str(error)) from None

    generator = random.Random(options.seed)
    train_rows, test_rows = _split(len(X), options.test_split, generator)
    X_train, T_train = [X[i] for i in train_rows], [T[i] for i in train_rows]
    X_test, T_test = [X[i] for i in test_rows], [T[i] for i in test_rows]
    if options.standardize:
        scale = _standardizer(X_train)
        X_train, X_test = scale(X_train), scale(X_test)
    classes = _data.one_hot(T)
    kind_names = {number: name for name, number in KINDS.items()}
    print(f"{options.data}: {len(X)} rows of {layers[0]} inputs and {targets} targets"
          f"{' (one class per row)' if classes else ''}; {len(X_train)} to train on, "
          f"{len(X_test)} held out")
    print(f"network {'-'.join(map(str, layers))} "
          f"({', '.join(kind_names.get(k, str(k)) for k in kinds)}), rate {options.rate:g}, "
          f"momentum {options.momentum:g}, {options.epochs} epochs"
          f"{', inputs standardized' if options.standardize else ''}")

    held_out = []

    def watch(record):
        if X_test:
            outputs = net.predict(X_test)
            held_out.append(mean_squared_error([v for row in outputs for v in row],
                                               [v for row in T_test for v in row]))

    with Net(layers, kinds) as net:
        net.rate = options.rate
        net.momentum = options.momentum
        history = net.fit(X_train, T_train, options.epochs, shuffle=not options.no_shuffle,
                          seed=generator.getrandbits(64),
                          callback=watch if options.plot else None,
                          progress=not options.quiet)
        last = history[-1]
        print(f"last epoch: error figure {last.error:.4e}, mse {last.mse:.4e} "
              "(outputs as they were during the epoch)")
        _report("training", net, X_train, T_train, classes)
        if X_test:
            _report("held out", net, X_test, T_test, classes)
    if options.plot:
        title = (f"{'-'.join(map(str, layers))}, rate {options.rate:g}, "
                 f"momentum {options.momentum:g}")
        _plot(options.plot, history, held_out, title)
        print(f"learning curve written to {options.plot}")
    return 0


def main(argv=None):
    options = parser().parse_args(argv)
    try:
        return fit(options)
    except UsageError as error:
        print(f"zembra: {error}", file=sys.stderr)
        return USAGE_ERROR
    except (OSError, MemoryError) as error:
        print(f"zembra: {error}", file=sys.stderr)
        return 1
