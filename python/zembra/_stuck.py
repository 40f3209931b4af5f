"""Telling a stuck start after training: outputs pinned at their kind's
limits, or a class that the network never chooses on the rows it trained on.
The library's error figure reads small for both, so they are looked for in
the outputs themselves."""

import math
import warnings

# The open ranges of the kinds that saturate.
LIMITS = {1: (0.0, 1.0), 2: (-1.0, 1.0), 4: (-1.0, 1.0)}
# An output this close to a limit on every row stays there: its derivative
# is about the distance itself.
PINNED = 1e-3
# A class chosen for fewer of its own rows than this share is taken as lost.
RARELY = 0.1


class StuckWarning(RuntimeWarning):
    """Training ended in a stuck start: a fresh network usually does better."""


def summary(outputs, targets):
    """What the verdict needs of outputs and targets (lists of rows), or
    None when an output is not finite: per column the smallest and largest
    output and target, whether the targets mark one class per row, and per
    class the rows it is the target of and those of them where its output is
    the highest. The compiled row loops compute the same in C."""
    columns = len(targets[0])
    lowest, highest = list(outputs[0]), list(outputs[0])
    target_lowest, target_highest = list(targets[0]), list(targets[0])
    for out, want in zip(outputs, targets):
        for n in range(columns):
            value = out[n]
            if not math.isfinite(value):
                return None  # a failure of its own, not a start that stuck
            lowest[n] = min(lowest[n], value)
            highest[n] = max(highest[n], value)
            target_lowest[n] = min(target_lowest[n], want[n])
            target_highest[n] = max(target_highest[n], want[n])
    low, high = min(target_lowest), max(target_highest)
    one_hot = columns >= 2 and low < high
    occurs, right = [0] * columns, [0] * columns
    if one_hot:
        for out, want in zip(outputs, targets):
            if any(v != low and v != high for v in want) or list(want).count(high) != 1:
                one_hot = False
                occurs, right = [0] * columns, [0] * columns  # counts of classes only
                break
            wanted = max(range(columns), key=want.__getitem__)
            occurs[wanted] += 1
            right[wanted] += max(range(columns), key=out.__getitem__) == wanted
    return lowest, highest, target_lowest, target_highest, one_hot, occurs, right


def verdict(kinds, facts):
    """A sentence on what is stuck, or None, from a summary."""
    if facts is None:
        return None
    lowest, highest, target_lowest, target_highest, one_hot, occurs, right = facts
    for n, kind in enumerate(kinds):
        if kind not in LIMITS:
            continue
        for limit in LIMITS[kind]:
            pinned = limit - lowest[n] < PINNED and highest[n] - limit < PINNED
            if pinned and not target_lowest[n] == target_highest[n] == limit:
                return (f"output {n} is pinned at {limit:g} on every training row although its "
                        "targets differ: a saturated start")
    if one_hot:
        # A class whose output saturated low is chosen for none of its rows,
        # or for one or two where every other output is lower still.
        for n, (count, chosen) in enumerate(zip(occurs, right)):
            if count and chosen < RARELY * count:
                return (f"the class of output {n} is chosen for {chosen} of its {count} "
                        "training rows: a saturated start, or too few epochs")
    return None


def diagnose(kinds, outputs, targets):
    """A sentence on what is stuck, or None. kinds: the output neurons'
    kinds; outputs and targets: lists of rows, the network's and the wanted."""
    return verdict(kinds, summary(outputs, targets))


def warn(message, stacklevel=3):
    warnings.warn(f"{message}; train a fresh network (its weights start elsewhere)",
                  StuckWarning, stacklevel=stacklevel)
