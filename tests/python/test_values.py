"""What the module takes as vectors and tables, what it refuses, and which
inputs reach the library without a copy."""

import array
import ctypes
import fractions
import unittest

import zembra
from support import Spy, needs_numpy, numpy


class Lying:
    """Claims a length its iteration does not keep."""

    def __init__(self, length, values):
        self.length, self.values = length, values

    def __len__(self):
        return self.length

    def __iter__(self):
        return iter(self.values)


class Endless:
    def __len__(self):
        return 2

    def __iter__(self):
        while True:
            yield 0.5


class Indexed:
    """A sequence by the old protocol: __len__ and __getitem__ only."""

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return 0.25 * (i + 1)


class KeyedByName:
    """Looks like a sequence to len() but wants keys, not indices."""

    def __len__(self):
        return 2

    def __getitem__(self, key):
        return {"a": 0.25, "b": 0.5}[key]


class Pair(ctypes.Structure):
    _fields_ = [("a", ctypes.c_double), ("b", ctypes.c_double)]


class Acceptance(unittest.TestCase):
    def setUp(self):
        self.net = zembra.Net([2, 3], zembra.SIGMOID)
        self.expected = self.net.exec([0.25, 0.5])

    def tearDown(self):
        self.net.close()

    def test_every_kind_of_sequence_of_numbers_gives_the_same_outputs(self):
        for inputs in ([0.25, 0.5], (0.25, 0.5), array.array("d", [0.25, 0.5]),
                       memoryview(array.array("d", [0.25, 0.5])), Indexed(),
                       [fractions.Fraction(1, 4), fractions.Fraction(1, 2)],
                       (ctypes.c_double * 2)(0.25, 0.5), array.array("f", [0.25, 0.5]),
                       (ctypes.c_float * 2)(0.25, 0.5)):
            with self.subTest(inputs=type(inputs).__name__):
                self.assertEqual(self.net.exec(inputs), self.expected)
        self.assertEqual(len(self.net.exec(range(2))), 3)
        self.assertEqual(len(self.net.exec([True, 1])), 3)
        # Infinities and NaN are doubles like any other and pass as they are.
        self.assertEqual(len(self.net.exec([float("inf"), float("nan")])), 3)

    def test_what_is_not_an_ordered_sequence_of_numbers_is_refused(self):
        cases = [
            ({0.25: 1, 0.5: 2}, TypeError),           # its keys would become the inputs
            ({0.25, 0.5}, TypeError),                 # in no particular order
            ({0.25: 1, 0.5: 2}.keys(), TypeError),
            ("ab", TypeError),
            (b"ab", TypeError),
            (bytearray(b"ab"), TypeError),
            (0.5, TypeError),
            (None, TypeError),
            ((v for v in (0.25, 0.5)), TypeError),    # no length to check
            ([0.25, None], TypeError),
            ([0.25, "0.5"], TypeError),
            ([0.25, 1j], TypeError),
            ([0.25, [0.5]], TypeError),
            (Lying(2, [0.25]), ValueError),           # would run as [0.25, 0.0]
            (Lying(2, [0.25, 0.5, 1.0]), ValueError),
            (Lying(-1, []), ValueError),
            (Endless(), ValueError),
            ([10 ** 400, 0.5], ValueError),
            ((10 ** 400, 0.5), ValueError),
            ([fractions.Fraction(10 ** 400), 0.5], ValueError),
            ([0.25], ValueError),
            ([0.25, 0.5, 1.0], ValueError),
            ([], ValueError),
            (array.array("d", [0.25]), ValueError),
            (memoryview(bytes(16)).cast("d", (1, 2)), ValueError),
            (KeyedByName(), TypeError),
            (memoryview(array.array("u", "ab")), TypeError),
            ((Pair * 2)(), TypeError),
        ]
        for inputs, error in cases:
            with self.subTest(inputs=inputs):
                self.assertRaises(error, self.net.exec, inputs)
                self.assertRaises(error, self.net.train, inputs, [0.0, 0.0, 0.0])
        for targets, error in (("abc", TypeError), (b"abc", TypeError), ({1, 2, 3}, TypeError),
                               (dict.fromkeys((1, 2, 3)), TypeError), (0.5, TypeError),
                               ([0.0, 0.0, "x"], TypeError), ([0.0] * 2, ValueError),
                               ([0.0] * 4, ValueError), (Lying(3, [0.0] * 2), ValueError),
                               ([0.0, 0.0, 10 ** 400], ValueError)):
            with self.subTest(targets=targets):
                self.assertRaises(error, self.net.train, [0.25, 0.5], targets)

    def test_out_takes_only_a_writable_float64_buffer_of_the_output_size(self):
        out = array.array("d", [0.0] * 3)
        self.assertIs(self.net.exec([0.25, 0.5], out=out), out)
        self.assertEqual(list(out), self.expected)
        self.assertIs(self.net.train([0.25, 0.5], [0.0] * 3, out=out)[0], out)
        # A wrong kind of object is a TypeError, a wrong length a ValueError,
        # as for every other vector.
        for bad, error in (([0.0] * 3, TypeError), (array.array("f", [0.0] * 3), TypeError),
                           (memoryview(bytes(24)).cast("d"), TypeError), (bytearray(24), TypeError),
                           (3, TypeError), (array.array("d", [0.0] * 2), ValueError),
                           (memoryview(array.array("d", [0.0] * 6)).cast("B").cast("d", (2, 3)),
                            ValueError)):
            with self.subTest(out=bad), self.assertRaises(error):
                self.net.exec([0.25, 0.5], out=bad)

    def test_train_refuses_an_out_over_its_targets(self):
        # The outputs would overwrite the targets before the step reads them:
        # an error figure of 0.0 and targets changed, silently.
        buffer = array.array("d", [0.5] * 5)
        view = memoryview(buffer)
        for out, targets in ((view[0:3], view[0:3]), (view[0:3], view[1:4]),
                             (view[2:5], view[0:3])):
            with self.subTest(out=out.obj, targets=targets.obj), self.assertRaises(ValueError):
                self.net.train([0.25, 0.5], targets, out=out)
        self.assertEqual(list(buffer), [0.5] * 5)
        # Apart they train, and so do outputs written over the inputs, which
        # the library reads before it writes any output.
        self.net.train([0.25, 0.5], view[3:5].tolist() + [0.5], out=view[0:3])
        inputs_and_outputs = array.array("d", [0.25, 0.5, 0.0])
        outputs, _ = self.net.train(inputs_and_outputs[0:2], [0.0] * 3,
                                    out=memoryview(inputs_and_outputs)[0:3])
        self.assertEqual(list(inputs_and_outputs), self.expected)

    def test_tables_take_rows_as_vectors_and_name_the_bad_row(self):
        rows = [[0.25, 0.5], (0.25, 0.5), array.array("d", [0.25, 0.5])]
        self.assertEqual(self.net.predict(rows), [self.expected] * 3)
        self.assertEqual(self.net.predict([]), [])
        for table, error, where in (([[0.25, 0.5], [0.25]], ValueError, "X[1]"),
                                    ([[0.25, 0.5], [0.25, "x"]], TypeError, "X[1][1]"),
                                    ([[0.25, 0.5], 7], TypeError, "X[1]"),
                                    ([[0.25, 0.5], [10 ** 400, 0]], ValueError, "X[1][0]"),
                                    ({(0.25, 0.5)}, TypeError, "X"),
                                    ("ab", TypeError, "X"),
                                    (array.array("d", [0.25, 0.5]), TypeError, "X[0]")):
            with self.subTest(table=table):
                with self.assertRaises(error) as caught:
                    self.net.predict(table)
                self.assertIn(where, str(caught.exception))


