"""Finding the shared library and declaring its eight functions."""

import ctypes
import ctypes.util
import os
import struct
import sys
import threading

# The 32-bit Windows DLL uses __stdcall; every other build has one
# convention, the C one.
_WINDOWS_32 = os.name == "nt" and struct.calcsize("P") == 4
_PROTOTYPE = ctypes.WINFUNCTYPE if _WINDOWS_32 else ctypes.CFUNCTYPE
_LOADER = ctypes.WinDLL if _WINDOWS_32 else ctypes.CDLL

if sys.platform == "win32":
    PACKAGED_NAME = SYSTEM_NAME = "zembra.dll"
elif sys.platform == "darwin":
    PACKAGED_NAME, SYSTEM_NAME = "libzembra.dylib", "libzembra.1.dylib"
else:
    PACKAGED_NAME, SYSTEM_NAME = "libzembra.so", "libzembra.so.1"

_int32_p = ctypes.POINTER(ctypes.c_int32)
# Vectors go as plain addresses: the module checks every length itself and
# hands over ctypes arrays or the addresses of float64 buffers it has checked.
_address = ctypes.c_void_p

SIGNATURES = {
    "Net_new": (ctypes.c_void_p, (ctypes.c_int32, _int32_p, _int32_p)),
    "Net_new_ex": (ctypes.c_void_p, (ctypes.c_int32, _int32_p, ctypes.POINTER(_int32_p))),
    "Net_free": (None, (ctypes.c_void_p,)),
    "NetSetRate": (None, (ctypes.c_void_p, ctypes.c_double)),
    "NetSetMomentum": (None, (ctypes.c_void_p, ctypes.c_double)),
    "NetSetType": (None, (ctypes.c_void_p, ctypes.c_int32)),
    "NetExec": (None, (ctypes.c_void_p, _address, _address)),
    "NetTrain": (ctypes.c_double, (ctypes.c_void_p, _address, _address, _address)),
}


class Library:
    """The Zembra shared library with its eight functions declared.

    Made by load_library(). Its attributes Net_new ... NetTrain are the raw
    functions: called directly they are plain ctypes, with none of the checks
    of Net, and a wrong pointer crashes as it would in C.
    """

    def __init__(self, dll, path):
        # Prototypes of our own rather than the attributes of dll, so that a
        # ctypes object handed in by the caller is used but never changed.
        for name, (restype, argtypes) in SIGNATURES.items():
            try:
                function = _PROTOTYPE(restype, *argtypes)((name, dll))
            except AttributeError:
                raise OSError(f"{path} has no function {name}; "
                              "it is not the Zembra library") from None
            setattr(self, name, function)
        self.path = path
        self._dll = dll

    def __repr__(self):
        return f"<zembra.Library {self.path!r}>"

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    def __reduce__(self):
        raise TypeError("a zembra.Library cannot be pickled; load it again by its path")


_loaded = {}
_loaded_lock = threading.Lock()


def _lock_after_fork():
    # The parent's lock may have been held by a thread the child lacks.
    global _loaded_lock
    _loaded_lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_lock_after_fork)


def _packaged():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), PACKAGED_NAME)


def _candidates():
    """The libraries to try, most specific first. A ZEMBRA_LIBRARY that does
    not load is an error rather than a reason to look elsewhere."""
    from_env = os.environ.get("ZEMBRA_LIBRARY")
    if from_env:
        yield from_env
        return
    packaged = _packaged()
    if os.path.exists(packaged):
        yield packaged
    yield SYSTEM_NAME
    # find_library runs a tool, so it is asked only when all else failed.
    found = ctypes.util.find_library("zembra")
    if found and found != SYSTEM_NAME:
        yield found


def _load(path):
    try:
        dll = _LOADER(path)
    except (OSError, ValueError) as error:
        message = str(error)
        raise OSError(message if path in message else f"{path}: {message}") from None
    return Library(dll, path)


def load_library(library=None):
    """Returns the Zembra library as a Library, loading it once per path.

    library: None to look for it (ZEMBRA_LIBRARY, then the copy inside this
    package, then the installed libzembra.so.1, then find_library); a path;
    a Library, returned as it is; or a ctypes.CDLL of the library, which gets
    prototypes of its own and is left unchanged. Raises OSError when no
    library loads and TypeError for any other kind of value.
    """
    if isinstance(library, Library):
        return library
    if isinstance(library, ctypes.CDLL):
        return Library(library, getattr(library, "_name", repr(library)))
    if library is None:
        candidates = _candidates()
    elif isinstance(library, (str, bytes, os.PathLike)):
        path = os.fsdecode(library)
        if not path:
            raise ValueError("library is an empty path")
        candidates = [path]
    else:
        raise TypeError("library must be a path, a zembra.Library or a ctypes.CDLL, "
                        f"not {type(library).__name__}")
    with _loaded_lock:
        failures = []
        for candidate in candidates:
            if candidate in _loaded:
                return _loaded[candidate]
            try:
                loaded = _load(candidate)
            except OSError as error:
                failures.append(str(error))
                continue
            _loaded[candidate] = loaded
            return loaded
    if library is None and os.environ.get("ZEMBRA_LIBRARY"):
        advice = "ZEMBRA_LIBRARY names it: correct or unset that variable"
    elif library is None:
        advice = "pass its path or set ZEMBRA_LIBRARY"
    else:
        advice = "pass the path of the Zembra library"
    raise OSError("cannot load the Zembra library (" + "; ".join(failures) + "); " + advice)
