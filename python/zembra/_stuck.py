"""Telling a stuck start after training: outputs pinned at their kind's
limits, or, for targets that mark one class per row, a class that is not
rare but chosen for almost none of its rows, or fewer rows answered right
than answering the most common class would get. The library's error
figure reads small for both, so they are looked for in the outputs
themselves. A class too rare to learn is not a stuck start: a network that
never chooses it still does as well as the most common class."""

import math
import warnings

from ._classes import one_class_per_row

# The open ranges of the kinds that saturate.
LIMITS = {1: (0.0, 1.0), 2: (-1.0, 1.0), 4: (-1.0, 1.0)}
# A class chosen for fewer of its own rows than this share is taken as lost.
RARELY = 0.1
# An output this close to a limit on every row stays there: its derivative
# is about the distance itself.
PINNED = 1e-3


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
    one_hot = one_class_per_row(targets)
    occurs, right = [0] * columns, [0] * columns
    if one_hot:
        for out, want in zip(outputs, targets):
            wanted = max(range(columns), key=want.__getitem__)
            occurs[wanted] += 1
            right[wanted] += max(range(columns), key=out.__getitem__) == wanted
    return lowest, highest, target_lowest, target_highest, one_hot, occurs, right


def verdict(kinds, facts):
    """A sentence on what is stuck and its likely cure, or None, from a
    summary."""
    if facts is None:
        return None
    lowest, highest, target_lowest, target_highest, one_hot, occurs, right = facts
    for n, kind in enumerate(kinds):
        if kind not in LIMITS:
            continue
        for limit in LIMITS[kind]:
            pinned = limit - lowest[n] < PINNED and highest[n] - limit < PINNED
            if pinned and not target_lowest[n] == target_highest[n] == limit:
                return pinned_message(n, limit, kind, target_lowest[n], target_highest[n])
    if one_hot:
        rows, most = sum(occurs), max(occurs)
        lost = lost_class(occurs, right)
        if lost is not None:
            return (f"the class of output {lost} is chosen for {right[lost]} of its "
                    f"{occurs[lost]} training rows: its output saturated (a fresh network "
                    "starts elsewhere), or a rate or momentum too high, or too few epochs")
        if sum(right) < most:
            return (f"the highest output is at the row's class for {sum(right)} of {rows} "
                    f"training rows, fewer than the {most} of answering the most common "
                    "class: a saturated start (a fresh network starts elsewhere), or a rate "
                    "or momentum too high")
    return None


def lost_class(occurs, right):
    """The first class chosen for fewer than a tenth of its own rows although
    it holds at least half an even share of all rows, or None. A class whose
    output saturated low is chosen for none of its rows, or for one or two
    where every other output is lower still; a rarer class may simply be too
    rare to learn, and is left to the comparison with the most common
    class."""
    rows, classes = sum(occurs), len(occurs)
    for n, (count, chosen) in enumerate(zip(occurs, right)):
        if count and count * 2 * classes >= rows and chosen < RARELY * count:
            return n
    return None


def pinned_message(n, limit, kind, target_low, target_high):
    """What a pinned output says, with the cure its targets point to."""
    low, high = LIMITS[kind]
    seen = f"output {n} is pinned at {limit:g} on every training row although its targets differ"
    if target_low < low or target_high > high:
        return (f"{seen}; they run from {target_low:g} to {target_high:g}, outside the "
                f"output kind's range ({low:g}, {high:g}): scale them into it")
    return (f"{seen}: a saturated start (a fresh network starts elsewhere), or a rate or "
            "momentum too high")


def diagnose(kinds, outputs, targets):
    """A sentence on what is stuck, or None. kinds: the output neurons'
    kinds; outputs and targets: lists of rows, the network's and the wanted."""
    return verdict(kinds, summary(outputs, targets))


def warn(message, stacklevel=3):
    warnings.warn(message, StuckWarning, stacklevel=stacklevel)
