#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus: a few readable call sequences in the
byte format that zembra_fuzz.cpp describes. Run from anywhere; it writes into
the corpus folder beside this file."""

import pathlib

NAN, INF, NEG_INF, HALF, ONE, NEG_ONE, ZERO = 30, 28, 29, 4, 2, 3, 0
SUBNORMAL, HUGE = 26, 22


def layer_count(n):
    return n + 2


def size(n):
    return n + 2


def kind(k):
    return k + 2


def real_raw(value_bits):
    return [0xFF] + list(value_bits.to_bytes(8, "big"))


def train(mode, reals):
    return [7, mode] + reals


def net_new(creator, sizes, kinds, flags=0, fault=None, seed=1, kernels=2):
    out = [creator, layer_count(len(sizes)), flags]
    if fault is not None:
        out.append(fault - 1)
    out += [seed, kernels]
    out += [size(s) for s in sizes]
    if creator % 2 == 0:
        out += [kind(k) for k in kinds]
    else:
        for row in kinds:
            if row is None:
                out.append(0)
            else:
                out.append(1)
                out += [kind(k) for k in row]
    return out


seeds = {
    # 2-3-1 sigmoid/tanh through the seam: rate, momentum, a few steps, a run.
    "train_3_layers": net_new(0, [2, 3, 1], [1, 2, 1])
    + [0, HALF, 1, HALF]
    + train(7, [ONE, ZERO, ONE, ZERO, ZERO]) * 4
    + [3, 3, ONE, ONE, 5],
    # Per-neuron kinds with unknown ones (0, -2, 9) in a hidden layer.
    "ex_unknown_kinds": net_new(1, [2, 3, 2], [[1, 1], [0, -2, 9], [5, 6]])
    + [0, ONE]
    + train(7, [ONE, NEG_ONE, HALF, HALF, ZERO, ZERO]) * 2,
    # Five layers through the export, awkward values and aliased arrays.
    "export_awkward": net_new(2, [3, 4, 5, 4, 2], [3, 4, 2, 3, 1])
    + [0, INF, 1, NAN]
    + train(7 | (2 << 3), [NAN, INF, NEG_INF, SUBNORMAL, HUGE, ONE, ONE, ONE])
    + train(7 | (4 << 3), [HUGE, HUGE, HUGE, NAN, NAN, ONE, ONE, ONE])
    + [4, 3]
    + real_raw(0x0000000000000001)
    + [NAN, INF],
    # A null entry in the per-neuron kinds: creation must refuse it.
    "ex_null_entry": net_new(3, [2, 2], [[1, 1], None]) + [6, ONE, ONE, ONE, ONE],
    # A refused shape: one layer, then a size of zero.
    "bad_count": [0, layer_count(1), 0, 1, 0, size(4), kind(1), 6, ONE, ONE],
    "zero_size": net_new(0, [2, 0, 1], [1, 1, 1]) + [7, 7],
    # The third allocation fails: the first layer's neurons.
    "fault_third": net_new(1, [2, 2, 2], [[1, 1], [2, 2], [3, 3]], flags=4, fault=3),
    # A step without targets, then one where outputs are the targets, on the
    # reference loops.
    "null_targets": net_new(0, [1, 1], [1, 1], kernels=0)
    + [0, HALF]
    + train(3, [ONE, ZERO, ZERO])
    + train(7 | (2 << 3), [ONE, ONE, ONE])
    + [5],
    # The tiny set on a narrow network of four layers, mixed kinds, a step
    # with outputs as the targets and one without targets.
    "tiny_layers": net_new(1, [3, 8, 2, 1], [[1, 1, 1], [1, 2, 3, 4, 5, 6, 0, 1], [1, 2], [1]],
                           kernels=3)
    + [0, HALF, 1, HALF]
    + train(7, [ONE, NEG_ONE, HALF, ONE, ZERO, ZERO, ZERO]) * 3
    + train(7 | (2 << 3), [HALF, ONE, ONE, ONE, ONE, HALF, ZERO])
    + train(3, [ONE, ONE, ONE, ZERO, ZERO, ZERO, ZERO]),
    # Widths where the lane kernels change their ways: 64 (the widest tiles),
    # 128 (padded rows), 513 (more than one stack chunk), on the two-lane set.
    "wide_layers": [0, layer_count(3), 0, 1, 1, 245 + 1, 245 + 3, 245 + 6, kind(1), kind(2), kind(1)]
    + [0, HALF, 1, HALF]
    + train(7, [ONE] * 64 + [HALF] * 513 + [ZERO] * 513) * 2,
}

folder = pathlib.Path(__file__).resolve().parent / "corpus"
folder.mkdir(exist_ok=True)
for name, data in seeds.items():
    (folder / name).write_bytes(bytes(data))
