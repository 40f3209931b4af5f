#!/usr/bin/env python3
"""Writes the differential fuzz target's seed corpus: a few networks and
call sequences in the byte format that zembra_diff_fuzz.cpp describes, so
that fuzzing starts from inputs long enough to make many calls. Run from
anywhere; it writes into the diff_corpus folder beside this file."""

import pathlib

# Indexes into the reader's table of awkward doubles.
ZERO, NEG_ZERO, ONE, NEG_ONE, HALF, TENTH = 0, 1, 2, 3, 4, 34
SUBNORMAL, INF, NEG_INF, NAN, HUGE = 26, 28, 29, 30, 22
SIGMOID, TANH, UNKNOWN = 2, 3, 0  # kind bytes: -1 + byte % 9


def layers(n):
    return n - 2


def narrow(width):
    return width - 1  # 1 + byte % 40, width up to 40


def wide(width):
    n = width - 1  # 1 + a 13-bit number % 320
    return [224 + (n >> 8), n & 0xFF]


def call(operation, first, last, values):
    """An operation byte, then the inputs, targets and shared array."""
    both = max(first, last)
    wanted = first + last + both
    return [operation] + [values[i % len(values)] for i in range(wanted)]


def net(sizes, kinds_per_layer=None, kinds_per_neuron=None, seed=1, rate=TENTH, momentum=HALF):
    out = [layers(len(sizes))]
    for s in sizes:
        out += s if isinstance(s, list) else [s]
    if kinds_per_neuron is not None:
        out.append(1)
        for row in kinds_per_neuron:
            out += row
    else:
        out.append(0)
        out += kinds_per_layer
    return out + [seed, rate, momentum]


seeds = {
    # A narrow network of three layers, a kind per neuron (unknown kinds
    # included), every operation in turn.
    "narrow_every_call": net(
        [narrow(5), narrow(9), narrow(3)],
        kinds_per_neuron=[[SIGMOID] * 5, [SIGMOID, TANH, 4, 5, 6, 7, UNKNOWN, 8, SIGMOID],
                          [SIGMOID, TANH, SIGMOID]])
    + sum((call(op, 5, 3, [HALF, NEG_ONE, TENTH, ONE, ZERO]) for op in range(8)), []) * 3,
    # Wide layers at the lane kernels' tile widths and padded rows: 64, 129
    # and 301 neurons, then 3; training steps.
    "wide_training": net([wide(64), wide(129), wide(301), narrow(3)],
                         kinds_per_layer=[SIGMOID] * 4)
    + sum((call(3, 64, 3, [HALF, NEG_ONE, TENTH, ZERO]) for _ in range(4)), []),
    # NaN, infinities, subnormals, -0.0 and huge values in the inputs and
    # targets of a small network.
    "awkward_values": net([narrow(4), narrow(6), narrow(2)], kinds_per_layer=[SIGMOID, TANH, SIGMOID])
    + sum((call(op, 4, 2, [NAN, INF, NEG_INF, SUBNORMAL, NEG_ZERO, HUGE, HALF]) for op in (3, 5, 6, 0)),
          []) * 2,
}

folder = pathlib.Path(__file__).resolve().parent / "diff_corpus"
folder.mkdir(exist_ok=True)
for name, data in seeds.items():
    (folder / name).write_bytes(bytes(data))
