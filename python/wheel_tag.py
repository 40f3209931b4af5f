"""The platform tag of a wheel that ships shared objects for Linux, from what
the objects need: manylinux_X_Y_<arch>, where glibc X.Y is the newest symbol
version any of them imports, so that pip installs the wheel only where such
a glibc is there. With the legacy alias beside it where glibc 2.5, 2.12 or
2.17 is the floor (manylinux1, manylinux2010, manylinux2014), for pip before
20.3.

An object that needs a library outside those that manylinux lets a wheel
take from the system (the C library's own), or that imports no glibc
version at all (musl, say), gets no manylinux tag: the tag stays the plain
linux_<arch> it was given, which the package index refuses.

Reads the ELF files itself (the standard library alone): their DT_NEEDED
entries and the version needs in .gnu.version_r."""
import re
import struct

# What a manylinux wheel may need from the system: the libraries that glibc
# itself is made of (PEP 600 and the auditwheel policies list these).
SYSTEM_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "libutil.so.1", "libresolv.so.2", "libnsl.so.1", "libcrypt.so.1",
    "ld-linux.so.2", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
    "ld-linux-armhf.so.3", "ld64.so.1", "ld64.so.2",
}
# The architectures manylinux has, as the platform tag names them.
ARCHITECTURES = {"x86_64", "i686", "aarch64", "armv7l", "ppc64le", "ppc64", "s390x"}
LEGACY = {(2, 5): "manylinux1", (2, 12): "manylinux2010", (2, 17): "manylinux2014"}

SHT_DYNAMIC = 6
SHT_GNU_VERNEED = 0x6FFFFFFE
DT_NEEDED = 1


class Needs:
    """What one shared object needs: libraries by name, and for each the
    symbol versions it imports from it."""

    def __init__(self, libraries, versions):
        self.libraries = libraries  # [name]
        self.versions = versions  # {library: {version name}}

    def glibc(self):
        """The (major, minor) of every GLIBC_X.Y version imported."""
        found = set()
        for names in self.versions.values():
            for name in names:
                match = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", name)
                if match:
                    found.add((int(match.group(1)), int(match.group(2))))
        return found


def read_needs(path):
    """The Needs of the ELF shared object at path."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:4] != b"\x7fELF":
        raise ValueError(f"{path} is no ELF file")
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x3A)
        section = order + "IIQQQQIIQQ"
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x2E)
        section = order + "IIIIIIIIII"
    sections = [struct.unpack_from(section, data, shoff + i * shentsize) for i in range(shnum)]

    def string(table, offset):
        start = sections[table][4] + offset
        return data[start:data.index(b"\0", start)].decode()

    libraries, versions = [], {}
    for kind, offset, size, link, entsize in (
            (s[1], s[4], s[5], s[6], s[9]) for s in sections):
        if kind == SHT_DYNAMIC:
            entry = order + ("qQ" if wide else "iI")
            for at in range(offset, offset + size, entsize):
                tag, value = struct.unpack_from(entry, data, at)
                if tag == DT_NEEDED:
                    libraries.append(string(link, value))
        elif kind == SHT_GNU_VERNEED:
            # Verneed: version, count, file, aux, next; Vernaux: hash,
            # flags, other, name, next. The same layout in both widths.
            at = offset
            while True:
                _, count, file, aux, following = struct.unpack_from(order + "HHIII", data, at)
                names = versions.setdefault(string(link, file), set())
                entry = at + aux
                for _ in range(count):
                    _, _, _, name, step = struct.unpack_from(order + "IHHII", data, entry)
                    names.add(string(link, name))
                    entry += step
                if following == 0:
                    break
                at += following
    return Needs(libraries, versions)


def platform_tag(needs, platform):
    """The platform tag for a wheel holding objects whose Needs are given,
    built where the plain tag is platform (linux_x86_64, say)."""
    match = re.fullmatch(r"linux_(\w+)", platform)
    if not match or match.group(1) not in ARCHITECTURES:
        return platform
    arch = match.group(1)
    if any(name not in SYSTEM_LIBRARIES for n in needs for name in n.libraries):
        return platform
    glibc = set().union(*(n.glibc() for n in needs)) if needs else set()
    if not glibc:
        return platform
    major, minor = max(glibc)
    tag = f"manylinux_{major}_{minor}_{arch}"
    # manylinux1 and manylinux2010 were only ever for x86.
    if (major, minor) in LEGACY and ((major, minor) == (2, 17) or arch in ("x86_64", "i686")):
        tag += f".{LEGACY[(major, minor)]}_{arch}"
    return tag
