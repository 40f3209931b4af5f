"""A Python host: loads the built shared object with ctypes and drives a
network through the eight exports by name."""
import ctypes
import sys
import unittest

LIBRARY = sys.argv.pop(1) if len(sys.argv) > 1 else None
IntArray = ctypes.POINTER(ctypes.c_int32)
DoubleArray = ctypes.POINTER(ctypes.c_double)


def load(path):
    lib = ctypes.CDLL(path)
    lib.Net_new.argtypes = [ctypes.c_int32, IntArray, IntArray]
    lib.Net_new.restype = ctypes.c_void_p
    lib.Net_new_ex.argtypes = [ctypes.c_int32, IntArray, ctypes.POINTER(IntArray)]
    lib.Net_new_ex.restype = ctypes.c_void_p
    lib.Net_free.argtypes = [ctypes.c_void_p]
    lib.Net_free.restype = None
    for name in ("NetSetRate", "NetSetMomentum"):
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_double]
        getattr(lib, name).restype = None
    lib.NetSetType.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.NetSetType.restype = None
    lib.NetExec.argtypes = [ctypes.c_void_p, DoubleArray, DoubleArray]
    lib.NetExec.restype = None
    lib.NetTrain.argtypes = [ctypes.c_void_p, DoubleArray, DoubleArray, DoubleArray]
    lib.NetTrain.restype = ctypes.c_double
    return lib


def ints(*values):
    return (ctypes.c_int32 * len(values))(*values)


def doubles(*values):
    return (ctypes.c_double * len(values))(*values)


class CtypesHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY)

    def test_refusals_give_null(self):
        self.assertIsNone(self.lib.Net_new(1, ints(2), ints(1)))
        self.assertIsNone(self.lib.Net_new(2, None, ints(1, 1)))
        self.assertIsNone(self.lib.Net_new(2, ints(2, -1), ints(1, 1)))
        self.assertIsNone(self.lib.Net_new_ex(2, ints(2, 1), None))

    def test_null_handle_is_ignored(self):
        out = doubles(42.0)
        self.lib.Net_free(None)
        self.lib.NetSetRate(None, 1.0)
        self.lib.NetExec(None, None, out)
        self.assertEqual(self.lib.NetTrain(None, None, out, None), 0.0)
        self.assertEqual(out[0], 42.0)

    def test_learns_xor(self):
        net = self.lib.Net_new(3, ints(2, 8, 1), ints(1, 1, 1))
        self.assertIsNotNone(net)
        try:
            self.lib.NetSetRate(net, 0.5)
            self.lib.NetSetMomentum(net, 0.5)
            examples = [((0.0, 0.0), 0.0), ((0.0, 1.0), 1.0), ((1.0, 0.0), 1.0), ((1.0, 1.0), 0.0)]
            examples = [(doubles(*x), doubles(t)) for x, t in examples]
            out = doubles(0.0)

            def epoch():
                return sum(self.lib.NetTrain(net, x, out, t) for x, t in examples) / 4

            first = epoch()
            for _ in range(8000):
                last = epoch()
            self.assertLess(last, first / 10)
            for x, t in examples:
                self.lib.NetExec(net, x, out)
                self.assertAlmostEqual(out[0], t[0], delta=0.1)
        finally:
            self.lib.Net_free(net)

    def test_per_neuron_kinds(self):
        layer0, layer1 = ints(1, 1), ints(2, 5, 0)
        per_neuron = (IntArray * 2)(layer0, layer1)
        net = self.lib.Net_new_ex(2, ints(2, 3), per_neuron)
        self.assertIsNotNone(net)
        try:
            out = doubles(9.0, 9.0, 9.0)
            self.lib.NetExec(net, doubles(0.5, -0.5), out)
            self.assertEqual(out[2], 0.0)  # an unknown kind outputs 0.0
            self.assertTrue(-1.0 <= out[0] <= 1.0 and -1.0 <= out[1] <= 1.0)
        finally:
            self.lib.Net_free(net)


if __name__ == "__main__":
    unittest.main()
