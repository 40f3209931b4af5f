"""Misuse that could crash the host process. Each case runs in a child
interpreter: a crash there ends the child with a signal and fails the case,
instead of taking the test runner down with it."""

import unittest

from support import child, describe, needs_numpy

# Each case prints its findings; the test compares them with what it expects.
# A third entry is the environment the child needs beyond this one's.
CASES = {
    "with libzembra alone, copies and pickles are refused, and the original stays sound": ("""
        import copy, gc, os, pickle, zembra
        plain = os.environ.get("ZEMBRA_TEST_FIRST_LIBRARY") or os.environ["ZEMBRA_LIBRARY"]
        net = zembra.Net([2, 1], 1, library=plain)
        for attempt in (copy.copy, copy.deepcopy, pickle.dumps,
                        lambda n: pickle.dumps(n, protocol=0), lambda n: copy.copy([n])[0].close):
            try:
                attempt(net)
                print("allowed")
            except zembra.MissingLibraryError as error:
                assert "libzembra_ext" in str(error) and plain in str(error), error
                print("refused")
        holder = copy.copy([net])  # a shallow copy of a list shares the one Net
        net.close()
        del net
        gc.collect()
        print(holder[0].closed)
    """, "refused refused refused refused allowed True"),

    "the exit waits for no call in flight on a daemon thread": ("""
        import sys, threading, time, zembra
        net = zembra.Net([600, 1200, 600], zembra.SIGMOID)  # each step takes milliseconds
        net.rate = 0.001
        inputs, targets = [0.5] * 600, [0.5] * 600
        started = threading.Event()
        def train_forever():
            started.set()
            try:
                while True:
                    net.train(inputs, targets)
            except ValueError:
                pass  # released between two steps: the call after is refused
        threading.Thread(target=train_forever, daemon=True).start()
        started.wait()
        time.sleep(0.05)  # by now almost surely inside a step, with the GIL let go
        print("exiting")
        sys.exit(0)
    """, "exiting"),

    "the exit leaves alone a network whose call is in flight": ("""
        import sys, threading, time, zembra
        library = zembra.load_library()
        started = threading.Event()
        class Stalling(zembra.Library):
            # A step that is still running when the interpreter exits.
            def __init__(self):
                self.__dict__.update(library.__dict__)
                self.NetTrain = self.train
                self.Net_free = self.free
            def train(self, *args):
                started.set()
                time.sleep(60)
            def free(self, handle):
                print("freed")
                library.Net_free(handle)
        busy = zembra.Net([2, 1], 1, library=Stalling())
        idle = zembra.Net([2, 1], 1, library=Stalling())
        threading.Thread(target=busy.train, args=([0, 0], [0]), daemon=True).start()
        started.wait()
        print("exiting")
    """, "exiting freed"),

    "a ctypes.CDLL of the library gets signatures of its own and stays unchanged": ("""
        import ctypes, os, zembra
        dll = ctypes.CDLL(os.environ["ZEMBRA_LIBRARY"])
        nets = [zembra.Net([2, 3, 1], 1, library=dll) for _ in range(50)]
        outputs = [net.exec([0.25, 0.75])[0] for net in nets]
        print(all(0.0 < out < 1.0 for out in outputs), dll.Net_new.restype is ctypes.c_int,
              dll.Net_new.argtypes)
        for net in nets:
            net.close()
    """, "True True None",
        # Every block from mmap, far above 4 GiB, so that a handle cut to
        # 32 bits cannot pass by luck with a heap low in memory.
        {"MALLOC_MMAP_THRESHOLD_": "0"}),

    "a library that is not one is refused": ("""
        import ctypes, ctypes.util, zembra
        for library in (42, object(), [], ctypes.CDLL(ctypes.util.find_library("c")), "",
                        "no-such-libzembra.so", "nul\\0byte"):
            try:
                zembra.Net([2, 1], 1, library=library)
                print("allowed")
            except (TypeError, ValueError, OSError) as error:
                print(type(error).__name__)
    """, "TypeError TypeError TypeError OSError ValueError OSError OSError"),

    "closing from another thread waits for the call in flight": ("""
        import threading, zembra
        net = zembra.Net([400, 800, 400], zembra.SIGMOID)
        inputs, targets = [0.5] * 400, [0.5] * 400
        refused = []
        def train():
            try:
                for _ in range(100000):
                    net.train(inputs, targets)
            except ValueError:
                refused.append(True)
        worker = threading.Thread(target=train)
        worker.start()
        net.close()
        worker.join()
        print(net.closed, refused)
    """, "True [True]"),

    "a buffer cannot be resized under a running call": ("""
        import array, threading, zembra
        net = zembra.Net([300, 600, 300], zembra.SIGMOID)
        inputs = array.array("d", [0.5] * 300)
        stop = False
        blocked = 0
        def resize():
            global blocked
            while not stop:
                try:
                    inputs.extend([0.0] * 100000)
                    del inputs[300:]
                except BufferError:
                    blocked += 1
        worker = threading.Thread(target=resize)
        worker.start()
        refused = 0
        for _ in range(300):
            try:
                net.exec(inputs)
            except ValueError:
                refused += 1  # caught at the wrong length, before the call
        stop = True
        worker.join()
        print("done")
    """, "done"),

    "a callback that closes the network ends fit with a ValueError": ("""
        import zembra
        net = zembra.Net([2, 1], 1)
        net.rate = 0.1
        try:
            net.fit([[0, 0], [1, 1]], [[0], [1]], 5, callback=lambda record: net.close())
        except ValueError as error:
            print("ValueError")
    """, "ValueError"),
}

