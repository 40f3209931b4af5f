"""The network object against the built shared library: learning, settings,
kinds, shapes, lifetime and how the library is found.

ctest sets ZEMBRA_LIBRARY to the freshly built library.
"""

import copy
import gc
import os
import pickle
import re
import shutil
import sys
import tempfile
import unittest

import zembra
from support import ROOT, XOR, Spy, child, describe, needs_numpy, numpy

try:
    import resource
except ImportError:
    resource = None


def sigmoid_error(outputs, targets):
    """The error figure of a sigmoid output layer: the derivative at the net
    input is output * (1 - output)."""
    deltas = [(t - o) * o * (1.0 - o) for o, t in zip(outputs, targets)]
    return sum(d ** 2 for d in deltas) / len(deltas)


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
        self.assertEqual(zembra.KINDS["tanh"], zembra.TANH)


class KindsByName(unittest.TestCase):
    class Created(Spy):
        """Keeps the per-neuron kinds that reach Net_new or Net_new_ex."""

        def __init__(self, library):
            super().__init__(library)
            self.kinds = []
            new, new_ex = self.Net_new, self.Net_new_ex

            def net_new(count, sizes, kinds):
                self.kinds.append([[kinds[i]] * sizes[i] for i in range(count)])
                return new(count, sizes, kinds)

            def net_new_ex(count, sizes, table):
                self.kinds.append([table[i][:sizes[i]] for i in range(count)])
                return new_ex(count, sizes, table)

            self.Net_new, self.Net_new_ex = net_new, net_new_ex

    def test_names_stand_for_their_kinds_wherever_a_kind_does(self):
        S, T, G, F, N, P = (zembra.SIGMOID, zembra.TANH, zembra.GAUSSIAN, zembra.SOFTSIGN,
                            zembra.SINE, zembra.STEP)
        cases = [
            ("tanh", [[T] * 2, [T] * 3, [T] * 2]),
            (["sigmoid", "TANH", " softsign "], [[S] * 2, [T] * 3, [F] * 2]),
            (("sine", P, 0), [[N] * 2, [P] * 3, [0] * 2]),
            ([["tanh", "sigmoid"], "gaussian", [S, "step"]], [[T, S], [G] * 3, [S, P]]),
        ]
        created = self.Created(zembra.load_library())
        for kinds, expected in cases:
            with self.subTest(kinds=kinds):
                with zembra.Net([2, 3, 2], kinds, library=created):
                    self.assertEqual(created.kinds[-1], expected)

    def test_an_unknown_name_is_refused_as_the_estimators_refuse_it(self):
        kinds = "sigmoid, tanh, gaussian, softsign, sine, step"
        cases = [
            ("relu", f"kinds='relu' is not a kind; the kinds are {kinds}"),
            (["tanh", "tanhh", 1], "kinds[1]='tanhh' is not a kind"),
            ([["tanh", ""], 1, 1], "kinds[0][1]='' is not a kind"),
        ]
        spy = Spy(zembra.load_library())
        for given, message in cases:
            with self.subTest(kinds=given), self.assertRaises(ValueError) as caught:
                zembra.Net([2, 3, 1], given, library=spy)
            self.assertTrue(str(caught.exception).startswith(message), caught.exception)
        with self.assertRaises(ValueError) as caught:
            zembra.Classifier(activation="relu").fit([[0.0], [1.0]], [0, 1])
        self.assertEqual(str(caught.exception), f"activation='relu' is not a kind; "
                                                f"the kinds are {kinds}")
        self.assertEqual(spy.created, [])


