"""The docs point at files that exist and give commands a root shell runs.
Running the blocks themselves is tests/docs/run_blocks.py's work, in CI."""

import glob
import os
import re
import unittest

from support import ROOT

PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
LINK = re.compile(r"\]\(([^)\s]+)\)")
SHELL_BLOCK = re.compile(r"^```(?:sh|bash)\n(.*?)^```", re.MULTILINE | re.DOTALL)


class Docs(unittest.TestCase):
    def test_every_relative_link_names_a_file_of_the_clone(self):
        for page in PAGES:
            with open(page, encoding="utf-8") as file:
                text = file.read()
            for target in LINK.findall(text):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue
                path = os.path.normpath(os.path.join(os.path.dirname(page),
                                                     target.split("#")[0]))
                with self.subTest(page=os.path.relpath(page, ROOT), link=target):
                    self.assertTrue(os.path.exists(path), path)

    def test_shell_blocks_need_no_sudo(self):
        # Debian's root shell has no sudo; the pages say where to add it.
        for page in PAGES:
            with open(page, encoding="utf-8") as file:
                blocks = SHELL_BLOCK.findall(file.read())
            for block in blocks:
                with self.subTest(page=os.path.relpath(page, ROOT)):
                    self.assertNotRegex(block, r"(?m)(^|[;&|(])\s*sudo\s")


if __name__ == "__main__":
    unittest.main()
