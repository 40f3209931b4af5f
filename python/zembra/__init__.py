"""Zembra for Python: a multilayer perceptron trained by backpropagation.

A ctypes front end to the Zembra shared library; NumPy is used when the
caller passes NumPy arrays, and needed nowhere else.

    import zembra
    with zembra.Net([2, 4, 1], [zembra.SIGMOID] * 3) as net:
        net.rate, net.momentum = 0.5, 0.9
        history = net.fit([[0, 0], [0, 1], [1, 0], [1, 1]], [[0], [1], [1], [0]], 2000)
        print(net.predict([[0, 1]]), history[-1].mse)

zembra.Classifier and zembra.Regressor wrap a network as scikit-learn's
estimators do (fit, predict, score, get_params), without needing it:

    model = zembra.Classifier().fit(X, labels)
    print(model.predict(X[:3]), model.score(X, labels))

The library is found, in this order: the library given to Net() or
load_library(); the environment variable ZEMBRA_LIBRARY; the copy inside this
package (pip install puts one there); the installed libzembra.so.1 (zembra.dll
on Windows); then ctypes.util.find_library("zembra").

Errors are raised here, before the library is called, since the library
itself checks no lengths: TypeError for a value of the wrong kind (text,
bytes or a buffer of bytes, a dict or set where numbers belong, a 0-d
array), ValueError for a wrong length or shape, a number out of range, an
out= over the targets of train or use of a closed Net, RuntimeError for a
call from a signal handler that interrupted a call on the same Net,
MemoryError when the library could not allocate a network, and OSError when
no library can be loaded. NumPy integers are integers here.

Vectors and tables of float64 values in contiguous memory (NumPy arrays,
array.array('d'), memoryviews) reach the library without a copy; any other
sequence of numbers is converted once per call.
"""

from ._fit import Epoch
from ._library import Library, MissingLibraryError, load_library
from ._estimators import Classifier, DataConversionWarning, NotFittedError, Regressor
from ._net import GAUSSIAN, KINDS, SIGMOID, SINE, SOFTSIGN, STEP, TANH, Net
from ._stuck import StuckWarning

__version__ = "1.0.0"

__all__ = [
    "SIGMOID", "TANH", "GAUSSIAN", "SOFTSIGN", "SINE", "STEP", "KINDS",
    "Net", "Epoch", "Library", "MissingLibraryError", "load_library", "Classifier", "Regressor",
    "StuckWarning", "NotFittedError", "DataConversionWarning",
]
