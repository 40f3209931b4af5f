"""Training on a data set: predict, fit, its history, its shuffling and its
progress line."""

import collections
import ctypes
import io
import random
import unittest
from unittest import mock

import zembra
from support import XOR, Spy, needs_numpy, numpy
from zembra import _fit, _order

X = [[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0], [0.5, 0.5]]
T = [[0.0], [1.0], [1.0], [0.0], [0.5]]


class Recorder(Spy):
    """Keeps, for each training step, the row it was given and what the
    library answered."""

    def __init__(self, library, rows):
        super().__init__(library)
        self.rows = rows  # row address -> row index, filled in by the test
        self.steps = []
        train = self.NetTrain

        def recording(handle, inputs, outputs, targets):
            error = train(handle, inputs, outputs, targets)
            self.steps.append((inputs, error, ctypes.c_double.from_address(outputs).value,
                               ctypes.c_double.from_address(targets).value))
            return error

        self.NetTrain = recording


class Fit(unittest.TestCase):
    def setUp(self):
        self.recorder = Recorder(zembra.load_library(), {})
        self.net = zembra.Net([2, 3, 1], zembra.SIGMOID, library=self.recorder)
        self.net.rate, self.net.momentum = 0.5, 0.5

    def tearDown(self):
        self.net.close()

    def epochs_of_steps(self, epochs):
        steps = self.recorder.steps
        self.assertEqual(len(steps), epochs * len(X))
        return [steps[i * len(X):(i + 1) * len(X)] for i in range(epochs)]

    def test_history_holds_the_mean_error_figure_and_the_true_mse_of_each_epoch(self):
        history = self.net.fit(X, T, 4, seed=3)
        self.assertEqual([record.epoch for record in history], [1, 2, 3, 4])
        for record, steps in zip(history, self.epochs_of_steps(4)):
            errors = [error for _, error, _, _ in steps]
            squares = [(target - output) ** 2 for _, _, output, target in steps]
            self.assertAlmostEqual(record.error, sum(errors) / len(errors), places=15)
            self.assertAlmostEqual(record.mse, sum(squares) / len(squares), places=15)
            self.assertIsInstance(record, zembra.Epoch)

    def test_each_epoch_visits_every_row_once_in_an_order_from_the_seed(self):
        addresses = []
        for seed in (7, 7, 8):
            self.recorder.steps.clear()
            state = random.getstate()
            self.net.fit(X, T, 3, seed=seed)
            self.assertEqual(random.getstate(), state, "the module random must stay untouched")
            orders = [[inputs for inputs, _, _, _ in steps] for steps in self.epochs_of_steps(3)]
            first = sorted(orders[0])
            for order in orders:
                self.assertEqual(sorted(order), first)  # a permutation of the same rows
            targets = [[target for _, _, _, target in steps] for steps in self.epochs_of_steps(3)]
            # Row i's inputs and targets stay together whatever the order.
            rank = {address: i for i, address in enumerate(first)}
            for order, wanted in zip(orders, targets):
                self.assertEqual([T[rank[a]][0] for a in order], wanted)
            addresses.append([[rank[a] for a in order] for order in orders])
        self.assertEqual(addresses[0], addresses[1])
        self.assertNotEqual(addresses[0], addresses[2])
        self.assertGreater(len({tuple(order) for order in addresses[0]}), 1)

        self.recorder.steps.clear()
        self.net.fit(X, T, 2, shuffle=False)
        orders = [[inputs for inputs, _, _, _ in steps] for steps in self.epochs_of_steps(2)]
        self.assertEqual(orders[0], sorted(orders[0]))
        self.assertEqual(orders[0], orders[1])

    def test_a_true_result_from_the_callback_stops_the_training(self):
        seen = []
        history = self.net.fit(X, T, 10, callback=lambda record: seen.append(record) or
                               record.epoch == 3)
        self.assertEqual(seen, history)
        self.assertEqual(len(history), 3)
        self.assertEqual(self.net.fit(X, T, 0), [])

    def test_an_exception_from_the_callback_leaves_the_network_usable(self):
        def interrupt(record):
            raise KeyboardInterrupt

        with self.assertRaises(KeyboardInterrupt):
            self.net.fit(X, T, 5, callback=interrupt)
        self.assertEqual(len(self.net.fit(X, T, 1)), 1)

    def test_bad_arguments_are_refused_before_any_step(self):
        for args, kwargs, error in (((X, T[:-1], 1), {}, ValueError),
                                    (([], [], 1), {}, ValueError),
                                    ((X, [[0.0, 0.0]] * 5, 1), {}, ValueError),
                                    ((X, T, -1), {}, ValueError),
                                    ((X, T, 2 ** 31), {}, ValueError),
                                    ((X, T, 1.5), {}, TypeError),
                                    ((X, T, True), {}, TypeError),
                                    ((X, T, 1), {"callback": 3}, TypeError),
                                    ((X, T, 1), {"seed": []}, TypeError),
                                    ((X, [[0.0]] * 4 + [["x"]], 1), {}, TypeError)):
            with self.subTest(args=args[1:], kwargs=kwargs), self.assertRaises(error):
                self.net.fit(*args, **kwargs)
        self.assertEqual(self.recorder.steps, [])

    def test_learns_xor_as_a_data_set(self):
        # In file order these are the steps of Learning.test_learns_xor, whose
        # settings were tried on 280,000 seeds. (Shuffled, 1 of 3000 seeds
        # tried missed 0.1 after 3000 epochs.)
        with zembra.Net([2, 4, 1], [zembra.SIGMOID, zembra.SOFTSIGN, zembra.SIGMOID]) as net:
            net.rate, net.momentum = 0.5, 0.9
            inputs, targets = [x for x, _ in XOR], [t for _, t in XOR]
            history = net.fit(inputs, targets, 3000, shuffle=False)
            self.assertLess(history[-1].mse, history[0].mse)
            for output, target in zip(net.predict(inputs), targets):
                self.assertAlmostEqual(output[0], target[0], delta=0.1)

    @needs_numpy
    def test_numpy_tables_are_trained_on_in_place(self):
        X_array, T_array = numpy.array(X), numpy.array(T)
        history = self.net.fit(X_array, T_array, 2, seed=1)
        self.assertEqual(len(history), 2)
        starts = {X_array.ctypes.data + i * X_array.strides[0] for i in range(len(X))}
        self.assertEqual({inputs for inputs, _, _, _ in self.recorder.steps}, starts)
        self.assertEqual(self.net.fit(X_array.astype(numpy.float32), T, 1)[0].epoch, 1)


