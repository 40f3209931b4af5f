#!/usr/bin/env python3
"""Writes the seed corpus of zembra_load_fuzz.cpp: the saved files of
tests/saved under each mode the target reads (as they are, sealed, and with
an allocation failing), and a few headers cut short. Run from anywhere; it
writes into the load_corpus folder beside this file."""

import pathlib

here = pathlib.Path(__file__).resolve().parent
saved = here.parent / "saved"
out = here / "load_corpus"
out.mkdir(exist_ok=True)

SEAL, FAIL = 1, 2
seeds = {}
for path in sorted(saved.glob("*.bin")):
    data = path.read_bytes()
    name = path.stem
    seeds[f"{name}_as_is"] = bytes([0]) + data
    seeds[f"{name}_sealed"] = bytes([SEAL]) + data
    seeds[f"{name}_fail_third"] = bytes([FAIL, 2]) + data
    seeds[f"{name}_header_only"] = bytes([SEAL]) + data[:56]
    # One neuron fewer in the last layer, the bytes after it as they were.
    fewer = bytearray(data)
    fewer[48 + 8] -= 1
    seeds[f"{name}_a_neuron_fewer"] = bytes([SEAL]) + bytes(fewer)

for name, data in seeds.items():
    (out / name).write_bytes(data)
