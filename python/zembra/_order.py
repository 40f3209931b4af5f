"""The order of the rows in each shuffled epoch of fit.

SplitMix64, a generator of 64-bit state, drives a Fisher-Yates shuffle from
the last position down; each position's draw is Lemire's bounded draw (the
high half of draw * bound, drawn again in the rare case that the low half
falls below 2**64 mod bound), so every order is equally likely. The compiled
row loops do the same arithmetic in C: one seed gives one order either way.
The module random is never touched."""

import hashlib
import os
import struct

MASK = (1 << 64) - 1
_GOLDEN = 0x9E3779B97F4A7C15
_MIX1 = 0xBF58476D1CE4E5B9
_MIX2 = 0x94D049BB133111EB


def state_of(seed):
    """The generator's first state for a seed of fit: an integer modulo
    2**64 (a whole float as its integer), another float by its bits, text by
    the SHA-512 of its UTF-8 (bytes by their own), and None by 8 fresh bytes
    from the operating system."""
    if seed is None:
        return int.from_bytes(os.urandom(8), "little")
    if isinstance(seed, float):
        if seed.is_integer():
            seed = int(seed)
        else:
            return struct.unpack("<Q", struct.pack("<d", seed))[0]
    if isinstance(seed, int):
        return seed & MASK
    if isinstance(seed, str):
        seed = seed.encode("utf-8", "surrogatepass")
    return int.from_bytes(hashlib.sha512(bytes(seed)).digest()[:8], "little")


def splitmix64(state):
    """The next state and the draw it gives."""
    state = (state + _GOLDEN) & MASK
    z = ((state ^ (state >> 30)) * _MIX1) & MASK
    z = ((z ^ (z >> 27)) * _MIX2) & MASK
    return state, z ^ (z >> 31)


def _settle(state, bound, product):
    """The end of a bounded draw whose low half fell below bound: drawn again
    while it is below 2**64 mod bound. Returns the state and the product."""
    threshold = ((1 << 64) - bound) % bound
    while product & MASK < threshold:
        state, value = splitmix64(state)
        product = value * bound
    return state, product


def draw(state, bound):
    """The next state and a draw from [0, bound), as the shuffle makes them."""
    state, value = splitmix64(state)
    product = value * bound
    if product & MASK < bound:
        state, product = _settle(state, bound, product)
    return state, product >> 64


def shuffle(order, state):
    """Shuffles the list order in place; returns the generator's next state.
    The generator is written out here: the loop runs once a row."""
    mask, golden, mix1, mix2 = MASK, _GOLDEN, _MIX1, _MIX2
    for i in range(len(order) - 1, 0, -1):
        bound = i + 1
        state = (state + golden) & mask
        z = ((state ^ (state >> 30)) * mix1) & mask
        z = ((z ^ (z >> 27)) * mix2) & mask
        product = (z ^ (z >> 31)) * bound
        if product & mask < bound:
            state, product = _settle(state, bound, product)
        j = product >> 64
        order[i], order[j] = order[j], order[i]
    return state
