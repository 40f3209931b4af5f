"""The compiled row loops against the Python ones: the same bits."""

import ctypes
import random
import types
import unittest

import zembra
from zembra import _fit, _order, _rows

STEP = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                        ctypes.c_void_p)


def data(rows, inputs, outputs, seed):
    generator = random.Random(seed)
    X = [[generator.uniform(-3, 3) for _ in range(inputs)] for _ in range(rows)]
    T = [[generator.random() for _ in range(outputs)] for _ in range(rows)]
    return X, T


class CompiledRows(unittest.TestCase):
    def setUp(self):
        with zembra.Net([1, 1], zembra.SIGMOID) as probe:
            self.rows = probe._rows
        if self.rows is None:
            self.skipTest("the compiled row loops are not built beside this library")

    def test_fit_and_predict_give_the_bits_of_the_python_loops(self):
        # At rate and momentum 0 training changes no weight, so one network
        # can run both loops from the same state: the figures of each epoch
        # and the outputs must be equal to the last bit.
        X, T = data(53, 4, 3, 5)
        with zembra.Net([4, 6, 3], [zembra.TANH, zembra.TANH, zembra.SIGMOID]) as net:
            for shuffle in (True, False):
                results = []
                for rows in (self.rows, None):
                    net._rows = rows
                    history = net.fit(X, T, 3, shuffle=shuffle, seed=11)
                    results.append((history, net.predict(X)))
                with self.subTest(shuffle=shuffle):
                    self.assertEqual(results[0], results[1])
                    self.assertTrue(all(h.mse > 0 for h in results[0][0]))

    def recording_rows(self, calls, result=lambda calls: 0.0):
        """The helper with a stand-in for NetTrain that records the input row
        of each call and returns result(calls)."""
        def train(handle, inputs, outputs, targets):
            calls.append(inputs)
            return result(calls)

        step = STEP(train)
        fake = types.SimpleNamespace(NetTrain=step, NetExec=self.rows._exec_step)
        rows = _rows.Rows(ctypes.CDLL(self.rows.path), fake)
        rows.step = step  # kept alive with it
        return rows

    def test_the_shuffle_and_its_draws_are_the_python_ones(self):
        generator = random.Random(4)
        calls = []
        rows = self.recording_rows(calls)
        for count in (1, 2, 3, 10, 256, 1001):
            inputs = zembra._values.table([[0.0]] * count, 1, "X")
            outputs = zembra._values.output_table(count, 1, False)
            for state in (0, 1, _order.MASK, generator.getrandbits(64)):
                with self.subTest(count=count, state=state):
                    python = list(range(count))
                    job = rows.epoch(inputs, outputs, inputs, _rows.order_array(python), state)
                    for _ in range(3):  # epochs go on from the state the last one left
                        calls.clear()
                        job(None)
                        state = _order.shuffle(python, state)
                        self.assertEqual([(a - inputs.address) // 8 for a in calls], python)
                        self.assertEqual(job.state.value, state)
        # Bounds near 2**64 redraw often, which no row count reaches: the
        # two must agree there too, and redraw (take more than one step).
        redrawn = 0
        for bound in (1, 2, 7, 2 ** 32 + 1, 2 ** 63, 2 ** 63 + 1, 3 << 62, _order.MASK):
            for state in range(0, 64):
                with self.subTest(bound=bound, state=state):
                    after, value = _order.draw(state, bound)
                    self.assertEqual(self.rows.draw(state, bound), (after, value))
                    self.assertLess(value, bound)
                    redrawn += after != _order.splitmix64(state)[0]
        self.assertGreater(redrawn, 10)

    def test_fit_hands_either_loop_the_rows_in_one_order(self):
        X, T = data(23, 2, 1, 9)
        calls, orders = [], []
        rows = self.recording_rows(calls)
        with zembra.Net([2, 3, 1], zembra.SIGMOID) as net:
            net._train = rows.step  # what the Python loop calls
            for loops in (rows, None):
                net._rows = loops
                calls.clear()
                net._fit_quiet(X, T, 4, True, "rows", None, False)
                orders.append([(address - min(calls)) // 16 for address in calls])
        self.assertEqual(sorted(orders[0]), sorted(list(range(23)) * 4))
        self.assertEqual(orders[0], orders[1])
        self.assertNotEqual(orders[0][:23], list(range(23)))

    def test_an_epoch_trains_in_the_order_given_and_sums_every_output(self):
        X, T = data(9, 2, 1, 3)
        calls = []
        rows = self.recording_rows(calls, lambda calls: float(len(calls)))
        inputs = zembra._values.table(X, 2, "X")
        targets = zembra._values.table(T, 1, "T")
        outputs = zembra._values.output_table(9, 1, False)
        order = [4, 0, 8, 2, 2, 7]
        total, squared = rows.epoch(inputs, outputs, targets, _rows.order_array(order), None)(None)
        self.assertEqual(calls, [inputs.row(i) for i in order])
        self.assertEqual(total, float(sum(range(1, len(order) + 1))))
        # The stand-in writes no outputs: they stay 0.0, on all 9 rows.
        self.assertEqual(squared, _fit.squared_error([0.0] * 9, targets.values()))
        self.assertGreater(squared, _fit.squared_error([0.0] * 8, targets.values()))

    def test_the_summary_for_a_stuck_start_is_the_one_python_makes(self):
        generator = random.Random(8)
        one_hot = [[1.0 if n == generator.randrange(3) else 0.0 for n in range(3)]
                   for _ in range(20)]
        cases = [
            ([[generator.random() for _ in range(3)] for _ in range(20)], one_hot),
            # ties go to the first column in both
            ([[0.5, 0.5, 0.1]] * 4, [[0, 1, 0], [1, 0, 0], [0, 0, 1], [0, 1, 0]]),
            ([[0.2, 0.9]] * 3, [[0.1, 0.9], [0.9, 0.1], [0.9, 0.9]]),  # not one-hot
            ([[0.99999], [0.999995]], [[0.0], [1.0]]),
            ([[0.3, float("nan")]], [[1, 0]]),
            ([[0.3, float("inf")]], [[1, 0]]),
        ]
        for outputs, targets in cases:
            with self.subTest(outputs=outputs[:2]):
                columns = len(outputs[0])
                compiled = self.rows.summary(zembra._values.table(outputs, columns, "O"),
                                             zembra._values.table(targets, columns, "T"))
                self.assertEqual(compiled, _rows_python_summary(outputs, targets))


def _rows_python_summary(outputs, targets):
    facts = zembra._stuck.summary(outputs, targets)
    return None if facts is None else tuple(
        [float(v) for v in part] if isinstance(part, list) and k < 4 else part
        for k, part in enumerate(facts))


if __name__ == "__main__":
    unittest.main()