class ZeroCopy(unittest.TestCase):
    """A float64 buffer reaches the library at its own address; anything else
    is converted, and gives the same outputs."""

    def setUp(self):
        self.spy = Spy(zembra.load_library())
        self.net = zembra.Net([2, 3], zembra.SIGMOID, library=self.spy)

    def tearDown(self):
        self.net.close()

    def test_array_of_doubles_and_memoryview_pass_by_address(self):
        inputs = array.array("d", [0.25, 0.5])
        targets = array.array("d", [0.1, 0.2, 0.3])
        out = array.array("d", [0.0] * 3)
        self.net.exec(inputs, out=out)
        self.net.train(memoryview(inputs), targets, out=memoryview(out))
        self.assertEqual(self.spy.exec_args, [(inputs.buffer_info()[0], out.buffer_info()[0])])
        self.assertEqual(self.spy.train_args, [(inputs.buffer_info()[0], out.buffer_info()[0],
                                                targets.buffer_info()[0])])

    def test_a_read_only_double_buffer_is_copied_once_and_read_the_same(self):
        data = array.array("d", [0.25, 0.5]).tobytes()
        outputs = self.net.exec(memoryview(data).cast("d"))
        self.assertEqual(outputs, self.net.exec([0.25, 0.5]))

    def test_other_buffers_are_converted(self):
        inputs = array.array("f", [0.25, 0.5])
        self.net.exec(inputs)
        self.assertNotEqual(self.spy.exec_args[0][0], inputs.buffer_info()[0])
        expected = self.net.exec([0.25, 0.5])
        # Doubles in either byte order (ctypes exports them as '<d' and '>d',
        # as NumPy does its '>f8' arrays), read as the numbers they hold.
        for double in (ctypes.c_double.__ctype_le__, ctypes.c_double.__ctype_be__):
            inputs = (double * 2)(0.25, 0.5)
            with self.subTest(format=memoryview(inputs).format):
                self.assertEqual(self.net.exec(inputs), expected)
                self.assertEqual(self.net.predict([inputs]), [expected])

    def test_buffers_of_raw_bytes_are_refused_as_bytes_are(self):
        for inputs in (memoryview(b"ab"), memoryview(bytearray(2)), array.array("B", [1, 2]),
                       array.array("b", [1, 2]), memoryview(b"ab").cast("c")):
            with self.subTest(inputs=inputs), self.assertRaises(TypeError):
                self.net.exec(inputs)

    @needs_numpy
    def test_numpy_float64_arrays_pass_by_address_and_give_ndarrays_back(self):
        inputs = numpy.array([0.25, 0.5])
        targets = numpy.array([0.1, 0.2, 0.3])
        out = numpy.zeros(3)
        result = self.net.exec(inputs)
        self.assertIsInstance(result, numpy.ndarray)
        self.assertEqual(result.tolist(), self.net.exec([0.25, 0.5]))
        self.assertIs(self.net.exec(inputs, out=out), out)
        outputs, _ = self.net.train(inputs, targets)
        self.assertIsInstance(outputs, numpy.ndarray)
        self.net.train(inputs, targets, out=out)
        self.assertEqual(self.spy.exec_args[0][0], inputs.ctypes.data)
        self.assertEqual(self.spy.exec_args[2], (inputs.ctypes.data, out.ctypes.data))
        self.assertEqual(self.spy.train_args[1],
                         (inputs.ctypes.data, out.ctypes.data, targets.ctypes.data))
        # Read-only arrays are read where they lie too.
        frozen = numpy.frombuffer(inputs.tobytes())
        self.assertFalse(frozen.flags.writeable)
        self.net.exec(frozen)
        self.assertEqual(self.spy.exec_args[-1][0], frozen.ctypes.data)

    @needs_numpy
    def test_numpy_arrays_of_other_layouts_and_types_are_converted(self):
        expected = self.net.exec([0.25, 0.5])
        for inputs in (numpy.array([0.25, 0.5], dtype=numpy.float32),
                       numpy.array([0.25, 9.0, 0.5])[::2],
                       numpy.array([0.25, 0.5], dtype=">f8"),
                       numpy.array([0.25, 0.5], dtype=object)):
            with self.subTest(dtype=inputs.dtype, strides=inputs.strides):
                self.assertEqual(self.net.exec(inputs).tolist(), expected)
                self.assertNotEqual(self.spy.exec_args[-1][0], inputs.ctypes.data)
        self.assertEqual(self.net.exec(numpy.array([1, 0])).tolist(), self.net.exec([1.0, 0.0]))

    @needs_numpy
    def test_numpy_arrays_of_the_wrong_shape_or_kind_are_refused(self):
        for inputs, error in ((numpy.array(0.5), TypeError),
                              (numpy.zeros((1, 2)), ValueError),
                              (numpy.zeros(3), ValueError),
                              (numpy.array(["a", "b"]), TypeError),
                              (numpy.array([1j, 2j]), TypeError),
                              (numpy.array([None, 0.5], dtype=object), TypeError)):
            with self.subTest(inputs=inputs):
                self.assertRaises(error, self.net.exec, inputs)
        for out, error in ((numpy.zeros(3, dtype=numpy.float32), TypeError),
                           (numpy.zeros(6)[::2], TypeError), (numpy.frombuffer(bytes(24)), TypeError),
                           (numpy.zeros(4), ValueError), (numpy.zeros((1, 3)), ValueError)):
            with self.subTest(out=out), self.assertRaises(error):
                self.net.exec(numpy.zeros(2), out=out)
        # Overlap is found through NumPy views as through memoryviews.
        block = numpy.full(5, 0.5)
        with self.assertRaises(ValueError):
            self.net.train(numpy.zeros(2), block[1:4], out=block[0:3])
        frozen = block[1:4].copy()
        frozen.flags.writeable = False
        with self.assertRaises(ValueError):  # read in place, so shared all the same
            self.net.train(numpy.zeros(2), numpy.frombuffer(block[0:3]), out=block[0:3])
        self.assertEqual(block.tolist(), [0.5] * 5)
        self.assertEqual(self.net.exec(memoryview(numpy.array([0.25, 0.5], dtype=">f8"))),
                         self.net.exec([0.25, 0.5]))

    @needs_numpy
    def test_predict_reads_a_float64_table_in_place_and_returns_an_ndarray(self):
        X = numpy.array([[0.25, 0.5], [0.5, 0.25], [0.0, 1.0]])
        result = self.net.predict(X)
        self.assertIsInstance(result, numpy.ndarray)
        self.assertEqual(result.shape, (3, 3))
        self.assertEqual(result.tolist(), self.net.predict(X.tolist()))
        row = X.strides[0]
        self.assertEqual([args[0] for args in self.spy.exec_args[:3]],
                         [X.ctypes.data + i * row for i in range(3)])
        self.assertEqual(self.net.predict(X.astype(numpy.float32)).shape, (3, 3))
        self.assertEqual(self.net.predict(numpy.asfortranarray(X)).tolist(), result.tolist())
        self.assertEqual(self.net.predict(numpy.zeros((0, 2))).shape, (0, 3))
        for bad, error in ((numpy.zeros(2), ValueError), (numpy.zeros((2, 3)), ValueError),
                           (numpy.array(1.0), TypeError), (numpy.zeros((1, 2, 2)), ValueError)):
            with self.subTest(X=bad), self.assertRaises(error):
                self.net.predict(bad)


if __name__ == "__main__":
    unittest.main()
