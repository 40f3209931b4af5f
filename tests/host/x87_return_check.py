"""The face check's x87 part for 32-bit x86, of the shared object and of the
32-bit DLL alike: the host's x87 state comes back through fldenv alone, and
whatever runs after it, in its function and, once that returns, in each
caller up to the exports, runs under the host's state. An x87 instruction
there (a spill or reload of the error figure in ST(0), say) raises the
denormal or underflow exception where the host unmasked it. Every path is
followed: jumps, the compiler's .cold parts, returns into each call site and
tail calls. The one x87 instruction allowed is the pop of ST(0) just before
the stack protector's failure, which ends the process. The disassembly must
keep the symbols (objdump -d of an object that has them).

Usage: x87_return_check.py OBJDUMP FILE   (exits 1 on a finding)"""
import re
import subprocess
import sys


def x87_after_restores(disassembly):
    """The indexes of the restoring fldenv instructions, and the x87
    instructions found after them, as 'function: instruction'."""
    code = []  # (address, function, instruction text)
    starts = {}  # address -> function
    function = None
    for line in disassembly.splitlines():
        label = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if label:
            function = label.group(2)
            starts[int(label.group(1), 16)] = function
            continue
        instruction = re.match(r"^\s*([0-9a-f]+):\s+(\S.*)$", line)
        if instruction and function:
            code.append((int(instruction.group(1), 16), function, instruction.group(2)))
    at = {address: i for i, (address, _, _) in enumerate(code)}

    def whole(name):  # the function that a .cold part belongs to
        return re.sub(r"\.cold(\.\d+)?$", "", name)

    def target(text):
        match = re.match(r"(call|j[a-z]+)\s+([0-9a-f]+) <", text)
        return (match.group(1), int(match.group(2), 16)) if match else (None, None)

    # Where each function's return leads: after each call of it, and,
    # where it is tail-called, wherever the caller's return leads.
    calls, tail_calls = {}, {}
    for i, (_, name, text) in enumerate(code):
        kind, address = target(text)
        if address in starts and not whole(starts[address]) == whole(name):
            callee = whole(starts[address])
            if kind == "call":
                calls.setdefault(callee, []).append(i + 1)
            elif kind == "jmp":
                tail_calls.setdefault(callee, set()).add(whole(name))

    def returns_to(name, seen):
        if name in seen:
            return []
        seen.add(name)
        places = list(calls.get(name, []))
        for caller in tail_calls.get(name, ()):
            places += returns_to(caller, seen)
        return places

    restores = [i for i, (_, _, text) in enumerate(code) if re.match(r"fldenv\s", text)]
    found, visited, pending = set(), set(), [i + 1 for i in restores]
    while pending:
        i = pending.pop()
        if i in visited or i >= len(code):
            continue
        visited.add(i)
        _, name, text = code[i]
        mnemonic = text.split()[0]
        if mnemonic.startswith("f"):
            following = code[i + 1][2] if i + 1 < len(code) else ""
            if not (text.startswith("fstp   %st(0)")
                    and re.search(r"call.*<_*_stack_chk_fail", following)):
                found.add(f"{name}: {text}")
        kind, address = target(text)
        if mnemonic in ("ret", "hlt", "ud2"):
            if mnemonic == "ret":
                pending += returns_to(whole(name), set())
            continue
        if kind == "call":
            if not re.search(r"<_*_stack_chk_fail", text):
                pending.append(i + 1)
            continue
        if kind is not None and address in at:
            if address in starts and whole(starts[address]) != whole(name):
                pending += returns_to(whole(name), set())  # a tail call
            else:
                pending.append(at[address])
            if kind == "jmp":
                continue
        elif mnemonic == "jmp":  # through a register: nothing the check can follow
            found.add(f"{name}: {text} (not followed)")
            continue
        pending.append(i + 1)
    return restores, sorted(found)


if __name__ == "__main__":
    listing = subprocess.run([sys.argv[1], "-d", "--no-show-raw-insn", sys.argv[2]], check=True,
                             capture_output=True, text=True).stdout
    restores, found = x87_after_restores(listing)
    if not restores:
        sys.exit(f"{sys.argv[2]}: no fldenv, the check sees nothing")
    for finding in found:
        print(f"{sys.argv[2]}: x87 instruction after the host's state is back: {finding}")
    if found:
        sys.exit(1)
    print(f"{sys.argv[2]}: no x87 instruction after any of its {len(restores)} restoring fldenv")
