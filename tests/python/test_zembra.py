"""Tests of the Python module against the built shared library.

The library is found as the module finds it; ctest sets ZEMBRA_LIBRARY to the
freshly built one.
"""

import gc
import os
import sys
import unittest

import zembra

try:
    import resource
except ImportError:
    resource = None

XOR = [([0.0, 0.0], [0.0]), ([0.0, 1.0], [1.0]), ([1.0, 0.0], [1.0]), ([1.0, 1.0], [0.0])]


def sigmoid_error(outputs, targets):
    """The error figure of a sigmoid output layer: the derivative at the net
    input is output * (1 - output)."""
    deltas = [(t - o) * o * (1.0 - o) for o, t in zip(outputs, targets)]
    return sum(d ** 2 for d in deltas) / len(deltas)


class Spy:
    """Forwards to the real library and records creations and releases."""

    def __init__(self, library):
        self._library = library
        self.created = []
        self.freed = []

    def __getattr__(self, name):
        return getattr(self._library, name)

    def Net_new(self, *args):
        self.created.append(self._library.Net_new(*args))
        return self.created[-1]

    def Net_new_ex(self, *args):
        self.created.append(self._library.Net_new_ex(*args))
        return self.created[-1]

    def Net_free(self, handle):
        self.freed.append(handle)
        self._library.Net_free(handle)


class Learning(unittest.TestCase):
    def test_learns_xor(self):
        # The weights are seeded from the clock. This shape and these settings
        # reached an error below 0.01 on all four cases within 3000 epochs for
        # each of 280,000 seeds tried; 0.1 leaves a wide margin.
        with zembra.Net([2, 4, 1], [zembra.SIGMOID, zembra.SOFTSIGN, zembra.SIGMOID]) as net:
            net.rate = 0.5
            net.momentum = 0.9
            for _ in range(3000):
                for inputs, targets in XOR:
                    net.train(inputs, targets)
            for inputs, targets in XOR:
                self.assertAlmostEqual(net.exec(inputs)[0], targets[0], delta=0.1, msg=inputs)
            _, error = net.train([1.0, 0.0], [1.0])
            self.assertLess(error, 1e-3)

    def test_train_gives_the_outputs_before_the_step_and_their_error(self):
        with zembra.Net([3, 2], zembra.SIGMOID) as net:
            net.rate = 0.5
            inputs, targets = [0.5, -1.0, 2.0], [0.25, 0.75]
            before = net.exec(inputs)
            outputs, error = net.train(inputs, targets)
            self.assertEqual(outputs, before)
            self.assertAlmostEqual(error, sigmoid_error(outputs, targets), places=15)
            self.assertNotEqual(net.exec(inputs), before)

    def test_settings_reach_the_library(self):
        with zembra.Net([2, 3, 2], zembra.TANH) as net:
            inputs, targets = [0.3, -0.7], [0.9, -0.9]
            before = net.exec(inputs)
            net.train(inputs, targets)
            self.assertEqual(net.exec(inputs), before, "rate 0.0 must change nothing")
            net.rate = 0.1
            net.train(inputs, targets)
            after_step = net.exec(inputs)
            self.assertNotEqual(after_step, before)
            # With no rate left, only momentum can carry the last change on.
            net.rate = 0.0
            net.momentum = 0.9
            net.train(inputs, targets)
            self.assertNotEqual(net.exec(inputs), after_step)
            net.type = 7
            self.assertEqual((net.rate, net.momentum, net.type), (0.0, 0.9, 7))

    def test_kinds_per_layer_and_per_neuron(self):
        # A neuron of no kind outputs 0.0 and a step neuron 0.0 or 1.0, so the
        # outputs show which kind each output neuron received.
        inputs = [0.4, -0.2]
        for kinds in ([zembra.SIGMOID, [zembra.SIGMOID, 0, zembra.STEP]],
                      [[0, 0], [zembra.SIGMOID, 0, zembra.STEP]],
                      ((1, 1), (1, 0, 6))):
            with self.subTest(kinds=kinds), zembra.Net([2, 3], kinds) as net:
                first, none, step = net.exec(inputs)
                self.assertTrue(0.0 < first < 1.0)
                self.assertEqual(none, 0.0)
                self.assertIn(step, (0.0, 1.0))
        with zembra.Net([2, 3], [zembra.SIGMOID, zembra.STEP]) as net:
            self.assertTrue(set(net.exec(inputs)) <= {0.0, 1.0})
        for kinds in (0, [zembra.SIGMOID, 0], [[zembra.SIGMOID] * 2, 0]):
            with self.subTest(kinds=kinds), zembra.Net([2, 3], kinds) as net:
                self.assertEqual(net.exec(inputs), [0.0, 0.0, 0.0])


