"""The wheel's platform tag against what its shared objects need, read by
binutils' readelf rather than by the reader that computes the tag
(python/wheel_tag.py): the newest GLIBC_X.Y version that any of them
imports gives manylinux_X_Y_<arch>, and each needs nothing but the C
library's own libraries.

Usage: wheel_tag_check.py OBJECT... | --wheel WHEEL  [unittest options]

With objects (the build tree's), the reader must see what readelf sees and
tag them so; with a wheel, the tag in its name and in its WHEEL file must be
the one its objects call for."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import wheel_tag  # noqa: E402

WHEEL = None
OBJECTS = []
if len(sys.argv) > 2 and sys.argv[1] == "--wheel":
    WHEEL = sys.argv[2]
    del sys.argv[1:3]
else:
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        OBJECTS.append(sys.argv.pop(1))

MACHINES = {"Advanced Micro Devices X86-64": "x86_64", "Intel 80386": "i686",
            "AArch64": "aarch64", "IBM S/390": "s390x"}


def readelf(*arguments):
    return subprocess.run(["readelf", "-W", *arguments], check=True, capture_output=True,
                          text=True).stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", readelf("-d", path))


def version_needs(path):
    """{library: {version}} from readelf's .gnu.version_r listing."""
    needs, library = {}, None
    for line in readelf("-V", path).splitlines():
        file = re.search(r"File: (\S+)\s+Cnt:", line)
        if file:
            library = file.group(1)
            needs.setdefault(library, set())
        name = re.search(r"Name: (\S+)\s+Flags:", line)
        if name and library:
            needs[library].add(name.group(1))
    return needs


def newest_glibc(paths):
    versions = [tuple(int(part) for part in v.group(1, 2))
                for path in paths for names in version_needs(path).values() for name in names
                for v in [re.fullmatch(r"GLIBC_(\d+)\.(\d+)(\.\d+)?", name)] if v]
    return max(versions)


def arch(path):
    machine = re.search(r"Machine:\s+(.+)", readelf("-h", path)).group(1).strip()
    return MACHINES[machine]


@unittest.skipUnless(OBJECTS, "no shared objects named")
class BuiltObjects(unittest.TestCase):
    def test_the_reader_sees_what_readelf_sees(self):
        for path in OBJECTS:
            with self.subTest(path=os.path.basename(path)):
                needs = wheel_tag.read_needs(path)
                self.assertEqual(needs.libraries, needed(path))
                self.assertEqual(needs.versions, version_needs(path))

    def test_the_objects_are_tagged_for_the_newest_glibc_they_import(self):
        major, minor = newest_glibc(OBJECTS)
        tag = wheel_tag.platform_tag([wheel_tag.read_needs(p) for p in OBJECTS],
                                     f"linux_{arch(OBJECTS[0])}")
        self.assertEqual(tag.split(".")[0], f"manylinux_{major}_{minor}_{arch(OBJECTS[0])}")


class TagRules(unittest.TestCase):
    def test_tags_from_needs(self):
        libc = ["libc.so.6"]
        cases = [
            # needs of each object, plain tag, expected
            ([(libc, {"GLIBC_2.2.5", "GLIBC_2.17"}), (libc, {"GLIBC_2.29"})], "linux_x86_64",
             "manylinux_2_29_x86_64"),
            ([(libc, {"GLIBC_2.17", "GLIBC_PRIVATE"})], "linux_aarch64",
             "manylinux_2_17_aarch64.manylinux2014_aarch64"),
            ([(libc, {"GLIBC_2.12"})], "linux_x86_64", "manylinux_2_12_x86_64.manylinux2010_x86_64"),
            ([(libc, {"GLIBC_2.12"})], "linux_s390x", "manylinux_2_12_s390x"),
            # 2.9 is older than 2.10: versions compare as numbers.
            ([(libc, {"GLIBC_2.9", "GLIBC_2.10"})], "linux_i686", "manylinux_2_10_i686"),
            # A library the system need not have, no glibc versions at all,
            # an architecture manylinux lacks: the plain tag stays.
            ([(libc + ["libstdc++.so.6"], {"GLIBC_2.17"})], "linux_x86_64", "linux_x86_64"),
            ([(["libc.musl-x86_64.so.1"], set())], "linux_x86_64", "linux_x86_64"),
            ([(libc, {"GLIBC_2.17"})], "linux_riscv64", "linux_riscv64"),
            ([], "linux_x86_64", "linux_x86_64"),
        ]
        for objects, platform, expected in cases:
            with self.subTest(expected=expected, objects=objects):
                needs = [wheel_tag.Needs(libraries, {libraries[0]: versions})
                         for libraries, versions in objects]
                self.assertEqual(wheel_tag.platform_tag(needs, platform), expected)


@unittest.skipUnless(WHEEL, "no wheel named")
class Wheel(unittest.TestCase):
    def test_the_tag_is_the_one_its_objects_call_for(self):
        with tempfile.TemporaryDirectory() as scratch, zipfile.ZipFile(WHEEL) as wheel:
            objects = [wheel.extract(name, scratch) for name in wheel.namelist()
                       if re.search(r"\.so(\.\d+)*$", name)]
            self.assertTrue(objects, "the wheel holds no shared object")
            for path in objects:
                self.assertLessEqual(set(needed(path)), wheel_tag.SYSTEM_LIBRARIES, path)
            major, minor = newest_glibc(objects)
            expected = f"manylinux_{major}_{minor}_{arch(objects[0])}"
            platform = os.path.basename(WHEEL)[:-len(".whl")].split("-")[-1]
            self.assertEqual(platform.split(".")[0], expected)
            metadata = next(n for n in wheel.namelist() if n.endswith(".dist-info/WHEEL"))
            tags = re.findall(r"(?m)^Tag: (\S+)$", wheel.read(metadata).decode())
            self.assertEqual(tags, [f"py3-none-{p}" for p in platform.split(".")])


if __name__ == "__main__":
    unittest.main()
