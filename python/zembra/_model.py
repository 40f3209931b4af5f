"""The command's model file: a trained network with what the command needs
to answer new rows with it (the layer kinds, the input standardisation, the
class labels, the target scaling).

Loading one runs no code of the file's: the description is JSON, read into
plain values and checked field by field, and the network is the library's
own bytes, which Net_load validates. The layout, all integers little-endian:

    8 bytes   magic b"ZEMBRAMD"
    4 bytes   format version, 1
    4 bytes   0 (reserved)
    8 bytes   length M of the description
    8 bytes   length N of the network's bytes
    M bytes   the description, UTF-8 JSON, one object
    N bytes   the network, as Net.to_bytes() gives it
    32 bytes  SHA-256 of every byte before it

A file of any other length, magic, version or digest is refused before its
description is parsed.
"""

import hashlib
import json
import math
import os
import struct

MAGIC = b"ZEMBRAMD"
VERSION = 1
_HEAD = struct.Struct("<8sIIQQ")
_DIGEST = 32
# A description holds a few numbers per input and a label per class: far
# below this, which bounds what a hostile file can make the parser read.
DESCRIPTION_LIMIT = 64 * 1024 * 1024


class ModelError(Exception):
    """A file that is not a model file, or a damaged one."""


def encode(description, network):
    """The bytes of a model file."""
    text = json.dumps(description, allow_nan=False, ensure_ascii=False,
                      separators=(",", ":"), sort_keys=True).encode("utf-8")
    body = _HEAD.pack(MAGIC, VERSION, 0, len(text), len(network)) + text + network
    return body + hashlib.sha256(body).digest()


def write(path, description, network):
    """Writes the file whole or not at all: a run cut short leaves no half
    model where an old one was."""
    data = encode(description, network)
    temporary = f"{path}.{os.getpid()}.partial"
    try:
        with open(temporary, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except OSError as error:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise OSError(f"cannot write {path}: {error.strerror or error}") from None


def decode(data, name):
    """(description, network bytes) of a model file's bytes; ModelError
    naming the first thing wrong."""
    if len(data) < _HEAD.size + _DIGEST or data[:len(MAGIC)] != MAGIC:
        raise ModelError(f"{name} is not a zembra model file")
    _, version, reserved, text_size, network_size = _HEAD.unpack_from(data)
    if version != VERSION or reserved != 0:
        raise ModelError(f"{name} is a zembra model file of version {version}; "
                         f"this version reads version {VERSION}")
    if (text_size > DESCRIPTION_LIMIT
            or _HEAD.size + text_size + network_size + _DIGEST != len(data)):
        raise ModelError(f"{name} is damaged: its length is not the one its header gives")
    body = memoryview(data)[:-_DIGEST]
    if hashlib.sha256(body).digest() != bytes(data[-_DIGEST:]):
        raise ModelError(f"{name} is damaged: its checksum does not match")
    start = _HEAD.size
    try:
        description = json.loads(bytes(data[start:start + text_size]).decode("utf-8"),
                                 parse_constant=_no_constant)
    except (ValueError, RecursionError):
        raise ModelError(f"{name} is damaged: its description is not JSON") from None
    if not isinstance(description, dict):
        raise ModelError(f"{name} is damaged: its description is not an object")
    return description, bytes(data[start + text_size:-_DIGEST])


def _no_constant(name):
    raise ValueError(f"{name} is not a number JSON holds")


def read(path):
    name = str(path)
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        raise ModelError(f"cannot read {name}: {error.strerror or error}") from None
    return decode(data, name)


class Fields:
    """Checked access to a description's fields: every wrong or missing one
    is a ModelError naming it."""

    def __init__(self, description, name):
        self.description = description
        self.name = name

    def fail(self, what):
        raise ModelError(f"{self.name} is damaged: {what}")

    def get(self, key, check, optional=False):
        if key not in self.description:
            if optional:
                return None
            self.fail(f"it has no {key!r}")
        value = self.description[key]
        if value is None and optional:
            return None
        if not check(value):
            self.fail(f"its {key!r} is not what a model holds")
        return value


def is_whole(value, low=0, high=2 ** 31 - 1):
    return type(value) is int and low <= value <= high


def is_reals(value, length=None, positive=False):
    return (isinstance(value, list) and (length is None or len(value) == length)
            and all(type(v) in (int, float) and math.isfinite(v) and (not positive or v > 0)
                    for v in value))


def is_texts(value, length=None):
    return (isinstance(value, list) and (length is None or len(value) == length)
            and all(isinstance(v, str) for v in value))