class Validation(unittest.TestCase):
    def test_bad_shapes_and_kinds_are_refused_before_the_library_is_called(self):
        cases = [
            ([], 1, ValueError),
            ([3], 1, ValueError),
            ([2, 0], 1, ValueError),
            ([2, -1, 1], 1, ValueError),
            ([2, 2 ** 31], 1, ValueError),
            ([46341, 46341], 1, ValueError),
            ([2.0, 1], 1, TypeError),
            ("21", 1, TypeError),
            (3, 1, TypeError),
            ([2, 1], [1], ValueError),
            ([2, 1], [1, 1, 1], ValueError),
            ([2, 1], [1, 1.0], TypeError),
            ([2, 1], [1, 2 ** 31], ValueError),
            ([2, 1], 1.5, TypeError),
            ([2, 1], [[1, 1], [1, 1]], ValueError),
            ([2, 1], [[1], [1]], ValueError),
            ([2, 1], [[1, "1"], [1]], TypeError),
        ]
        spy = Spy(zembra.load_library())
        for sizes, kinds, error in cases:
            with self.subTest(sizes=sizes, kinds=kinds), self.assertRaises(error):
                zembra.Net(sizes, kinds, library=spy)
        self.assertEqual(spy.created, [])

    def test_vectors_of_the_wrong_length_or_type_are_refused(self):
        with zembra.Net([2, 3], zembra.SIGMOID) as net:
            for inputs, error in (([1.0], ValueError), ([1.0, 2.0, 3.0], ValueError),
                                  ([], ValueError), ("ab", TypeError), (1.0, TypeError),
                                  ([1.0, None], TypeError), ([1.0, "2"], TypeError)):
                with self.subTest(inputs=inputs):
                    self.assertRaises(error, net.exec, inputs)
                    self.assertRaises(error, net.train, inputs, [0.0, 0.0, 0.0])
            for targets in ([0.0, 0.0], [0.0] * 4):
                with self.subTest(targets=targets):
                    self.assertRaises(ValueError, net.train, [0.0, 0.0], targets)
            with self.assertRaises(TypeError):
                net.rate = "fast"
            with self.assertRaises(ValueError):
                net.type = 2 ** 31
            # Any sequence of numbers will do, and ints count as numbers.
            self.assertEqual(len(net.exec((1, 2))), 3)
            self.assertEqual(len(net.exec(range(2))), 3)

    @unittest.skipUnless(resource is not None and sys.platform.startswith("linux"),
                         "needs an address-space limit")
    @unittest.skipIf(os.environ.get("ZEMBRA_SANITIZED"),
                     "needs an address-space limit that sanitizers do not tolerate")
    def test_a_network_that_cannot_be_allocated_raises_memory_error(self):
        # Each weight matrix would take 12.8 GB; the limit makes the
        # allocation fail at once instead of overcommitting.
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        limit = 8 << 30
        if hard != resource.RLIM_INFINITY:
            limit = min(limit, hard)
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        try:
            with self.assertRaises(MemoryError):
                zembra.Net([40000, 40000], zembra.SIGMOID)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.spy = Spy(zembra.load_library())

    def test_close_releases_once(self):
        net = zembra.Net([2, 1], zembra.SIGMOID, library=self.spy)
        net.close()
        net.close()
        self.assertEqual(self.spy.freed, self.spy.created)
        self.assertTrue(net.closed)
        for call in (lambda: net.exec([0.0, 0.0]), lambda: net.train([0.0, 0.0], [0.0]),
                     lambda: setattr(net, "rate", 0.1), net.__enter__):
            self.assertRaises(ValueError, call)

    def test_with_block_and_garbage_collection_release(self):
        with zembra.Net([2, 1], zembra.SIGMOID, library=self.spy) as net:
            self.assertEqual(self.spy.freed, [])
        self.assertEqual(len(self.spy.freed), 1)
        net = zembra.Net([2, 1], zembra.SIGMOID, library=self.spy)
        del net
        gc.collect()
        self.assertEqual(self.spy.freed, self.spy.created)


class Loading(unittest.TestCase):
    def test_explicit_path_and_environment_variable(self):
        path = os.environ.get("ZEMBRA_LIBRARY")
        if not path:
            self.skipTest("ZEMBRA_LIBRARY is not set")
        with zembra.Net([2, 1], zembra.SIGMOID, library=path) as net:
            self.assertEqual(len(net.exec([0.0, 1.0])), 1)
        self.assertIs(zembra.load_library(), zembra.load_library(path))

    def test_a_missing_library_is_an_os_error_naming_the_way_out(self):
        missing = os.path.join(os.path.dirname(__file__), "no-such-libzembra.so")
        with self.assertRaises(OSError) as caught:
            zembra.load_library(missing)
        self.assertIn("ZEMBRA_LIBRARY", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
