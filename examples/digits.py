"""Classifies scikit-learn's bundled handwritten digits (8 x 8 pixels, 1797
images, 10 classes) with a 64-32-10 network. Needs scikit-learn for the data
only (Debian: python3-sklearn).

    python3 examples/digits.py [--hidden 32] [--rate 0.01] [--momentum 0]
                               [--epochs 100] [--seed 1]

The pixels are standardised (mean 0, standard deviation 1, from the training
rows; a pixel that never changes is only centred); the targets are one-hot.
A fifth of the rows, drawn with --seed, is held out. Prints the accuracy on
both parts and exits 1 when the held-out accuracy is below 80%.
"""

import argparse
import random
import statistics
import sys

import zembra


def load():
    from sklearn.datasets import load_digits

    digits = load_digits()
    X = digits.data.tolist()
    T = [[1.0 if i == label else 0.0 for i in range(10)] for label in digits.target]
    return X, T


def prepare(seed, held_out=0.2):
    """The training and held-out rows, pixels standardised by the former."""
    X, T = load()
    order = list(range(len(X)))
    random.Random(seed).shuffle(order)
    cut = round(len(X) * held_out)
    test, train = order[:cut], order[cut:]
    columns = list(zip(*[X[i] for i in train]))
    means = [statistics.fmean(c) for c in columns]
    spreads = [statistics.pstdev(c) or 1.0 for c in columns]

    def scale(rows):
        return [[(v - m) / s for v, m, s in zip(row, means, spreads)] for row in rows]

    return ((scale([X[i] for i in train]), [T[i] for i in train]),
            (scale([X[i] for i in test]), [T[i] for i in test]))


_prepared = {}


def accuracy(net, X, T):
    right = 0
    for out, want in zip(net.predict(X), T):
        right += max(range(10), key=out.__getitem__) == want.index(1.0)
    return right / len(X)


def network(hidden):
    return zembra.Net([64, hidden, 10], [zembra.TANH, zembra.TANH, zembra.SIGMOID])


def train(hidden, rate, momentum, epochs, seed, log=None, net=None):
    """Returns (training accuracy, held-out accuracy, last Epoch); trains
    net when given, else a new 64-hidden-10 network."""
    if seed not in _prepared:
        _prepared[seed] = prepare(seed)
    (X_train, T_train), (X_test, T_test) = _prepared[seed]
    with net or network(hidden) as net:
        net.rate, net.momentum = rate, momentum
        history = net.fit(X_train, T_train, epochs, seed=seed)
        return accuracy(net, X_train, T_train), accuracy(net, X_test, T_test), history[-1]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--hidden", type=int, default=32)
    parser.add_argument("--rate", type=float, default=0.01)
    parser.add_argument("--momentum", type=float, default=0.0)
    parser.add_argument("--epochs", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args(argv)
    print(f"64-{options.hidden}-10, rate {options.rate}, momentum {options.momentum}")
    trained, held, _ = train(options.hidden, options.rate, options.momentum,
                             options.epochs, options.seed)
    print(f"accuracy: {trained:.1%} on the training rows, {held:.1%} on those held out")
    return 0 if held >= 0.8 else 1


if __name__ == "__main__":
    sys.exit(main())
