"""What the package reads of the library's saved bytes: the shape, the
output kinds and the settings that a Net object keeps beside its handle."""


def as_bytes(data):
    """The bytes of data: bytes, bytearray or a contiguous buffer of bytes."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        raise TypeError("data must be bytes, not str")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"data must be bytes or a buffer of bytes, "
                        f"not {type(data).__name__}") from None
    if not view.c_contiguous:
        raise TypeError("data must be a contiguous buffer")
    return view.cast("B").tobytes() if view.ndim else bytes(view)
