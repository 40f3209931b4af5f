"""Measures the iris and sine examples across hidden widths, rates and
momentum, and prints the tables of docs/training.md.

    python3 examples/rate_table.py [--runs 5] [iris] [sine]

For each width and run, the networks of every rate and momentum are made in
the same second of the clock, from which the library seeds its generator,
so within a run they all start from the same weights; each run waits for a
new second, so runs start from different ones. Iris: 200 epochs on the same
120 standardised rows, tested on the same 30 held out. Sine: 3000 epochs on
64 points, tested on 1001. About two minutes for both.
"""

import argparse
import statistics
import sys
import time

import iris
import sine

MOMENTA = (0.9, 0.0)
EXAMPLES = {
    # name: (module, widths, rates, epochs, what each run gives, how a cell reads)
    "iris": (iris, (4, 8, 32, 128, 256), (0.1, 0.05, 0.01, 0.001), 200,
             lambda result: result[1],
             lambda values: " ".join(f"{round(100 * v)}" for v in values),
             "held-out accuracy (%) of each run"),
    "sine": (sine, (4, 8, 32, 128), (0.05, 0.02, 0.005), 3000,
             lambda result: result[0],
             lambda values: f"{statistics.median(values):.3f}",
             "median rms error of sin x over the runs"),
}


def next_second():
    now = int(time.time())
    while int(time.time()) == now:
        time.sleep(0.01)


def fresh_networks(module, width, count):
    """count networks made within one second of the clock, so from one start."""
    while True:
        next_second()
        second = int(time.time())
        nets = [module.network(width) for _ in range(count)]
        if int(time.time()) == second:
            return nets
        for net in nets:  # the clock ticked in between
            net.close()


def measure(name, runs):
    module, widths, rates, epochs, figure, _, _ = EXAMPLES[name]
    settings = [(rate, momentum) for momentum in MOMENTA for rate in rates]
    results = {}
    for _ in range(runs):
        for width in widths:
            nets = fresh_networks(module, width, len(settings))
            for net, (rate, momentum) in zip(nets, settings):
                result = module.train(width, rate, momentum, epochs, 1, net=net)
                results.setdefault((width, rate, momentum), []).append(figure(result))
    return results


def print_tables(name, runs, results):
    _, widths, rates, epochs, _, cell, caption = EXAMPLES[name]
    for momentum in MOMENTA:
        print(f"\n{name}, {epochs} epochs, momentum {momentum:g}: {caption} ({runs} runs)\n")
        print("| hidden | " + " | ".join(f"rate {rate:g}" for rate in rates) + " |")
        print("|---" * (len(rates) + 1) + "|")
        for width in widths:
            cells = [cell(results[(width, rate, momentum)]) for rate in rates]
            print(f"| {width} | " + " | ".join(cells) + " |")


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
