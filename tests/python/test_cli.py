"""python3 -m zembra fit: a network on the user's own CSV file."""

import contextlib
import importlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

from support import HIDE_MATPLOTLIB, ROOT
from zembra import _cli

IRIS = os.path.join(ROOT, "examples", "data", "iris.csv")
IRIS_ARGS = ["--layers", "4,8,3", "--kinds", "tanh,tanh,sigmoid", "--rate", "0.05",
             "--momentum", "0.9", "--epochs", "20", "--seed", "1"]


def run(*argv):
    """main() in this process: (exit status, standard output, standard error)."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = _cli.main(list(argv))
        except SystemExit as exit:
            status = exit.code
    return status, out.getvalue(), err.getvalue()


class Files(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def write(self, text, name="data.csv", mode="w"):
        path = os.path.join(self.directory.name, name)
        with open(path, mode) as file:
            file.write(text)
        return path


class Training(Files):
    def test_iris_with_held_out_rows_reports_mse_and_accuracy_of_both_parts(self):
        status, out, err = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.2")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertIn("150 rows of 4 inputs and 3 targets (one class per row); "
                      "120 to train on, 30 held out", lines[0])
        self.assertRegex(out, r"\ntraining +120 rows  mse \S+  accuracy \d+\.\d% \(\d+ of 120\)\n")
        self.assertRegex(out, r"\nheld out +30 rows  mse \S+  accuracy \d+\.\d% \(\d+ of 30\)\n")
        # Not a terminal: the progress line is written once, at the end.
        self.assertRegex(err, r"^epoch 20/20  error \S+  mse \S+  took \S+\n$")

    def test_regression_targets_get_no_accuracy_and_quiet_gets_no_progress(self):
        path = self.write("x,y\n" + "".join(f"{i / 10},{i / 20}\n" for i in range(10)))
        status, out, err = run("fit", path, "--layers", "1,3,1", "--rate", "0.1", "--epochs", "3",
                               "--quiet")
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        self.assertRegex(out, r"\ntraining +10 rows  mse \S+\n")
        self.assertNotIn("accuracy", out)
        self.assertNotIn("held out", out.split("\n", 1)[1])

    def test_standardize_scales_the_inputs_by_the_training_rows(self):
        scale = _cli._standardizer([[1.0, 5.0], [3.0, 5.0]])
        self.assertEqual(scale([[1.0, 5.0], [3.0, 5.0], [5.0, 6.0]]),
                         [[-1.0, 0.0], [1.0, 0.0], [3.0, 1.0]])  # a constant column is centred
        path = self.write("".join(f"{i},7,{i % 2}\n" for i in range(10)))
        status, out, err = run("fit", path, "--layers", "2,1", "--rate", "0.1", "--epochs", "2",
                               "--standardize", "--quiet")
        self.assertEqual(status, 0, err)
        self.assertIn("inputs standardized", out)
        self.assertRegex(out, r"\ntraining +10 rows  mse \d\.\d+e[-+]\d+\n")

    def test_the_split_and_the_shuffles_follow_the_seed(self):
        first = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.5", "--quiet")
        again = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.5", "--quiet")
        self.assertEqual(first[0], 0, first[2])
        # Same rows held out; the weights differ only if the clock's second
        # changed between the two runs, so only the split is compared.
        self.assertEqual(first[1].splitlines()[0], again[1].splitlines()[0])

    def test_plot_writes_a_png(self):
        try:
            importlib.import_module("matplotlib")  # which needs NumPy too
        except ImportError:
            self.skipTest("matplotlib is not importable in this run")
        curve = os.path.join(self.directory.name, "curve.png")
        status, out, err = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.2", "--quiet",
                               "--plot", curve)
        self.assertEqual(status, 0, err)
        self.assertIn(f"learning curve written to {curve}", out)
        with open(curve, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")

    def test_plot_without_matplotlib_says_so_before_training(self):
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [HIDE_MATPLOTLIB, environment.get("PYTHONPATH", "")])
        result = subprocess.run(
            [sys.executable, "-m", "zembra", "fit", IRIS, *IRIS_ARGS, "--plot",
             os.path.join(self.directory.name, "curve.png")],
            env=environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.splitlines(),
                         ["zembra: --plot needs matplotlib, which is not installed (Debian: apt "
                          "install python3-matplotlib; elsewhere: pip install matplotlib)"])


class BadInput(Files):
    """Each problem gets one line naming the place, and exit status 2."""

    def check(self, expected, *argv):
        status, out, err = run(*argv)
        self.assertEqual(status, 2, out + err)
        self.assertEqual(out, "")
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn(expected, err)

    def test_files_that_cannot_be_used(self):
        args = ["--layers", "2,2,1", "--rate", "0.1", "--epochs", "1"]
        cases = [
            ("ragged.csv", "a,b,y\n1,2,3\n4,5\n", "ragged.csv, row 3: 2 columns, 3 expected "
                                                "(2 inputs and 1 targets)"),
            ("word.csv", "1,2,3\n4,five,6\n", "word.csv, row 2, column 2: 'five' is not a finite "
                                              "number"),
            ("empty_field.csv", "1,2,3\n\n4,,6\n", "empty_field.csv, row 3, column 2: an empty "
                                                  "field is not a finite number"),
            ("nan.csv", "1,2,3\n4,nan,6\n", "nan.csv, row 2, column 2: 'nan' is not a finite"),
            ("wide.csv", "1,2,3,4\n", "wide.csv, row 1: 4 columns, 3 expected"),
            ("header.csv", "a,b\n1,2\n", "header.csv, row 1: the header names 2 columns, 3"),
            ("empty.csv", "", "empty.csv holds no rows of numbers"),
            ("only_header.csv", "a,b,y\n", "only_header.csv holds no rows of numbers"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.check(expected, "fit", self.write(text, name), *args)
        binary = self.write(b"\xff\xfe\x00\x01", "binary.csv", "wb")
        self.check("binary.csv is not UTF-8 text", "fit", binary, *args)
        nul = self.write("1,2\x00,3\n", "nul.csv")
        # Read as a field (Python 3.11 on) or refused by the csv module (before).
        self.check("nul.csv, row 1", "fit", nul, *args)
        self.check("cannot read", "fit", os.path.join(self.directory.name, "missing.csv"), *args)
        self.check("cannot read", "fit", self.directory.name, *args)

    def test_options_that_do_not_fit_the_data_or_each_other(self):
        path = self.write("1,2,3\n4,5,6\n")
        base = ["fit", path, "--rate", "0.1", "--epochs", "1"]
        self.check("--targets 2, but the output layer has 1 neurons",
                   *base, "--layers", "2,1", "--targets", "2")
        self.check("--kinds names 2 kinds for 3 layers",
                   *base, "--layers", "2,2,1", "--kinds", "tanh,tanh")
        self.check("--test-split 0.9 holds out all 2 rows",
                   *base, "--layers", "2,1", "--test-split", "0.9")

    def test_option_errors_are_usage_errors(self):
        path = self.write("1,2,3\n")
        for argv in ([path, "--layers", "2,x", "--rate", "1", "--epochs", "1"],
                     [path, "--layers", "2", "--rate", "1", "--epochs", "1"],
                     [path, "--layers", "2,1", "--kinds", "linear", "--rate", "1", "--epochs", "1"],
                     [path, "--layers", "2,1", "--rate", "fast", "--epochs", "1"],
                     [path, "--layers", "2,1", "--rate", "1", "--epochs", "0"],
                     [path, "--layers", "2,1", "--rate", "1", "--epochs", "1", "--test-split", "1"],
                     [path, "--layers", "2,1", "--epochs", "1"]):
            with self.subTest(argv=argv[1:]):
                status, out, err = run("fit", *argv)
                self.assertEqual(status, 2, err)
                self.assertIn("error:", err)

    def test_the_command_line_entry_exits_2(self):
        result = subprocess.run([sys.executable, "-m", "zembra", "fit",
                                 os.path.join(self.directory.name, "missing.csv"), "--layers",
                                 "2,1", "--rate", "0.1", "--epochs", "1"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertTrue(result.stderr.startswith("zembra: cannot read "), result.stderr)


if __name__ == "__main__":
    unittest.main()