class Shuffling(unittest.TestCase):
    """The generator of the epochs' orders, which the compiled row loops
    repeat (test_rows holds the two to the same bits)."""

    def test_the_generator_is_splitmix64(self):
        # The first draws of the reference implementation from 1234567.
        state, draws = 1234567, []
        for _ in range(5):
            state, value = _order.splitmix64(state)
            draws.append(value)
        self.assertEqual(draws, [6457827717110365317, 3203168211198807973, 9817491932198370423,
                                 4593380528125082431, 16408922859458223821])

    def test_a_seed_gives_the_same_orders_from_release_to_release(self):
        order, state = list(range(10)), _order.state_of(2026)
        orders = []
        for _ in range(2):
            state = _order.shuffle(order, state)
            orders.append(list(order))
        self.assertEqual(orders, [[1, 0, 6, 7, 3, 9, 2, 5, 4, 8], [9, 2, 3, 1, 4, 0, 8, 5, 7, 6]])

    def test_every_order_is_equally_likely(self):
        # 6000 shuffles of three rows, from one seed and from 6000 seeds in
        # a row: each of the 6 orders about 1000 times. A draw from the
        # wrong range gives some orders 889 or 1111 times, or none.
        for how in ("one seed", "seeds in a row"):
            counts = collections.Counter()
            order, state = [0, 1, 2], _order.state_of(1)
            for seed in range(6000):
                if how != "one seed":
                    order, state = [0, 1, 2], _order.state_of(seed)
                state = _order.shuffle(order, state)
                counts[tuple(order)] += 1
            with self.subTest(how=how):
                self.assertEqual(len(counts), 6)
                for count in counts.values():
                    self.assertLess(abs(count - 1000), 100, counts)

    def test_what_each_seed_stands_for(self):
        cases = [
            (3, 3), (True, 1), (3.0, 3), (-1, 2 ** 64 - 1), (2 ** 64 + 5, 5),
            (0.5, 0x3FE0000000000000), ("text", _order.state_of(b"text")),
            (bytearray(b"text"), _order.state_of(b"text")),
        ]
        for seed, state in cases:
            with self.subTest(seed=seed):
                self.assertEqual(_order.state_of(seed), state)
        self.assertNotEqual(_order.state_of("text"), _order.state_of("texts"))

    def test_without_a_seed_each_fit_draws_a_fresh_order(self):
        recorder = Recorder(zembra.load_library(), {})
        rows = [[i / 8, 0.0] for i in range(8)]
        orders = []
        with zembra.Net([2, 1], zembra.SIGMOID, library=recorder) as net:
            for _ in range(2):
                recorder.steps.clear()
                net.fit(rows, [[0.5]] * 8, 3)
                orders.append([inputs for inputs, _, _, _ in recorder.steps])
        base = [min(order) for order in orders]
        # Two equal runs of 3 epochs of 8 rows: a chance of 1 in 40320**3.
        self.assertNotEqual([a - base[0] for a in orders[0]], [a - base[1] for a in orders[1]])


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


