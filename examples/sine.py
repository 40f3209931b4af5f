"""Fits sin x on [-pi, pi] with a 1-8-1 tanh network: a regression.

    python3 examples/sine.py [--hidden 8] [--rate 0.02] [--momentum 0.9]
                             [--epochs 3000] [--seed 1]

No kind is linear, so the targets are scaled into the open range of the
output neuron: tanh gives values in (-1, 1), and 0.8 sin x keeps clear of
the ends, where the derivative, and with it learning, fades. The input is
scaled too, x / pi into [-1, 1]. Trains on 64 points, then measures the
error, scaled back to sin x, on 1001 points of the interval; exits 1 when
the root mean squared error there is above 0.05 (of 1000 starting weights
tried, the worst gave 0.037).
"""

import argparse
import math
import sys

import zembra

SCALE = 0.8  # targets in [-0.8, 0.8], inside tanh's (-1, 1)


def points(count):
    return [-math.pi + 2.0 * math.pi * i / (count - 1) for i in range(count)]


def network(hidden):
    return zembra.Net([1, hidden, 1], zembra.TANH)


def train(hidden, rate, momentum, epochs, seed, log=None, net=None):
    """Returns (root mean squared error of sin x on a fine grid, largest
    error); trains net when given, else a new 1-hidden-1 network."""
    xs = points(64)
    X = [[x / math.pi] for x in xs]
    T = [[SCALE * math.sin(x)] for x in xs]
    with net or network(hidden) as net:
        net.rate, net.momentum = rate, momentum

        def report(record):
            if log and (record.epoch % 200 == 0 or record.epoch == 1):
                log(f"epoch {record.epoch:5}: error figure {record.error:.3e}, "
                    f"mse {record.mse:.3e}")

        net.fit(X, T, epochs, seed=seed, callback=report)
        grid = points(1001)
        answers = net.predict([[x / math.pi] for x in grid])
    errors = [answer[0] / SCALE - math.sin(x) for answer, x in zip(answers, grid)]
    rmse = math.sqrt(sum(e * e for e in errors) / len(errors))
    return rmse, max(abs(e) for e in errors)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--hidden", type=int, default=8)
    parser.add_argument("--rate", type=float, default=0.02)
    parser.add_argument("--momentum", type=float, default=0.9)
    parser.add_argument("--epochs", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args(argv)
    print(f"1-{options.hidden}-1 tanh, rate {options.rate}, momentum {options.momentum}")
    rmse, worst = train(options.hidden, options.rate, options.momentum, options.epochs,
                        options.seed, log=print)
    print(f"sin x on 1001 points of [-pi, pi]: rms error {rmse:.4f}, largest {worst:.4f}")
    return 0 if rmse <= 0.05 else 1


if __name__ == "__main__":
    sys.exit(main())
