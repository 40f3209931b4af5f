"""Checks the face of the built shared object: exactly the eight exports
(and with --ext, libzembra_ext's: the eight and its own four),
nothing but libc and libm underneath (and glibc's loader where it holds the
stack protector's canary), no code run at load or unload, no
writable or thread-local data of its own, and its relocated data read-only
once loaded (full RELRO). With --hardened, also what the hardening leaves:
the stack protector's failure taken from libc, and on x86-64 the IBT and
SHSTK marks without which a process that enforces them cannot load it. On
32-bit x86, every function that keeps vectors at aligned places of its frame
realigns the stack first.

On 32-bit x86, too, no x87 instruction follows the fldenv that gives the
host its state back (x87_return_check.py).

The Python package's compiled row loops, libzembra_rows.so, which its Python
loads beside the library, are held to the same face with --rows HEADER: the
functions that HEADER declares with ROWS_API are its exports, and they need
the C library alone.
The second library, libzembra_ext, with --ext: the eight and its own four.

Usage: shared_object_check.py [--hardened] [--ext | --rows HEADER] LIBRARY [unittest options]"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x87_return_check  # noqa: E402

EXPORTS = {"Net_new", "Net_new_ex", "Net_free", "NetSetRate", "NetSetMomentum",
           "NetSetType", "NetExec", "NetTrain"}
EXT_EXPORTS = {"Net_new_seeded", "Net_new_ex_seeded", "NetSave", "Net_load"}
NEEDED = {"libc.so.6", "libm.so.6"}
SONAME = r"libzembra\.so\.\d+"
HARDENED = len(sys.argv) > 1 and sys.argv[1] == "--hardened"
if HARDENED:
    sys.argv.pop(1)
EXT = len(sys.argv) > 1 and sys.argv[1] == "--ext"
if EXT:
    sys.argv.pop(1)
    EXPORTS = EXPORTS | EXT_EXPORTS
    SONAME = r"libzembra_ext\.so\.\d+"
if len(sys.argv) > 2 and sys.argv[1] == "--rows":
    with open(sys.argv[2], encoding="utf-8") as header:
        EXPORTS = set(re.findall(r"(?m)^ROWS_API\b[^(]*?\b(\w+)\(", header.read()))
    NEEDED = {"libc.so.6"}
    SONAME = r"libzembra_rows\.so"
    del sys.argv[1:3]
LIBRARY = sys.argv.pop(1) if len(sys.argv) > 1 else None


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class SharedObject(unittest.TestCase):
    def test_exports_exactly_its_functions(self):
        symbols = set()
        for line in run("nm", "-D", "--defined-only", LIBRARY).splitlines():
            parts = line.split()
            self.assertEqual(parts[1], "T", line)
            symbols.add(parts[2])
        self.assertEqual(symbols, EXPORTS)

    def test_needs_only_the_c_and_maths_libraries(self):
        dynamic = run("readelf", "-d", "-W", LIBRARY)
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic))
        # Where the stack protector's canary is a global (AArch64, s390x)
        # rather than a field of the thread's block, glibc's dynamic loader
        # defines it, and the library needs the loader by name; it is part
        # of the C library, loaded in every process.
        undefined = run("nm", "-D", "--undefined-only", LIBRARY)
        if re.search(r"\b__stack_chk_guard@GLIBC_", undefined):
            needed = {name for name in needed if not re.fullmatch(r"ld(64)?([-.].*)?\.so\.\d+", name)}
        self.assertEqual(needed, NEEDED)
        self.assertRegex(dynamic, r"\(SONAME\)\s+Library soname: \[" + SONAME + r"\]")

    def test_runs_nothing_at_load_or_unload(self):
        dynamic = run("readelf", "-d", "-W", LIBRARY)
        for tag in ("(INIT)", "(FINI)", "(INIT_ARRAY)", "(FINI_ARRAY)", "(PREINIT_ARRAY)"):
            self.assertNotIn(tag, dynamic)

    def test_has_no_state_of_its_own(self):
        sections = run("readelf", "-S", "-W", LIBRARY)
        for name in (".data", ".bss", ".tdata", ".tbss", ".init_array", ".fini_array"):
            self.assertIsNone(re.search(r"\s" + re.escape(name) + r"\s", sections), name)
        for line in run("nm", LIBRARY).splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "BbDdVv":
                self.assertIn(parts[2], {"_DYNAMIC", "_GLOBAL_OFFSET_TABLE_"}, line)

    def test_relocated_data_is_read_only_once_loaded(self):
        # -z relro gives the GNU_RELRO segment, made read-only after relocation;
        # -z now resolves every symbol at load, so the GOT is inside it too.
        segments = run("readelf", "-l", "-W", LIBRARY)
        self.assertRegex(segments, r"(?m)^\s*GNU_RELRO\s")
        dynamic = run("readelf", "-d", "-W", LIBRARY)
        bind_now = (re.search(r"\(BIND_NOW\)", dynamic)
                    or re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic)
                    or re.search(r"\(FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic))
        self.assertTrue(bind_now, "no BIND_NOW, FLAGS BIND_NOW or FLAGS_1 NOW in:\n" + dynamic)


    def test_realigns_the_stack_where_it_keeps_vectors_on_32_bit_x86(self):
        # A 32-bit caller may give a stack aligned to 4 bytes only. Every
        # function that touches its frame with an instruction that needs 16
        # bytes (an aligned move, or an SSE operation with a memory operand)
        # must realign the stack in its prologue; -mstackrealign has GCC do
        # so in each of them.
        header = run("readelf", "-h", "-W", LIBRARY)
        if not re.search(r"Machine:\s+Intel 80386", header):
            self.skipTest("not 32-bit x86")
        aligned = re.compile(
            r"\s(v?mova[a-z]*|v?movdqa|(add|sub|mul|div|and|andn|or|xor|max|min|unpck[lh]|shuf|cmp[a-z]*)p[sd])"
            r"\s.*\((%esp|%ebp)")
        realign = re.compile(r"\sand\s+\$0xff+[ef]0,%esp")
        functions = {}
        name = None
        for line in run("objdump", "-d", "--no-show-raw-insn", LIBRARY).splitlines():
            label = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
            if label and not label.group(1).startswith(".L"):
                name = label.group(1)
                functions[name] = []
            elif name and not label and line.strip():
                functions[name].append(line)
        touching = {f for f, body in functions.items() if any(aligned.search(l) for l in body)}
        self.assertTrue(touching, "no function keeps vectors on its frame: the check sees nothing")
        unaligned = sorted(f for f in touching
                           if not any(realign.search(l) for l in functions[f][:16]))
        self.assertEqual(unaligned, [])

    def test_no_x87_instruction_follows_the_restoring_fldenv_on_32_bit_x86(self):
        # What x87_return_check.py says of it, which explains the check.
        header = run("readelf", "-h", "-W", LIBRARY)
        if not re.search(r"Machine:\s+Intel 80386", header):
            self.skipTest("not 32-bit x86")
        restores, found = x87_return_check.x87_after_restores(
            run("objdump", "-d", "--no-show-raw-insn", LIBRARY))
        self.assertTrue(restores, "no fldenv: the check sees nothing")
        self.assertEqual(found, [])

    @unittest.skipUnless(HARDENED, "built without hardening")
    def test_hardening_is_in_place(self):
        undefined = run("nm", "-D", "--undefined-only", LIBRARY)
        self.assertRegex(undefined, r"\b__stack_chk_fail@GLIBC_")
        header = run("readelf", "-h", "-W", LIBRARY)
        if re.search(r"Machine:\s+Advanced Micro Devices X86-64", header):
            notes = run("readelf", "-n", "-W", LIBRARY)
            features = re.search(r"x86 feature:\s*(.*)", notes)
            self.assertTrue(features, "no x86 feature property note:\n" + notes)
            self.assertEqual({"IBT", "SHSTK"} - set(re.split(r",\s*", features.group(1).strip())),
                             set(), features.group(0))


if __name__ == "__main__":
    unittest.main()
