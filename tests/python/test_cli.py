"""python3 -m zembra fit: a network on the user's own CSV file."""

import contextlib
import csv
import importlib
import io
import json
import os
import pickle
import re
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

import zembra
from support import HIDE_MATPLOTLIB, ROOT
from zembra import _cli, _data
from zembra._net import KINDS
from zembra._scaling import Standardizer, TargetScale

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
        # Twenty epochs may leave a class unchosen, which a warning says.
        # The held-out rows' figure is on it too.
        self.assertRegex(err, r"^epoch 20/20  error \S+  mse \S+  held-out mse \S+  took \S+\n"
                              r"(zembra: warning: [^\n]+\n)?$")

    def test_regression_targets_are_scaled_and_reported_in_their_own_units(self):
        # Targets far outside the sigmoid's range: trained scaled into it,
        # scored and answered in the file's units, with R² beside the mse.
        rows = [(i / 10, 25 + 3 * i) for i in range(40)]
        path = self.write("x,y\n" + "".join(f"{x},{y}\n" for x, y in rows))
        answers = os.path.join(self.directory.name, "answers.csv")
        status, out, err = run("fit", path, "--layers", "1,4,1", "--rate", "0.3", "--epochs",
                               "300", "--quiet", "--seed", "2", "--test-split", "0.25",
                               "--predict", path, "--out", answers)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        self.assertIn("targets scaled into [0.1, 0.9]", out)
        self.assertNotIn("accuracy", out)
        for part, count in (("training", 30), ("held out", 10)):
            score = re.search(rf"\n{part} +{count} rows  mse (\S+)  R² (\S+)\n", out)
            self.assertIsNotNone(score, out)
            # A straight line is easy: most of the variance explained.
            self.assertGreater(float(score.group(2)), 0.8, out)
        with open(answers, newline="") as file:
            predicted = [float(row[0]) for row in list(csv.reader(file))[1:]]
        self.assertEqual(len(predicted), 40)
        self.assertLess(max(abs(p - y) for p, (_, y) in zip(predicted, rows)), 40.0)

    def test_scales_of_a_flat_table_and_restored_ones_match_those_of_its_rows(self):
        # The command's table without NumPy is measured a column at a time;
        # a model file and a pickle keep the scales as plain numbers. Each
        # way gives the bits of the scales measured on lists of rows.
        rows = [[0.1 * i, (-1) ** i * 3e5 / (i + 1), 7.0] for i in range(50)]
        table = _data.Rows(3)
        for row in rows:
            table.append(row)
        made = {"inputs": Standardizer(rows), "targets": TargetScale(rows, KINDS["tanh"])}
        measured = {"inputs": Standardizer(table), "targets": TargetScale(table, KINDS["tanh"])}
        restored = {"inputs": Standardizer.from_dict(json.loads(json.dumps(
                        made["inputs"].to_dict()))),
                    "targets": TargetScale.from_dict(json.loads(json.dumps(
                        made["targets"].to_dict())), KINDS["tanh"])}
        def applied(scales):
            return [list(map(float, row)) for row in
                    scales["inputs"](rows) + scales["targets"].forward(rows)
                    + scales["targets"].back(rows)]
        want = applied(made)
        for how, scales in (("a column at a time", measured), ("from a dict", restored),
                            ("pickled", pickle.loads(pickle.dumps(made)))):
            with self.subTest(how):
                self.assertEqual(applied(scales), want)

    def test_standardize_scales_the_inputs_by_the_training_rows(self):
        # As the estimators scale them: mean 0 and deviation 2 / sqrt(n) for
        # n inputs, measured on the training rows; a constant column is
        # only centred (in units of its largest magnitude, 5 here).
        scale = _cli._standardizer([[1.0, 5.0], [3.0, 5.0]])
        scaled = [list(row) for row in scale([[1.0, 5.0], [3.0, 5.0], [5.0, 6.0]])]
        deviation = 2 / 2 ** 0.5
        for got, want in zip(scaled, [[-deviation, 0.0], [deviation, 0.0],
                                      [3 * deviation, 0.2]]):
            for g, w in zip(got, want):
                self.assertAlmostEqual(g, w, places=12)
        # Finite values whose sums and squares would overflow scale all the same.
        for column in ([1e160, -1e160], [1.7e308, 1.6e308, 1.75e308], [-1.7e308, 1.7e308]):
            with self.subTest(column=column):
                scaled = [row[0] for row in _cli._standardizer([[v] for v in column])(
                    [[v] for v in column])]
                self.assertTrue(all(abs(v) < 10 for v in scaled), scaled)
                self.assertAlmostEqual(sum(scaled), 0.0, places=9)
                self.assertAlmostEqual(sum(v * v for v in scaled) / len(scaled), 4.0, places=9)
        path = self.write("".join(f"{i},7,{i % 2}\n" for i in range(10)))
        status, out, err = run("fit", path, "--layers", "2,1", "--rate", "0.1", "--epochs", "2",
                               "--standardize", "--quiet")
        self.assertEqual(status, 0, err)
        self.assertIn("inputs standardized", out)
        # One 0/1 column is a class: its accuracy is reported too.
        self.assertRegex(out, r"\ntraining +10 rows  mse \d\.\d+e[-+]\d+  accuracy \d")

    def test_the_reader_takes_what_strtod_reads_and_what_spreadsheets_write(self):
        from zembra import _data
        fields = [("1", 1.0), ("-2.5", -2.5), ("+.5", 0.5), ("3.", 3.0), ("1e-3", 0.001),
                  ("6.02E+23", 6.02e23), ("0x1p-2", 0.25), ("-0X1.8P1", -3.0), (" \t7 ", 7.0),
                  ("1e-400", 0.0)]
        text = "\ufeffx,y\r\n" + "".join(f"{field},0\r\n" for field, _ in fields)
        header, X, T = _data.read(self.write(text, "sheet.csv"), 1, 1)
        self.assertEqual(header, ["x", "y"])  # the byte-order mark is not part of the name
        self.assertEqual([row[0] for row in X], [value for _, value in fields])
        # A row with a missing value is no header, and a row of text after
        # the first is no header either.
        for text, expected in (("1,,3\n", "row 1, column 2: an empty field is not a number"),
                               ("1,2,3\na,b,c\n", "row 2, column 1: 'a' is not a number")):
            with self.subTest(text=text), self.assertRaises(_data.DataError) as caught:
                _data.read(self.write(text), 2, 1)
            self.assertIn(expected, str(caught.exception))

    def test_tables_handled_a_block_of_rows_at_a_time_give_what_they_give_whole(self):
        # Without NumPy, the scaling and the runs go a block of rows at a
        # time; blocks of 7 rows cut the tables at odd places.
        rows = [(i / 10, (i * 7) % 11, 25 + 3 * i) for i in range(40)]
        path = self.write("".join(f"{a},{b},{y}\n" for a, b, y in rows))
        answers = os.path.join(self.directory.name, "answers.csv")
        argv = ["fit", path, "--layers", "2,4,1", "--rate", "0.3", "--epochs", "20",
                "--quiet", "--seed", "2", "--test-split", "0.25", "--standardize",
                "--predict", path, "--out", answers]
        results = []
        for block in (_cli._BLOCK, 7):
            with unittest.mock.patch.object(_cli, "_BLOCK", block):
                status, out, err = run(*argv)
            self.assertEqual(status, 0, err)
            with open(answers) as file:
                results.append((out, file.read()))
        if zembra.load_library().has_state:  # seeded weights: the same bits
            self.assertEqual(results[0], results[1])
        else:
            self.assertEqual(results[0][0].splitlines()[0], results[1][0].splitlines()[0])

    def test_a_dash_reads_the_data_from_standard_input(self):
        with open(IRIS) as file:
            text = file.read()
        result = command("fit", "-", *IRIS_ARGS, "--quiet", input=text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(
            "standard input: 150 rows of 4 inputs and 3 targets (one class per row); "
            "150 to train on, 0 held out; the first row is a header"), result.stdout)
        result = command("fit", "-", *IRIS_ARGS, "--test", "-", input=text)
        self.assertEqual(result.returncode, 2)
        self.assertIn("DATA.csv and --test both read standard input", result.stderr)

    def test_a_first_row_of_text_is_a_header_only_before_numbers(self):
        from zembra import _data
        # A first row with a word is a header; the summary says so.
        header, X, T = _data.read(self.write("1,2,x\n3,4,5\n"), 2, 1)
        self.assertEqual((header, list(X), list(T)), (["1", "2", "x"], [[3.0, 4.0]], [[5.0]]))
        status, out, err = run("fit", self.write("0.5,0.25\n1,0\n0,1\n"), "--layers", "1,1",
                               "--rate", "0.1", "--epochs", "1", "--quiet")
        self.assertEqual(status, 0, err)
        self.assertNotIn("header", out.splitlines()[0])
        # Text in a later row is no header but an error there.
        with self.assertRaises(_data.DataError) as caught:
            _data.read(self.write("a,b,c\nd,e,f\n1,2,3\n"), 2, 1)
        self.assertIn("row 2, column 1: 'd' is not a number", str(caught.exception))

    def test_the_seed_repeats_the_split_the_shuffles_and_the_weights(self):
        first = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.5", "--quiet")
        again = run("fit", IRIS, *IRIS_ARGS, "--test-split", "0.5", "--quiet")
        self.assertEqual(first[0], 0, first[2])
        if zembra.load_library().has_state:
            # libzembra_ext seeds the weights too: the whole report repeats.
            self.assertEqual(first, again)
        else:
            # The weights come from the clock, so only the split is compared.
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

    def test_plot_writes_the_format_its_suffix_names(self):
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            self.skipTest("matplotlib is not importable in this run")
        for name, start in (("curve.svg", b"<?xml"), ("curve.PDF", b"%PDF")):
            curve = os.path.join(self.directory.name, name)
            with self.subTest(name):
                status, out, err = run("fit", IRIS, *IRIS_ARGS, "--quiet", "--plot", curve)
                self.assertEqual(status, 0, err)
                with open(curve, "rb") as file:
                    self.assertEqual(file.read(len(start)), start)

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
            ("word.csv", "1,2,3\n4,five,6\n", "word.csv, row 2, column 2: 'five' is not a number"),
            ("empty_field.csv", "1,2,3\n\n4,,6\n", "empty_field.csv, row 3, column 2: an empty "
                                                  "field is not a number"),
            ("nan.csv", "1,2,3\n4,nan,6\n", "nan.csv, row 2, column 2: 'nan' is not a finite"),
            ("wide.csv", "1,2,3,4\n", "wide.csv, row 1: 4 columns, 3 expected"),
            ("header.csv", "a,b\n1,2\n", "header.csv, row 1: the header names 2 columns, 3"),
            ("empty.csv", "", "empty.csv holds no rows of numbers"),
            ("only_header.csv", "a,b,y\n", "only_header.csv holds no rows of numbers"),
            # A first row of numbers is data, finite or not: no header.
            ("nan_first.csv", "nan,nan,nan\n1,2,3\n", "nan_first.csv, row 1, column 1: 'nan' is "
                                                      "not a finite number"),
            ("inf_first.csv", "-Infinity,1,2\n", "inf_first.csv, row 1, column 1: '-Infinity' is "
                                                "not a finite number"),
            ("huge.csv", "1,1e400,3\n", "huge.csv, row 1, column 2: '1e400' is outside the range "
                                       "of a double"),
            ("only_bom.csv", "\ufeff", "only_bom.csv holds no rows of numbers"),
            ("bom_header.csv", "\ufeffa,b\n1,2\n", "bom_header.csv, row 1: the header names 2"),
            # What Python's float() reads but C's strtod does not.
            ("underscore.csv", "a,b,y\n1,1_000,3\n", "underscore.csv, row 2, column 2: '1_000' is not a "
                                              "number"),
            ("arabic.csv", "a,b,y\n1,\u0661,3\n", "arabic.csv, row 2, column 2: '\u0661' is not a number"),
            ("fullwidth.csv", "a,b,y\n1,\uff12,3\n", "fullwidth.csv, row 2, column 2: '\uff12' is not a "
                                              "number"),
            ("nbsp.csv", "a,b,y\n1,\u00a02,3\n", "nbsp.csv, row 2, column 2: '\\xa02' is not a number"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.check(expected, "fit", self.write(text, name), *args)
        binary = self.write(b"\xff\xfe\x00\x01", "binary.csv", "wb")
        self.check("binary.csv is not UTF-8 text", "fit", binary, *args)
        # Placed from the start of the file, past any chunk a decoder reads.
        late = self.write(b"1,2,3\n" * 20000 + b"4,\xff,6\n", "late.csv", "wb")
        self.check("late.csv is not UTF-8 text (the byte at offset 120002 cannot be read)",
                   "fit", late, *args)
        marked = self.write(b"\xef\xbb\xbf1,\xff,3\n", "marked.csv", "wb")
        self.check("marked.csv is not UTF-8 text (the byte at offset 5 cannot be read)",
                   "fit", marked, *args)
        nul = self.write("1,2\x00,3\n", "nul.csv")
        # Read as a field (Python 3.11 on) or refused by the csv module (before).
        self.check("nul.csv, row 1", "fit", nul, *args)
        self.check("cannot read", "fit", os.path.join(self.directory.name, "missing.csv"), *args)
        self.check("cannot read", "fit", self.directory.name, *args)

    def test_outputs_that_would_overwrite_the_data_or_each_other_are_refused(self):
        args = ["--layers", "4,8,3", "--rate", "0.1", "--epochs", "1"]
        data = self.write(open(IRIS).read(), "iris.csv")
        other = os.path.join(self.directory.name, "other.csv")
        same_by_another_name = os.path.join(self.directory.name, ".", "iris.csv")
        cases = [
            (["--predict", data, "--out", data], f"--out {data} is the file of DATA.csv"),
            (["--predict", other, "--out", same_by_another_name], "is the file of DATA.csv"),
            (["--plot", data + ".png", "--save", data + ".png"], "is the file of --plot"),
            (["--save", data], f"--save {data} is the file of DATA.csv"),
            (["--test", other, "--predict", data, "--out", other], "is the file of --test"),
        ]
        with open(data, "rb") as file:
            before = file.read()
        for extra, expected in cases:
            with self.subTest(extra=extra):
                self.check(expected, "fit", data, *args, *extra)
        with open(data, "rb") as file:
            self.assertEqual(file.read(), before)
        # One file may be read for several things.
        status, out, err = run("fit", data, *args, "--quiet", "--test", data,
                               "--predict", data, "--out", other)
        self.assertEqual(status, 0, err)

    def test_options_that_do_not_fit_the_data_or_each_other(self):
        path = self.write("1,2,3\n4,5,6\n")
        base = ["fit", path, "--rate", "0.1", "--epochs", "1"]
        self.check("--targets 2, but the output layer has 1 neurons",
                   *base, "--layers", "2,1", "--targets", "2")
        self.check("--kinds names 2 kinds for 3 layers",
                   *base, "--layers", "2,2,1", "--kinds", "tanh,tanh")
        self.check("--test-split 0.9 holds out all 2 rows",
                   *base, "--layers", "2,1", "--test-split", "0.9")

    def test_option_errors_are_one_line_and_refused_before_training(self):
        path = self.write("1,2,3\n")
        good = {"--layers": "2,1", "--rate": "1", "--epochs": "1"}
        cases = [
            ({"--layers": "2,x"}, "argument --layers: '2,x' is not a list of whole numbers"),
            ({"--layers": "2"}, "argument --layers: '2': a network needs 2 or more layers"),
            ({"--layers": "2,3000000000,1"}, "sizes[1] is 3000000000, outside the 32-bit range"),
            ({"--layers": "2,50000,50000,1"}, "the weights between layers 1 and 2 would need "
                                             "2500000000 entries"),
            ({"--layers": "\uff12,1"}, "argument --layers: '\uff12,1' is not a list of whole"),
            ({"--kinds": "linear"}, "argument --kinds: 'linear' is not a kind"),
            ({"--rate": "fast"}, "argument --rate: 'fast' is not a number"),
            ({"--rate": "nan"}, "argument --rate: 'nan' is not a finite number"),
            ({"--rate": "inf"}, "argument --rate: 'inf' is not a finite number"),
            ({"--rate": "1e400"}, "argument --rate: '1e400' is outside the range of a double"),
            ({"--rate": "1_0"}, "argument --rate: '1_0' is not a number"),
            ({"--momentum": "-inf"}, "argument --momentum: '-inf' is not a finite number"),
            ({"--epochs": "0"}, "argument --epochs: 0 is not from 1 to 2147483647"),
            ({"--epochs": "2147483648"}, "argument --epochs: 2147483648 is not from 1 to"),
            ({"--epochs": "1_0"}, "argument --epochs: '1_0' is not a whole number"),
            ({"--test-split": "1"}, "argument --test-split: 1 is not in [0, 1)"),
            ({"--test-split": "nan"}, "argument --test-split: 'nan' is not a finite number"),
            ({"--seed": "\u0661"}, "argument --seed: '\u0661' is not a whole number"),
            ({"--targets": "99999999999"}, "argument --targets: 99999999999 is not from 1 to"),
            ({"--rate": None}, "the following arguments are required: --rate"),
        ]
        for change, expected in cases:
            options = dict(good, **change)
            argv = [f"{option}={value}" for option, value in options.items() if value is not None]
            with self.subTest(change):
                self.check(expected, "fit", path, *argv)
                self.assertTrue(run("fit", path, *argv)[2].startswith("zembra: argument")
                                or expected.startswith("the following"))

    def test_plot_paths_that_cannot_be_written_are_refused_before_training(self):
        self.check("--plot needs a file name", "fit", IRIS, *IRIS_ARGS, "--plot", "")
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            self.skipTest("matplotlib is not importable in this run")
        place = self.directory.name
        cases = [
            (os.path.join(place, "no-such-dir", "x.png"), "No such file or directory"),
            (place, "it is a directory"),
            (os.devnull, "it is not a regular file"),
            (os.path.join(place, "curve.xyz"), "matplotlib writes no .xyz files"),
            (os.path.join(place, "curve"), "the name needs a suffix to choose the format"),
        ]
        for path, expected in cases:
            with self.subTest(path):
                self.check(expected, "fit", IRIS, *IRIS_ARGS, "--plot", path)
        self.assertEqual(os.listdir(place), [])  # the checks leave nothing behind

    def test_the_command_line_entry_exits_2(self):
        result = subprocess.run([sys.executable, "-m", "zembra", "fit",
                                 os.path.join(self.directory.name, "missing.csv"), "--layers",
                                 "2,1", "--rate", "0.1", "--epochs", "1"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertTrue(result.stderr.startswith("zembra: cannot read "), result.stderr)


def command(*argv, shell_redirect="", code=None, env=None, timeout=120, input=None):
    """python3 -m zembra in a child, its standard error redirected as a
    shell would (2>&- closes it); code runs first in the child instead of
    the plain module, for seams."""
    program = (["-c", code + "\nimport sys\nfrom zembra import _cli\nsys.exit(_cli.main())",
                *argv] if code else ["-m", "zembra", *argv])
    environment = dict(os.environ, **(env or {}))
    script = 'exec "$@" ' + shell_redirect
    return subprocess.run(["sh", "-c", script, "sh", sys.executable, *program],
                          env=environment, capture_output=True, text=True, timeout=timeout,
                          input=input)


# Stands for a Ctrl-C that arrives during epoch 3: the process sends itself
# SIGINT as that epoch begins, so the default handler raises where a real
# one would.
INTERRUPT_AT_EPOCH_3 = """
import os, signal
from zembra import _net
_epoch = _net.Net._epoch
count = [0]
def epoch(self, *args):
    count[0] += 1
    if count[0] == 3:
        os.kill(os.getpid(), signal.SIGINT)
    return _epoch(self, *args)
_net.Net._epoch = epoch
"""


class Runs(Files):
    """Runs that end otherwise than as planned still end with one line."""

    def test_outputs_that_become_non_finite_are_reported_without_figures(self):
        xor = self.write("0,0,1,0\n0,1,0,1\n1,0,0,1\n1,1,1,0\n", "xor.csv")
        cases = [
            ([xor, "--layers", "2,3,2", "--rate", "1e308", "--momentum", "1e308"],
             "zembra: the outputs became NaN at epoch 1: lower --rate"),
        ]
        for argv, expected in cases:
            with self.subTest(argv[1:]):
                status, out, err = run("fit", *argv, "--epochs", "20", "--quiet")
                self.assertEqual(status, 1, out + err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(expected), err)
                self.assertNotIn("accuracy", out)
                self.assertNotIn("training ", out)

    def test_ctrl_c_names_the_epoch_and_exits_130(self):
        try:
            importlib.import_module("matplotlib")
            curve = os.path.join(self.directory.name, "curve.svg")
        except ImportError:
            curve = None
        model = os.path.join(self.directory.name, "model.zembra")
        for quiet in ([], ["--quiet"]):
            with self.subTest(quiet=quiet):
                # The report and the plot are of the epochs completed; the
                # model, of a run cut short, is not saved.
                extra = ["--plot", curve] if curve and quiet else []
                if zembra.load_library().has_state:
                    extra += ["--save", model]
                result = command("fit", IRIS, *IRIS_ARGS, "--epochs", "50", *quiet, *extra,
                                 code=INTERRUPT_AT_EPOCH_3)
                self.assertEqual(result.returncode, 130, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(lines[-1], "zembra: interrupted in epoch 3 of 50, "
                                            "after 2 complete")
                # The epochs completed are still reported.
                self.assertRegex(result.stdout, r"\ntraining +150 rows  mse \S+  accuracy ")
                if "--plot" in extra:
                    self.assertIn(f"learning curve written to {curve}", result.stdout)
                    with open(curve) as file:
                        self.assertIn("<svg", file.read())
                self.assertFalse(os.path.exists(model))
                if not quiet:  # the progress line does not read as a finished run
                    self.assertRegex(lines[0], r"^epoch 2/50 .* stopped after \S+$")
                self.assertEqual(len(lines), 1 if quiet else 2, lines)

    def test_a_closed_stream_loses_neither_the_report_nor_the_errors(self):
        missing = os.path.join(self.directory.name, "missing.csv")
        # With standard error closed all goes to standard output, and the
        # other way round.
        for redirect, stream in (("2>&-", "stdout"), (">&-", "stderr")):
            with self.subTest(redirect):
                result = command("fit", IRIS, *IRIS_ARGS, "--quiet", shell_redirect=redirect)
                self.assertEqual(result.returncode, 0, result)
                self.assertRegex(getattr(result, stream),
                                 r"\ntraining +150 rows  mse \S+  accuracy ")
                for data, rate, expected in (
                        (missing, "0.1", "zembra: cannot read "),
                        (IRIS, "nan", "zembra: argument --rate: 'nan' is not a finite number")):
                    result = command("fit", data, "--layers", "4,3", "--epochs", "1",
                                     f"--rate={rate}", shell_redirect=redirect)
                    self.assertEqual(result.returncode, 2, result)
                    self.assertTrue(getattr(result, stream).startswith(expected), result)

    def test_a_library_that_does_not_load_is_one_line_before_any_report(self):
        missing = os.path.join(self.directory.name, "libzembra.so")
        result = command("fit", IRIS, *IRIS_ARGS, env={"ZEMBRA_LIBRARY": missing})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("zembra: cannot load the Zembra library ("),
                        result.stderr)


if __name__ == "__main__":
    unittest.main()