class Progress(unittest.TestCase):
    """The line on standard error, against a clock of the test's own."""

    def fit_with_clock(self, readings, stream, epochs):
        clock = iter(readings)
        with zembra.Net([2, 1], zembra.SIGMOID) as net, \
                mock.patch.object(_fit, "clock", lambda: next(clock)), \
                mock.patch("sys.stderr", stream):
            net.rate = 0.1
            return net.fit(X, T, epochs, progress=True)

    def test_a_terminal_gets_one_line_rewritten_with_the_time_left(self):
        stream = FakeTerminal()
        # Start, one reading per epoch, and the end.
        history = self.fit_with_clock([0.0, 2.0, 2.05, 4.0, 4.5, 6.0], stream, 5)
        writes = stream.getvalue().split("\r")[1:]
        self.assertEqual(len(writes), 4, writes)  # epoch 2 came too soon after epoch 1
        self.assertTrue(writes[0].startswith("epoch 1/5  error "), writes[0])
        self.assertIn(f"error {history[0].error:.3e}  mse {history[0].mse:.3e}", writes[0])
        self.assertTrue(writes[0].rstrip().endswith("8s left"), writes[0])   # 2 s x 4 to go
        self.assertTrue(writes[1].startswith("epoch 3/5"), writes[1])
        self.assertTrue(writes[1].rstrip().endswith("3s left"), writes[1])   # 4/3 s x 2 to go
        self.assertTrue(writes[2].startswith("epoch 4/5"), writes[2])
        self.assertTrue(writes[3].startswith("epoch 5/5"), writes[3])
        self.assertTrue(writes[3].endswith("took 6s\n"), writes[3])
        self.assertNotIn("\n", "".join(writes[:3]))

    def test_elsewhere_only_the_last_state_is_written(self):
        stream = io.StringIO()
        self.fit_with_clock([0.0, 125.0], stream, 3)
        self.assertRegex(stream.getvalue(), r"^epoch 3/3  error \S+  mse \S+  took 2m05s\n$")

    def test_a_run_cut_short_does_not_read_as_finished(self):
        def interrupt(record):
            if record.epoch == 2:
                raise KeyboardInterrupt
        # The clock is read at the start, by a terminal's line at each epoch,
        # and at the end.
        for stream, readings in ((io.StringIO(), [0.0, 3.0]),
                                 (FakeTerminal(), [0.0, 1.0, 2.0, 3.0])):
            clock = iter(readings)
            with self.subTest(terminal=stream.isatty()), \
                    zembra.Net([2, 1], zembra.SIGMOID) as net, \
                    mock.patch.object(_fit, "clock", lambda: next(clock)), \
                    mock.patch("sys.stderr", stream):
                with self.assertRaises(KeyboardInterrupt):
                    net.fit(X, T, 5, progress=True, callback=interrupt)
                last = stream.getvalue().split("\r")[-1]
                self.assertRegex(last, r"^epoch 2/5  error \S+  mse \S+  stopped after 3s\n$")

    def test_no_standard_error_or_a_broken_one_costs_only_the_line(self):
        class Broken(FakeTerminal):
            def write(self, text):
                raise OSError(28, "No space left on device")

        for stream in (None, Broken()):
            with self.subTest(stream=stream), zembra.Net([2, 1], zembra.SIGMOID) as net, \
                    mock.patch("sys.stderr", stream):
                net.rate = 0.1
                history = net.fit(X, T, 3, progress=True)
                self.assertEqual([record.epoch for record in history], [1, 2, 3])

    def test_durations_read_shortly(self):
        self.assertEqual([_fit.duration(s) for s in (0.4, 59.4, 60, 3599, 3600, 7625)],
                         ["0s", "59s", "1m00s", "59m59s", "1h00m", "2h07m"])


if __name__ == "__main__":
    unittest.main()
