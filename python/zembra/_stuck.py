"""Telling a stuck start after training: outputs pinned at their kind's
limits, or a class that the network never chooses on the rows it trained on.
The library's error figure reads small for both, so they are looked for in
the outputs themselves."""

import math
import warnings

from ._data import one_hot

# The open ranges of the kinds that saturate.
LIMITS = {1: (0.0, 1.0), 2: (-1.0, 1.0), 4: (-1.0, 1.0)}
# An output this close to a limit on every row stays there: its derivative
# is about the distance itself.
PINNED = 1e-3
# A class chosen for fewer of its own rows than this share is taken as lost.
RARELY = 0.1


class StuckWarning(RuntimeWarning):
    """Training ended in a stuck start: a fresh network usually does better."""


def _argmax(row):
    return max(range(len(row)), key=row.__getitem__)


def diagnose(kinds, outputs, targets):
    """A sentence on what is stuck, or None. kinds: the output neurons'
    kinds; outputs and targets: lists of rows, the network's and the wanted."""
    if not all(math.isfinite(value) for row in outputs for value in row):
        return None  # a failure of its own, not a start that stuck
    for n, kind in enumerate(kinds):
        if kind not in LIMITS:
            continue
        wanted = {row[n] for row in targets}
        for limit in LIMITS[kind]:
            if all(abs(row[n] - limit) < PINNED for row in outputs) and wanted != {limit}:
                return (f"output {n} is pinned at {limit:g} on every training row although its "
                        "targets differ: a saturated start")
    if one_hot(targets):
        # A class whose output saturated low is chosen for none of its rows,
        # or for one or two where every other output is lower still.
        occurs, right = [0] * len(kinds), [0] * len(kinds)
        for out, want in zip(outputs, targets):
            wanted = _argmax(want)
            occurs[wanted] += 1
            right[wanted] += _argmax(out) == wanted
        for n, (count, chosen) in enumerate(zip(occurs, right)):
            if count and chosen < RARELY * count:
                return (f"the class of output {n} is chosen for {chosen} of its {count} "
                        "training rows: a saturated start, or too few epochs")
    return None


def warn(message, stacklevel=3):
    warnings.warn(f"{message}; train a fresh network (its weights start elsewhere)",
                  StuckWarning, stacklevel=stacklevel)