# A library whose NetTrain, called from Python, sends this process a
# signal in the middle of the step: the handler then runs on the thread
# that is inside the call, holding the network's lock.
SIGNALLING_LIBRARY = """
    import os, signal, zembra
    library = zembra.load_library()
    class Signalling(zembra.Library):
        def __init__(self):
            self.__dict__.update(library.__dict__)
            self.NetTrain = self.train
        def train(self, *args):
            os.kill(os.getpid(), signal.SIGUSR1)
            for _ in range(100):
                pass  # the handler runs at one of these
            return library.NetTrain(*args)
    net = zembra.Net([2, 1], 1, library=Signalling())
"""

CASES.update({
    "close() from a signal handler inside a call takes effect when the call returns": (
        SIGNALLING_LIBRARY + """
    seen = []
    def handler(signum, frame):
        net.close()
        seen.append(net.closed)  # not yet: the step is still running
    signal.signal(signal.SIGUSR1, handler)
    outputs, error = net.train([0, 1], [1])
    print(seen, net.closed, 0.0 < outputs[0] < 1.0)
    try:
        net.exec([0, 1])
    except ValueError:
        print("ValueError")
    """, "[False] True True ValueError"),

    "close() from a signal handler inside fit stops it at the next epoch": (
        SIGNALLING_LIBRARY + """
    signal.signal(signal.SIGUSR1, lambda signum, frame: net.close())
    net.rate = 0.1
    try:
        net.fit([[0, 1], [1, 0]], [[1], [0]], 5)
    except ValueError as error:
        print("ValueError", net.closed)
    """, "ValueError True"),

    "a call from a signal handler inside a call on the same network is refused": (
        SIGNALLING_LIBRARY + """
    refused = []
    def handler(signum, frame):
        try:
            net.exec([0, 1])
        except RuntimeError as error:
            refused.append("signal handler" in str(error))
    signal.signal(signal.SIGUSR1, handler)
    net.train([0, 1], [1])
    print(refused, len(net.exec([0, 1])))
    """, "[True] 1"),

    "a child forked while another thread is inside fit can use the network": ("""
        import os, threading, time, zembra
        library = zembra.load_library()
        inside, release = threading.Event(), threading.Event()
        class Stalling(zembra.Library):
            # The first step waits, holding the network's lock, until told;
            # the child, which must not touch the parent's events, finds the
            # stall already spent.
            def __init__(self):
                self.__dict__.update(library.__dict__)
                self.NetTrain = self.train
                self.stall = True
            def train(self, *args):
                if self.stall:
                    self.stall = False
                    inside.set()
                    release.wait()
                return library.NetTrain(*args)
        net = zembra.Net([2, 3, 1], 1, library=Stalling())
        net.rate = 0.5
        worker = threading.Thread(target=net.fit, args=([[0, 1], [1, 0]], [[1], [1]], 3))
        worker.start()
        inside.wait()
        pid = os.fork()
        if pid == 0:
            outputs = net.exec([0, 1])
            history = net.fit([[0, 1]], [[1]], 2)
            other = zembra.Net([2, 1], 1)  # the library lookup's lock too
            net.close()
            os.write(1, f"child {len(outputs)} {len(history)} {net.closed}\\n".encode())
            os._exit(0)
        # A child that blocks is killed after a while rather than waited for.
        for _ in range(600):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            status = "hung"
        release.set()
        worker.join()
        print("parent", status)
    """, "child 1 2 True parent 0"),
})

NUMPY_CASES = {
    "NumPy arrays: 0-d, read-only, resized and released ones": ("""
        import gc, numpy, zembra
        net = zembra.Net([2, 3], zembra.SIGMOID)
        for inputs in (numpy.array(0.5), numpy.zeros((2, 1)), numpy.zeros(3)):
            try:
                net.exec(inputs)
            except (TypeError, ValueError) as error:
                print(type(error).__name__)
        frozen = numpy.frombuffer(bytes(16))
        print(len(net.exec(frozen)))
        try:
            net.exec(frozen, out=numpy.frombuffer(bytes(24)))
        except TypeError:
            print("TypeError")
        outputs = net.exec(numpy.array([0.25, 0.5]))
        del net
        gc.collect()
        print(outputs.shape)
    """, "TypeError ValueError ValueError 3 TypeError (3,)"),
}


class Misuse(unittest.TestCase):
    def run_cases(self, cases):
        for name, (code, expected, *env) in cases.items():
            with self.subTest(name):
                result = child(code, env=env[0] if env else None)
                self.assertEqual(result.returncode, 0, describe(result))
                self.assertEqual(result.stdout.split(), expected.split(), describe(result))

    def test_cases(self):
        self.run_cases(CASES)

    @needs_numpy
    def test_numpy_cases(self):
        self.run_cases(NUMPY_CASES)


if __name__ == "__main__":
    unittest.main()
