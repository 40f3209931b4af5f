"""What the Python tests share: the library under test, a recording library,
child interpreters and the optional packages."""

import ctypes
import os
import subprocess
import sys
import textwrap
import unittest

import zembra

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HIDE_MATPLOTLIB = os.path.join(HERE, "hide_matplotlib")

try:
    import numpy
except ImportError:
    numpy = None

needs_numpy = unittest.skipIf(numpy is None, "NumPy is not importable in this run")

XOR = [([0.0, 0.0], [0.0]), ([0.0, 1.0], [1.0]), ([1.0, 0.0], [1.0]), ([1.0, 1.0], [0.0])]


def address(argument):
    """The address a library function was given: a ctypes array or an int."""
    if argument is None or isinstance(argument, int):
        return argument
    return ctypes.addressof(argument)


class Spy(zembra.Library):
    """The real library, recording creations, releases and the addresses that
    reach NetExec and NetTrain."""

    def __init__(self, library):
        self.__dict__.update(library.__dict__)
        self.created, self.freed, self.exec_args, self.train_args = [], [], [], []
        real = library

        def net_new(*args):
            self.created.append(real.Net_new(*args))
            return self.created[-1]

        def net_new_ex(*args):
            self.created.append(real.Net_new_ex(*args))
            return self.created[-1]

        def net_free(handle):
            self.freed.append(handle)
            real.Net_free(handle)

        def net_exec(handle, inputs, outputs):
            self.exec_args.append((address(inputs), address(outputs)))
            real.NetExec(handle, inputs, outputs)

        def net_train(handle, inputs, outputs, targets):
            self.train_args.append((address(inputs), address(outputs), address(targets)))
            return real.NetTrain(handle, inputs, outputs, targets)

        self.Net_new, self.Net_new_ex, self.Net_free = net_new, net_new_ex, net_free
        self.NetExec, self.NetTrain = net_exec, net_train


def child(code, env=None, timeout=120):
    """Runs code in a fresh interpreter with this one's environment, so that
    a crash ends the child and fails the test instead of the runner."""
    environment = dict(os.environ)
    environment.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=environment,
                          capture_output=True, text=True, timeout=timeout)


def describe(result):
    how = (f"killed by signal {-result.returncode}" if result.returncode < 0
           else f"exit status {result.returncode}")
    return f"{how}\n--- stdout\n{result.stdout}\n--- stderr\n{result.stderr}"
