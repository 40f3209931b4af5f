"""What the package reads of the library's saved bytes: the shape, the
output kinds and the settings that a Net object keeps beside its handle."""

import collections
import struct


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


# The fixed header of the library's bytes: magic, version, layer count, the
# total size, rate, momentum and type; then a size per layer and a kind per
# neuron, every number little-endian.
_MAGIC = b"\x89ZMB\r\n\x1a\n"
_HEADER = struct.Struct("<8sIIQddiI")


class Layout(collections.namedtuple("Layout", "sizes output_kinds rate momentum type")):
    """What a Net keeps beside its handle, read from saved bytes."""


def read_layout(data):
    """The Layout of bytes that Net_load accepted, or ValueError where they
    do not hold one (which the library's check makes rare)."""
    if len(data) < _HEADER.size or data[:len(_MAGIC)] != _MAGIC:
        raise ValueError("the bytes are not a saved Zembra network")
    _, _, layers, _, rate, momentum, type_, _ = _HEADER.unpack_from(data)
    end = _HEADER.size + 4 * layers
    if layers < 2 or end > len(data):
        raise ValueError("the bytes are not a saved Zembra network")
    sizes = list(struct.unpack_from(f"<{layers}I", data, _HEADER.size))
    kinds_at = end + 4 * (sum(sizes) - sizes[-1])
    if kinds_at + 4 * sizes[-1] > len(data):
        raise ValueError("the bytes are not a saved Zembra network")
    output_kinds = struct.unpack_from(f"<{sizes[-1]}i", data, kinds_at)
    return Layout(sizes, output_kinds, rate, momentum, type_)
