"""Runs the code blocks of the user docs as a reader would, in order, in a
copy of the clone: the sh and python blocks of docs/python.md and the c and
sh blocks of docs/c.md. Blocks fenced without a language (sample output) and
of other languages are not run. Any failure names the block and its line.

    python3 tests/docs/run_blocks.py [ROOT]

Python blocks run with the interpreter of the environment that the shell
blocks before them made (env/bin/python); a block that reads ZEMBRA_LIBRARY
gets the library of the build tree that an earlier block built, as its text
says. C blocks are compiled against include/ and that library, and run.
HOME is a scratch directory, so an install "to $HOME/.local" stays there,
and apt-get waits for a lock that another apt holds (a machine's own updates
at boot) instead of failing at once, as scripts/ensure-packages.sh does.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DOCS = {"docs/python.md": ("sh", "python"), "docs/c.md": ("c", "sh")}
BUILT_LIBRARY = os.path.join("build", "example", "src", "libzembra.so")
FENCE = re.compile(r"^```(\S*)\s*$")
TIMEOUT = 600


def blocks(path, languages):
    """(line, language, text) of each fenced block of one of the languages."""
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found, i = [], 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        start, language = i + 1, match.group(1)
        i += 1
        body = []
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i])
            i += 1
        i += 1
        if language in languages:
            found.append((start, language, "\n".join(body) + "\n"))
    return found


def copy_clone(root, target):
    """The files git tracks, as they are in the working tree."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True,
                            check=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = os.path.join(root, name)
        if not os.path.lexists(source):
            continue  # deleted and not yet committed
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(source, destination, follow_symlinks=False)


def command_for(language, text, clone, scratch, number):
    """The command that runs one block, and the environment it needs."""
    environment = dict(os.environ)
    environment.pop("ZEMBRA_LIBRARY", None)
    environment.pop("PYTHONPATH", None)
    environment["HOME"] = os.path.join(scratch, "home")
    environment["APT_CONFIG"] = os.path.join(scratch, "apt.conf")
    if language == "sh":
        script = os.path.join(scratch, f"block{number}.sh")
        with open(script, "w", encoding="utf-8") as file:
            file.write(text)
        return ["bash", "-euo", "pipefail", script], environment
    if language == "python":
        script = os.path.join(scratch, f"block{number}.py")
        with open(script, "w", encoding="utf-8") as file:
            file.write(text)
        if "ZEMBRA_LIBRARY" in text:
            environment["ZEMBRA_LIBRARY"] = os.path.join(clone, BUILT_LIBRARY)
        interpreter = os.path.join(clone, "env", "bin", "python")
        if not os.path.exists(interpreter):
            interpreter = sys.executable
        return [interpreter, script], environment
    source = os.path.join(scratch, f"block{number}.c")
    with open(source, "w", encoding="utf-8") as file:
        file.write(text)
    library = os.path.dirname(os.path.join(clone, BUILT_LIBRARY))
    program = os.path.join(scratch, f"block{number}")
    build = (f'cc -std=c11 -Wall -Wextra -Werror -I "{clone}/include" "{source}" '
             f'-L "{library}" -lzembra -Wl,-rpath,"{library}" -o "{program}" && "{program}"')
    return ["bash", "-euo", "pipefail", "-c", build], environment


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    scratch = tempfile.mkdtemp(prefix="zembra-docs-")
    clone = os.path.join(scratch, "clone")
    os.makedirs(os.path.join(scratch, "home"))
    with open(os.path.join(scratch, "apt.conf"), "w", encoding="utf-8") as file:
        file.write('DPkg::Lock::Timeout "600";\n')
    failures = 0
    try:
        copy_clone(root, clone)
        number = 0
        for doc, languages in DOCS.items():
            for line, language, text in blocks(os.path.join(clone, doc), languages):
                number += 1
                command, environment = command_for(language, text, clone, scratch, number)
                started = time.monotonic()
                try:
                    result = subprocess.run(command, cwd=clone, env=environment,
                                            stdin=subprocess.DEVNULL, capture_output=True,
                                            text=True, timeout=TIMEOUT)
                    status = result.returncode
                    output = result.stdout + result.stderr
                except subprocess.TimeoutExpired as expired:
                    status, output = "timed out", str(expired.stdout or "")
                took = time.monotonic() - started
                place = f"{doc}:{line} ({language})"
                if status == 0:
                    print(f"ok    {place}  {took:.1f} s")
                    continue
                failures += 1
                print(f"FAIL  {place}: {status}\n--- block\n{text}--- output\n{output}---")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{failures} block(s) of the docs failed as written")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
