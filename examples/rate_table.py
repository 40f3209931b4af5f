"""Measures the iris, sine and digits examples across hidden widths, rates
and momentum, and prints the tables of docs/training.md.

    python3 examples/rate_table.py [--runs 5] [iris] [sine] [digits]

Each network starts from weights of its own: the library seeds every new one
from a fine clock, so no two runs or settings share a start. Iris: 200
epochs on the same 120 standardised rows, tested on the same 30 held out.
Sine: 3000 epochs on 64 points, tested on 1001. Digits (needs scikit-learn
for the data): 100 epochs on 1438 standardised images, tested on 359. About
two minutes for iris and sine, one more for digits.
"""

import argparse
import statistics
import sys
import time

import digits
import iris
import sine

MOMENTA = (0.9, 0.0)
EXAMPLES = {
    # name: (module, widths, rates, epochs, how a cell reads the runs' results, caption)
    "iris": (iris, (4, 8, 32, 128, 256), (0.1, 0.05, 0.01, 0.001), 200,
             lambda results: " ".join(f"{round(100 * held)}" for _, held, _ in results),
             "held-out accuracy (%) of each run"),
    "sine": (sine, (4, 8, 32, 128), (0.05, 0.02, 0.005), 3000,
             lambda results: f"{statistics.median(rms for rms, _ in results):.3f}",
             "median rms error of sin x over the runs"),
    "digits": (digits, (8, 32, 128), (0.1, 0.05, 0.01, 0.001), 100,
               lambda results: " ".join(f"{round(100 * held)}" for _, held, _ in results),
               "held-out accuracy (%) of each run"),
}
# The runs of one iris setting in full, where wide networks show both figures.
DETAIL = {"iris": ((8, 128, 256), 0.01, 0.0), "digits": ((8, 32, 128), 0.01, 0.0)}


def measure(name, runs):
    module, widths, rates, epochs, _, _ = EXAMPLES[name]
    settings = [(rate, momentum) for momentum in MOMENTA for rate in rates]
    results = {}
    for _ in range(runs):
        for width in widths:
            for rate, momentum in settings:
                result = module.train(width, rate, momentum, epochs, 1)
                results.setdefault((width, rate, momentum), []).append(result)
    return results


def print_tables(name, runs, results):
    _, widths, rates, epochs, cell, caption = EXAMPLES[name]
    for momentum in MOMENTA:
        print(f"\n{name}, {epochs} epochs, momentum {momentum:g}: {caption} ({runs} runs)\n")
        print("| hidden | " + " | ".join(f"rate {rate:g}" for rate in rates) + " |")
        print("|---" * (len(rates) + 1) + "|")
        for width in widths:
            cells = [cell(results[(width, rate, momentum)]) for rate in rates]
            print(f"| {width} | " + " | ".join(cells) + " |")
    if name in DETAIL:
        detail_widths, rate, momentum = DETAIL[name]
        print(f"\n{name}, rate {rate:g}, momentum {momentum:g}: each run's held-out accuracy, and "
              "its last epoch's figures on the training rows\n")
        print("| hidden | run | accuracy | error figure | mse |")
        print("|---|---|---|---|---|")
        for width in detail_widths:
            for run, (_, held, last) in enumerate(results[(width, rate, momentum)], 1):
                print(f"| {width} | {run} | {100 * held:.0f}% | {last.error:.1e} | "
                      f"{last.mse:.3f} |")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("examples", nargs="*", metavar="EXAMPLE",
                        help=f"which to measure: {', '.join(EXAMPLES)} (default: all)")
    options = parser.parse_args(argv)
    for name in options.examples:
        if name not in EXAMPLES:
            parser.error(f"no example {name!r}; there are {', '.join(EXAMPLES)}")
    for name in options.examples or list(EXAMPLES):
        started = time.monotonic()
        print_tables(name, options.runs, measure(name, options.runs))
        print(f"\n({time.monotonic() - started:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
