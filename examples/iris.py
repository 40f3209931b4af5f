"""Classifies the iris flowers (examples/data/iris.csv) with a 4-8-3 network.

    python3 examples/iris.py [--hidden 8] [--rate 0.05] [--momentum 0.9]
                             [--epochs 200] [--seed 1]

The four measurements are standardised (mean 0, standard deviation 1, from
the training rows) before they reach the network; the three targets mark
the species, one-hot. A fifth of the rows, drawn with --seed, is held out and
only tested on. Prints both figures per epoch every 50 epochs and the
accuracy on both parts; exits 1 when the held-out accuracy is below 80%
(chance is 33%; of 4000 starting weights tried, the worst gave 87%).
"""

import argparse
import csv
import os
import random
import statistics
import sys

import zembra

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "iris.csv")
SPECIES = ("setosa", "versicolor", "virginica")


def load(path=DATA):
    with open(path, newline="") as file:
        rows = list(csv.reader(file))[1:]
    X = [[float(v) for v in row[:4]] for row in rows]
    T = [[float(v) for v in row[4:]] for row in rows]
    return X, T


def split(X, T, seed, held_out=0.2):
    order = list(range(len(X)))
    random.Random(seed).shuffle(order)
    cut = round(len(X) * held_out)
    test, train = order[:cut], order[cut:]
    train_rows = [X[i] for i in train], [T[i] for i in train]
    test_rows = [X[i] for i in test], [T[i] for i in test]
    return train_rows, test_rows


def standardiser(X):
    """Scales each column by the mean and spread of these rows."""
    columns = list(zip(*X))
    means = [statistics.fmean(c) for c in columns]
    spreads = [statistics.pstdev(c) for c in columns]
    return lambda rows: [[(v - m) / s for v, m, s in zip(row, means, spreads)] for row in rows]


def accuracy(net, X, T):
    right = 0
    for out, want in zip(net.predict(X), T):
        right += max(range(3), key=out.__getitem__) == want.index(1.0)
    return right / len(X)


def prepare(seed):
    """The training and held-out rows, inputs standardised by the former."""
    (X_train, T_train), (X_test, T_test) = split(*load(), seed)
    scale = standardiser(X_train)
    return (scale(X_train), T_train), (scale(X_test), T_test)


def network(hidden):
    return zembra.Net([4, hidden, 3], [zembra.TANH, zembra.TANH, zembra.SIGMOID])


def train(hidden, rate, momentum, epochs, seed, log=None, net=None):
    """Returns (training accuracy, held-out accuracy, last Epoch); trains
    net when given, else a new 4-hidden-3 network."""
    (X_train, T_train), (X_test, T_test) = prepare(seed)
    with net or network(hidden) as net:
        net.rate, net.momentum = rate, momentum

        def report(record):
            if log and (record.epoch % 50 == 0 or record.epoch == 1):
                log(f"epoch {record.epoch:4}: error figure {record.error:.3e}, "
                    f"mse {record.mse:.3e}")

        history = net.fit(X_train, T_train, epochs, seed=seed, callback=report)
        return accuracy(net, X_train, T_train), accuracy(net, X_test, T_test), history[-1]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--hidden", type=int, default=8)
    parser.add_argument("--rate", type=float, default=0.05)
    parser.add_argument("--momentum", type=float, default=0.9)
    parser.add_argument("--epochs", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args(argv)
    print(f"4-{options.hidden}-3, rate {options.rate}, momentum {options.momentum}")
    trained, held, last = train(options.hidden, options.rate, options.momentum,
                                options.epochs, options.seed, log=print)
    print(f"accuracy: {trained:.1%} on the 120 training rows, {held:.1%} on the 30 held out")
    return 0 if held >= 0.8 else 1


if __name__ == "__main__":
    sys.exit(main())
