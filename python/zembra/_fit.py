"""The epoch loop of Net.fit, its history and its progress line."""

import collections
import sys
import time

from . import _order, _rows
from ._values import output_table

Epoch = collections.namedtuple("Epoch", "epoch error mse")
Epoch.__doc__ = """One epoch of Net.fit: its number (from 1), the mean of the library's
error figure over the rows, and the mean squared error of the outputs."""

# The clock of the progress line; tests put their own in its place.
clock = time.monotonic


def squared_error(outputs, targets):
    """The sum of (target - output)^2, in order from 0.0, as the compiled
    loops sum it."""
    total = 0.0
    for output, target in zip(outputs, targets):
        difference = target - output
        total += difference * difference
    return total


def mean_squared_error(outputs, targets):
    return squared_error(outputs, targets) / len(targets)


def duration(seconds):
    """A short reading of a span of time: 42s, 3m05s, 2h07m."""
    seconds = int(seconds + 0.5)
    if seconds < 60:
        return f"{seconds}s"
    if seconds < 3600:
        return f"{seconds // 60}m{seconds % 60:02d}s"
    return f"{seconds // 3600}h{seconds % 3600 // 60:02d}m"


class Progress:
    """One line about the training so far. On a terminal it is rewritten in
    place at most every interval seconds; elsewhere, where a rewritten line
    would pile up, only the last state is written, once, at the end."""

    def __init__(self, stream, epochs, interval=0.1):
        # None where the process has no standard error (pythonw, 2>&-).
        self.stream = stream
        self.epochs = epochs
        self.interval = interval
        self.started = clock()
        self.shown = None
        self.record = None
        self.note = None
        self.width = 0
        try:
            self.live = bool(stream.isatty())
        except (AttributeError, ValueError):
            self.live = False

    def text(self, record, now, final, stopped=False):
        elapsed = now - self.started
        if stopped:
            when = f"stopped after {duration(elapsed)}"
        elif final:
            when = f"took {duration(elapsed)}"
        else:
            when = f"{duration(elapsed / record.epoch * (self.epochs - record.epoch))} left"
        note = f"{self.note}  " if self.note else ""
        return (f"epoch {record.epoch}/{self.epochs}  error {record.error:.3e}  "
                f"mse {record.mse:.3e}  {note}{when}")

    def _write(self, text):
        """Writes to the stream; one that cannot be written to (closed, a
        full disk, a broken pipe) ends the progress line, not the training."""
        if self.stream is None:
            return
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError, AttributeError):
            self.stream = None

    def _show(self, text, end):
        self._write("\r" + text.ljust(self.width) + end)
        self.width = len(text)

    def update(self, record, note=None):
        """record: the epoch's Epoch; note: more to show, such as a held-out
        figure, before the time."""
        self.record = record
        self.note = note
        if not self.live or record.epoch == self.epochs:
            return  # finish() writes the last state
        now = clock()
        if self.shown is None or now - self.shown >= self.interval:
            self._show(self.text(record, now, False), "")
            self.shown = now

    def finish(self, stopped=False):
        """Writes the last state; stopped: the training was cut short by an
        exception, so the line must not read as a finished run."""
        if self.record is None:
            if stopped and self.live and self.width:
                self._write("\n")
            return
        text = self.text(self.record, clock(), True, stopped)
        if self.live:
            self._show(text, "\n")
        else:
            self._write(text + "\n")


def python_epoch(step, inputs, outputs, targets, order, state):
    """As _rows.Rows.epoch, in Python, calling step (NetTrain) for each row."""
    x, x_stride = inputs.address, inputs.columns * 8
    o, o_stride = outputs.address, outputs.columns * 8
    t, t_stride = targets.address, targets.columns * 8
    wanted = targets.values()

    def one(handle):
        nonlocal state
        if state is not None:
            state = _order.shuffle(order, state)
        total = 0.0
        for i in order:
            total += step(handle, x + i * x_stride, o + i * o_stride, t + i * t_stride)
        return total, squared_error(outputs.values(), wanted)

    return one


def run(net, inputs, targets, epochs, shuffle, seed, callback, progress):
    """The epochs of Net.fit on checked tables; returns the history."""
    outputs = output_table(inputs.rows, targets.columns, False)
    state = _order.state_of(seed) if shuffle else None
    order = range(inputs.rows)
    if net._rows is not None:
        job = net._rows.epoch(inputs, outputs, targets, _rows.order_array(order), state)
    else:
        job = python_epoch(net._train, inputs, outputs, targets, list(order), state)
    values = inputs.rows * targets.columns
    line = Progress(sys.stderr, epochs) if progress else None
    history = []
    finished = False
    try:
        for number in range(1, epochs + 1):
            total, squared = net._epoch(job)
            record = Epoch(number, total / inputs.rows, squared / values)
            history.append(record)
            if line is not None:
                line.update(record)
            if callback is not None and callback(record):
                break
        finished = True
    finally:
        if line is not None:
            line.finish(stopped=not finished)
    return history