class Shapes(unittest.TestCase):
    def test_bad_shapes_and_kinds_are_refused_before_the_library_is_called(self):
        class Lying:
            def __len__(self):
                return 3

            def __iter__(self):
                return iter([2, 1])

        cases = [
            ([], 1, ValueError),
            ([3], 1, ValueError),
            ([2, 0], 1, ValueError),
            ([2, -1, 1], 1, ValueError),
            ([2, 2 ** 31], 1, ValueError),
            ([2, 10 ** 400], 1, ValueError),
            ([46341, 46341], 1, ValueError),
            ([2.0, 1], 1, TypeError),
            ("21", 1, TypeError),
            (3, 1, TypeError),
            ({2: "a", 1: "b"}, 1, TypeError),
            ({2, 1}, 1, TypeError),
            (Lying(), 1, ValueError),
            ((size for size in (2, 1)), 1, TypeError),
            ([2, 1], [1], ValueError),
            ([2, 1], [1, 1, 1], ValueError),
            ([2, 1], [1, 1.0], TypeError),
            ([2, 1], [1, 2 ** 31], ValueError),
            ([2, 1], 1.5, TypeError),
            ([2, 1], b"sigmoid", TypeError),
            ([2, 1], {1: 1, 2: 1}, TypeError),
            ([2, 1], [[1, 1], [1, 1]], ValueError),
            ([2, 1], [[1], [1]], ValueError),
            ([2, 1], [[1, b"1"], [1]], TypeError),
        ]
        spy = Spy(zembra.load_library())
        for sizes, kinds, error in cases:
            with self.subTest(sizes=sizes, kinds=kinds), self.assertRaises(error):
                zembra.Net(sizes, kinds, library=spy)
        self.assertEqual(spy.created, [])

    @needs_numpy
    def test_numpy_integers_stand_wherever_integers_do(self):
        spy = Spy(zembra.load_library())
        plain = zembra.Net([2, 3, 1], [1, 2, 1], library=spy)
        for sizes, kinds in ((numpy.array([2, 3, 1]), numpy.array([1, 2, 1])),
                             ([numpy.int32(2), numpy.int64(3), 1], numpy.int64(1)),
                             ((2, 3, 1), [numpy.array([1, 1]), numpy.array([2, 2, 2]), [1]]),
                             (numpy.array([2, 3, 1], dtype=numpy.uint8), numpy.array(1))):
            with self.subTest(sizes=sizes, kinds=kinds):
                with zembra.Net(sizes, kinds, library=spy) as net:
                    self.assertEqual(net.sizes, (2, 3, 1))
                    self.assertIs(type(net.sizes[0]), int)
                    net.type = numpy.int16(7)
                    self.assertEqual(net.type, 7)
        for refused in (numpy.array([1.0, 1.0, 1.0]), numpy.array([1, 1])):
            with self.subTest(kinds=refused), self.assertRaises((TypeError, ValueError)):
                zembra.Net([2, 3, 1], refused, library=spy)
        # A NumPy seed seeds as the Python integer of the same value.
        rows = [[i / 8, 1 - i / 8] for i in range(8)]
        orders = []
        for seed in (3, numpy.int64(3), numpy.uint32(3)):
            spy.train_args.clear()
            plain.fit(rows, [[0.5]] * 8, numpy.int32(2), seed=seed)
            addresses = [inputs for inputs, _, _ in spy.train_args]
            orders.append([address - min(addresses) for address in addresses])  # row offsets
        self.assertEqual(orders[0], orders[1])
        self.assertEqual(orders[0], orders[2])
        plain.close()

    def test_settings_refuse_what_is_no_number_or_out_of_range(self):
        with zembra.Net([2, 3], zembra.SIGMOID) as net:
            for name, value, error in (("rate", "fast", TypeError), ("rate", None, TypeError),
                                       ("rate", 10 ** 400, ValueError),
                                       ("momentum", b"1", TypeError), ("momentum", 1j, TypeError),
                                       ("type", 2 ** 31, ValueError), ("type", 1.5, TypeError)):
                with self.subTest(name=name, value=value), self.assertRaises(error):
                    setattr(net, name, value)
            self.assertEqual((net.rate, net.momentum, net.type), (0.0, 0.0, 0))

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


class Lifetime(unittest.TestCase):
    def setUp(self):
        self.spy = Spy(zembra.load_library())

    def test_close_releases_once_and_every_later_call_is_a_value_error(self):
        net = zembra.Net([2, 1], zembra.SIGMOID, library=self.spy)
        net.close()
        net.close()
        self.assertEqual(self.spy.freed, self.spy.created)
        self.assertTrue(net.closed)
        for call in (lambda: net.exec([0.0, 0.0]), lambda: net.train([0.0, 0.0], [0.0]),
                     lambda: net.predict([[0.0, 0.0]]), lambda: net.fit([[0.0, 0.0]], [[0.0]], 1),
                     lambda: setattr(net, "rate", 0.1), lambda: setattr(net, "type", 1),
                     net.__enter__):
            self.assertRaises(ValueError, call)
        net = None  # the last reference: collecting it must not free again
        gc.collect()
        self.assertEqual(len(self.spy.freed), 1)

    def test_with_block_and_garbage_collection_release(self):
        with zembra.Net([2, 1], zembra.SIGMOID, library=self.spy) as net:
            self.assertEqual(self.spy.freed, [])
        self.assertEqual(len(self.spy.freed), 1)
        net = zembra.Net([2, 1], zembra.SIGMOID, library=self.spy)
        del net
        gc.collect()
        self.assertEqual(self.spy.freed, self.spy.created)

    def test_an_object_never_initialised_is_closed(self):
        net = zembra.Net.__new__(zembra.Net)
        self.assertTrue(net.closed)
        self.assertRaises(ValueError, net.exec, [0.0])
        net.close()

    def test_networks_still_open_at_exit_are_released(self):
        result = child("""
            import zembra
            library = zembra.load_library()
            class Recording(zembra.Library):
                def __init__(self):
                    self.__dict__.update(library.__dict__)
                    self.Net_free = self.free
                def free(self, handle):
                    print("freed", handle, flush=True)
                    library.Net_free(handle)
            nets = [zembra.Net([2, 1], 1, library=Recording()) for _ in range(3)]
            nets[0].close()
            print("exit")
        """)
        self.assertEqual(result.returncode, 0, describe(result))
        lines = result.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["freed", "exit", "freed", "freed"])
        self.assertEqual(len({line.split()[1] for line in lines if line != "exit"}), 3)


