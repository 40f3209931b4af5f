"""Finding the shared library and declaring its functions: the eight of
libzembra, and the four more of libzembra_ext (saving, loading and seeded
creation), which is preferred where both are found."""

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
    PACKAGED_EXT_NAME = SYSTEM_EXT_NAME = "zembra_ext.dll"
elif sys.platform == "darwin":
    PACKAGED_NAME, SYSTEM_NAME = "libzembra.dylib", "libzembra.1.dylib"
    PACKAGED_EXT_NAME, SYSTEM_EXT_NAME = "libzembra_ext.dylib", "libzembra_ext.1.dylib"
else:
    PACKAGED_NAME, SYSTEM_NAME = "libzembra.so", "libzembra.so.1"
    PACKAGED_EXT_NAME, SYSTEM_EXT_NAME = "libzembra_ext.so", "libzembra_ext.so.1"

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

# What libzembra_ext adds; libzembra has none of them.
STATE_SIGNATURES = {
    "Net_new_seeded": (ctypes.c_void_p, (ctypes.c_int32, _int32_p, _int32_p, ctypes.c_uint32)),
    "Net_new_ex_seeded": (ctypes.c_void_p, (ctypes.c_int32, _int32_p, ctypes.POINTER(_int32_p),
                                            ctypes.c_uint32)),
    "NetSave": (ctypes.c_int64, (ctypes.c_void_p, _address, ctypes.c_int64)),
    "Net_load": (ctypes.c_void_p, (_address, ctypes.c_int64)),
}


class MissingLibraryError(OSError):
    """Saving, loading or seeded creation asked of a library that has only
    the eight functions of libzembra: they are in libzembra_ext."""


class Library:
    """The Zembra shared library with its functions declared.

    Made by load_library(). Its attributes Net_new ... NetTrain are the raw
    functions: called directly they are plain ctypes, with none of the checks
    of Net, and a wrong pointer crashes as it would in C. has_state tells
    whether it is libzembra_ext, with Net_new_seeded, Net_new_ex_seeded,
    NetSave and Net_load as well (None in libzembra).
    """

    has_state = False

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
        present = 0
        for name, (restype, argtypes) in STATE_SIGNATURES.items():
            try:
                function = _PROTOTYPE(restype, *argtypes)((name, dll))
                present += 1
            except AttributeError:
                function = None
            setattr(self, name, function)
        # All four or none: a library with some of them is not one we know.
        if present not in (0, len(STATE_SIGNATURES)):
            raise OSError(f"{path} has only some of the functions of libzembra_ext; "
                          "it is not a Zembra library")
        self.has_state = present == len(STATE_SIGNATURES)
        self.path = path
        self._dll = dll

    def require_state(self, what):
        """Raises MissingLibraryError unless this library can do what needs
        saving, loading or seeded creation."""
        if not self.has_state:
            raise MissingLibraryError(
                f"{what} needs libzembra_ext, the Zembra library that saves, loads and "
                f"creates seeded networks; {self.path} is libzembra, which has only the "
                f"eight functions (install or build libzembra_ext beside it, or name it "
                f"with ZEMBRA_LIBRARY)")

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


def _packaged(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def _candidates():
    """The libraries to try, most specific place first and in each place
    libzembra_ext before libzembra. A ZEMBRA_LIBRARY that does not load is
    an error rather than a reason to look elsewhere."""
    from_env = os.environ.get("ZEMBRA_LIBRARY")
    if from_env:
        yield from_env
        return
    for name in (PACKAGED_EXT_NAME, PACKAGED_NAME):
        packaged = _packaged(name)
        if os.path.exists(packaged):
            yield packaged
    yield SYSTEM_EXT_NAME
    yield SYSTEM_NAME
    # find_library runs a tool, so it is asked only when all else failed.
    for stem, system in (("zembra_ext", SYSTEM_EXT_NAME), ("zembra", SYSTEM_NAME)):
        found = ctypes.util.find_library(stem)
        if found and found != system:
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

    library: None to look for it (ZEMBRA_LIBRARY, then the copies inside this
    package, then the installed libzembra_ext.so.1 and libzembra.so.1, then
    find_library; libzembra_ext first in each place); a path;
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