FIRST_LIBRARY = os.environ.get("ZEMBRA_TEST_FIRST_LIBRARY")


def trained(net, steps=20):
    """net after a few steps with its settings set, so that every part of
    its state (changes, deltas, outputs) differs from a fresh one's."""
    net.rate, net.momentum, net.type = 0.3, 0.6, -7
    for i in range(steps):
        inputs, targets = XOR[i % 4]
        net.train(inputs[:net.sizes[0]], targets * net.sizes[-1])
    return net


class Keeping(unittest.TestCase):
    """Seeded creation, saving and loading, through libzembra_ext."""

    def setUp(self):
        if not zembra.load_library().has_state:
            self.skipTest("the library under test is not libzembra_ext")

    def test_one_seed_and_shape_give_one_network(self):
        shapes = [([2, 4, 1], zembra.SIGMOID), ([2, 3, 2], [[1, 1], [2, 3, 4], [5, 6]])]
        for sizes, kinds in shapes:
            with self.subTest(sizes=sizes):
                first, again = (zembra.Net(sizes, kinds, seed=12345) for _ in range(2))
                other = zembra.Net(sizes, kinds, seed=12346)
                self.assertEqual(first.to_bytes(), again.to_bytes())
                self.assertNotEqual(first.to_bytes(), other.to_bytes())
                self.assertEqual(first.predict([[0.2, 0.7]]), again.predict([[0.2, 0.7]]))
        # A NumPy integer seeds as its value; the seed is the library's 32 bits.
        if numpy is not None:
            self.assertEqual(zembra.Net([2, 1], 1, seed=numpy.uint32(7)).to_bytes(),
                             zembra.Net([2, 1], 1, seed=7).to_bytes())
        zembra.Net([2, 1], 1, seed=2 ** 32 - 1).close()
        for seed, error in ((-1, ValueError), (2 ** 32, ValueError), (1.0, TypeError),
                            (True, TypeError), ("7", TypeError)):
            with self.subTest(seed=seed), self.assertRaises(error):
                zembra.Net([2, 1], 1, seed=seed)

    def test_a_loaded_network_carries_on_as_the_original_would(self):
        original = trained(zembra.Net([2, 3, 2], [1, [2, 4, 1], [3, 99]], seed=5))
        data = original.to_bytes()
        for copy_of in (lambda n: zembra.Net.from_bytes(data),
                        lambda n: zembra.Net.from_bytes(bytearray(data)),
                        lambda n: zembra.Net.from_bytes(memoryview(data)),
                        copy.copy, copy.deepcopy, lambda n: pickle.loads(pickle.dumps(n)),
                        lambda n: pickle.loads(pickle.dumps(n, protocol=0))):
            twin = copy_of(original)
            with self.subTest(copy_of=copy_of), twin:
                self.assertEqual((twin.sizes, twin.rate, twin.momentum, twin.type),
                                 ((2, 3, 2), 0.3, 0.6, -7))
                self.assertEqual(twin._output_kinds, (3, 99))
                self.assertEqual(twin.to_bytes(), data)
                # The same steps give the same bits, and the two are apart:
                # training the copy leaves the original as it was.
                self.assertEqual(trained(twin, 5).to_bytes(),
                                 trained(zembra.Net.from_bytes(data), 5).to_bytes())
                self.assertEqual(original.to_bytes(), data)
        self.assertIs(copy.deepcopy(original).library, original.library)

    def test_the_file_of_the_first_format_version_loads_and_is_made_again(self):
        with open(os.path.join(ROOT, "tests", "saved", "network-1.bin"), "rb") as file:
            saved = file.read()
        with zembra.Net.from_bytes(saved) as net:
            self.assertEqual((net.sizes, net.rate, net.momentum, net.type, net._output_kinds),
                             ((3, 4, 2), 0.25, 0.5, -3, (4, 4)))
            self.assertEqual(net.to_bytes(), saved)
        # The same creation and calls from Python give the same bytes.
        with zembra.Net([3, 4, 2], [[0, 9, 4], [4, 6, 12, 4], [4, 4]], seed=20270104) as net:
            net.rate, net.momentum, net.type = 0.25, 0.5, -3
            for step in range(5):
                net.train([step / 4 - 0.5, 0.75 - step / 8, 1.0 if step % 2 == 0 else -1.0],
                          [0.5, step / 8 - 0.25])
            net.exec([0.125, -0.375, 0.625])
            self.assertEqual(net.to_bytes(), saved)

    def test_a_pickled_network_goes_on_in_another_process(self):
        original = trained(zembra.Net([2, 3, 1], zembra.TANH, seed=3))
        with tempfile.TemporaryDirectory() as place:
            path = os.path.join(place, "net.pickle")
            with open(path, "wb") as file:
                pickle.dump(original, file)
            result = child(f"""
                import pickle
                with open({path!r}, "rb") as file:
                    net = pickle.load(file)
                net.train([0.5, -0.5], [0.25])
                print(net.library.path, net.to_bytes().hex())
            """)
        self.assertEqual(result.returncode, 0, describe(result))
        original.train([0.5, -0.5], [0.25])
        self.assertEqual(result.stdout.split(), [original.library.path,
                                                 original.to_bytes().hex()])

    def test_bytes_that_are_not_a_network_are_refused(self):
        data = trained(zembra.Net([2, 3, 1], 1)).to_bytes()
        flipped = bytearray(data)
        flipped[len(data) // 2] ^= 0x10
        for bad in (b"", data[:-1], data[:47], bytes(flipped), data + b"\0", b"\0" * len(data)):
            with self.subTest(size=len(bad)), self.assertRaises(ValueError):
                zembra.Net.from_bytes(bad)
        for bad in ("text", 42, [1, 2], None):
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                zembra.Net.from_bytes(bad)
        closed = zembra.Net([2, 1], 1)
        closed.close()
        for attempt in (lambda: closed.to_bytes(), lambda: copy.copy(closed),
                        lambda: pickle.dumps(closed)):
            with self.assertRaises(ValueError):
                attempt()

    @unittest.skipUnless(FIRST_LIBRARY, "ZEMBRA_TEST_FIRST_LIBRARY does not name libzembra")
    def test_libzembra_alone_says_what_is_missing(self):
        first = zembra.load_library(FIRST_LIBRARY)
        self.assertFalse(first.has_state)
        net = zembra.Net([2, 1], 1, library=first)
        self.assertFalse(net.library_has_state)
        data = zembra.Net([2, 1], 1).to_bytes()
        for attempt in (lambda: zembra.Net([2, 1], 1, library=first, seed=1), net.to_bytes,
                        lambda: zembra.Net.from_bytes(data, library=first)):
            with self.assertRaises(zembra.MissingLibraryError) as caught:
                attempt()
            self.assertIn("libzembra_ext", str(caught.exception))
            self.assertIn(FIRST_LIBRARY, str(caught.exception))

    @unittest.skipUnless(FIRST_LIBRARY, "ZEMBRA_TEST_FIRST_LIBRARY does not name libzembra")
    def test_the_row_loops_call_the_library_that_made_the_network(self):
        import ctypes
        for library in (zembra.load_library(), zembra.load_library(FIRST_LIBRARY)):
            with zembra.Net([2, 1], 1, library=library) as net:
                if net._rows is None:
                    self.skipTest("the compiled row loops are not built")
                self.assertEqual(net._rows._train_step,
                                 ctypes.cast(library.NetTrain, ctypes.c_void_p).value)
                self.assertEqual(net._rows._exec_step,
                                 ctypes.cast(library.NetExec, ctypes.c_void_p).value)


class Finding(unittest.TestCase):
    """The order: the library argument, ZEMBRA_LIBRARY, the copy inside the
    package, the installed library."""

    def setUp(self):
        self.built = os.environ.get("ZEMBRA_LIBRARY")
        if not self.built:
            self.skipTest("ZEMBRA_LIBRARY does not name the built library")

    def test_an_explicit_library_comes_before_the_environment(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir", "libzembra.so")
        result = child(f"""
            import zembra
            net = zembra.Net([2, 1], 1, library={self.built!r})
            print(net.library.path)
            try:
                zembra.load_library()
            except OSError as error:
                print("ZEMBRA_LIBRARY" in str(error), {missing!r} in str(error))
        """, env={"ZEMBRA_LIBRARY": missing})
        self.assertEqual(result.returncode, 0, describe(result))
        self.assertEqual(result.stdout.split(), [self.built, "True", "True"])

    @unittest.skipUnless(FIRST_LIBRARY, "ZEMBRA_TEST_FIRST_LIBRARY does not name libzembra")
    def test_the_copies_in_the_package_then_the_installed_library_the_second_first(self):
        names = zembra._library
        with tempfile.TemporaryDirectory() as place:
            package = os.path.join(place, "zembra")
            shutil.copytree(os.path.join(ROOT, "python", "zembra"), package,
                            ignore=shutil.ignore_patterns("__pycache__", "*.so*", "*.dll"))
            shutil.copyfile(FIRST_LIBRARY, os.path.join(package, names.PACKAGED_NAME))
            shutil.copyfile(self.built, os.path.join(package, names.PACKAGED_EXT_NAME))
            code = """
                import zembra
                with zembra.Net([2, 1], 1) as net:
                    assert 0.0 < net.exec([0.5, 0.5])[0] < 1.0
                print(zembra.__file__.startswith(%r), zembra.load_library().path,
                      zembra.load_library().has_state)
            """ % place
            unset = {"ZEMBRA_LIBRARY": "", "PYTHONPATH": place}
            found = []
            # Each run takes the first found, then that copy goes: libzembra_ext
            # before libzembra in the package, then by their sonames.
            for remove in (names.PACKAGED_EXT_NAME, names.PACKAGED_NAME, None):
                result = child(code, env=dict(unset, LD_LIBRARY_PATH=os.path.dirname(
                    os.path.realpath(self.built))))
                self.assertEqual(result.returncode, 0, describe(result))
                found.append(result.stdout.split())
                if remove:
                    os.remove(os.path.join(package, remove))
            self.assertEqual(found, [
                ["True", os.path.join(package, names.PACKAGED_EXT_NAME), "True"],
                ["True", os.path.join(package, names.PACKAGED_NAME), "False"],
                ["True", names.SYSTEM_EXT_NAME, "True"]])
            # ZEMBRA_LIBRARY names exactly the one to load.
            from_env = child(code, env=dict(unset, ZEMBRA_LIBRARY=FIRST_LIBRARY))
            self.assertEqual(from_env.stdout.split(), ["True", FIRST_LIBRARY, "False"],
                             describe(from_env))

    def test_one_library_object_per_path(self):
        self.assertIs(zembra.load_library(), zembra.load_library(self.built))

    def test_a_missing_library_is_an_os_error_naming_the_way_out(self):
        missing = os.path.join(os.path.dirname(__file__), "no-such-libzembra.so")
        with self.assertRaises(OSError) as caught:
            zembra.load_library(missing)
        self.assertIn(missing, str(caught.exception))
        self.assertNotIn("ZEMBRA_LIBRARY", str(caught.exception))  # no help to a given path
        # With the variable set, the advice is about the variable: setting it
        # again would not help. The message carries no prefix of its own, so
        # the command's "zembra: " is not doubled.
        result = child("""
            import zembra
            try:
                zembra.Net([2, 1], 1)
            except OSError as error:
                print(error)
        """, env={"ZEMBRA_LIBRARY": missing})
        self.assertEqual(result.returncode, 0, describe(result))
        self.assertIn(missing, result.stdout)
        self.assertIn("ZEMBRA_LIBRARY names it: correct or unset that variable", result.stdout)
        self.assertNotIn("set ZEMBRA_LIBRARY", result.stdout)
        self.assertFalse(result.stdout.startswith("zembra:"), result.stdout)


class Package(unittest.TestCase):
    def test_the_package_the_header_and_the_metadata_name_one_version(self):
        with open(os.path.join(ROOT, "include", "zembra.h")) as file:
            text = file.read()
        header = ".".join(
            re.search(r"^#define ZEMBRA_VERSION_%s (\d+)$" % part, text, re.M).group(1)
            for part in ("MAJOR", "MINOR", "PATCH"))
        with open(os.path.join(ROOT, "pyproject.toml")) as file:
            metadata = re.search(r'^version = "([^"]+)"', file.read(), re.M).group(1)
        self.assertEqual((zembra.__version__, metadata), (header, header))


if __name__ == "__main__":
    unittest.main()
