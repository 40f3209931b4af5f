"""python3 -m zembra fit: class labels in a column, a test file, predictions
written, the version, the stuck-start line and what the plot shows."""

import csv
import importlib
import os
import re
import unittest
from unittest import mock

from test_cli import IRIS, Files, run
from zembra import __version__


def iris_rows():
    with open(IRIS, newline="") as file:
        rows = list(csv.reader(file))
    names = rows[0][4:]
    return [(row[:4], names[[float(v) for v in row[4:]].index(1.0)]) for row in rows[1:]]


class Answers(Files):
    def labeled(self, where, name="labeled.csv", rows=None):
        lines = []
        for inputs, label in rows or iris_rows():
            fields = list(inputs)
            fields.insert(where, label)
            lines.append(",".join(fields))
        return self.write("\n".join(lines) + "\n", name)

    ARGS = ["--layers", "4,8,3", "--kinds", "tanh,tanh,sigmoid", "--rate", "0.05",
            "--epochs", "40", "--standardize", "--seed", "3", "--quiet"]

    def test_labels_in_a_column_train_score_a_test_file_and_come_back_as_predictions(self):
        for column, where in (("1", 0), ("3", 2), ("last", 4)):
            with self.subTest(column=column):
                data = self.labeled(where)
                inputs = self.write("".join(",".join(x) + "\n" for x, _ in iris_rows()),
                                    "inputs.csv")
                out_path = os.path.join(self.directory.name, "answers.csv")
                status, out, err = run("fit", data, "--label-column", column, *self.ARGS,
                                       "--test", data, "--predict", inputs, "--out", out_path)
                self.assertEqual(status, 0, err)
                self.assertIn("150 rows of 4 inputs and labels (3 classes in column "
                              f"{column})", out)
                score = re.search(r"\ntest file +150 rows  mse \S+  accuracy (\d+\.\d)%", out)
                self.assertIsNotNone(score, out)
                with open(out_path, newline="") as file:
                    answers = list(csv.reader(file))
                self.assertEqual(answers[0], ["label"])
                self.assertEqual(len(answers), 151)
                wanted = [label for _, label in iris_rows()]
                right = sum(a == [w] for a, w in zip(answers[1:], wanted))
                # The labels in the rows' order: the test file is the same
                # rows, so its accuracy counts the same answers. (How many
                # are right depends on the network's start, drawn from the
                # clock; this does not.)
                self.assertEqual(f"{100 * right / 150:.1f}", score.group(1))
                self.assertTrue(set(a[0] for a in answers[1:]) <= set(wanted))
                self.assertTrue(out.rstrip().endswith(
                    "the network is not kept after this run: keep it with --save MODEL, or "
                    "score other files with --test and answer new rows with --predict in the "
                    "same run"))

    def test_two_labels_and_one_output_or_numbers_as_labels(self):
        rows = [(x, "yes" if label == "setosa" else "no") for x, label in iris_rows()]
        data = self.labeled(4, rows=rows)
        out_path = os.path.join(self.directory.name, "answers.csv")
        status, out, err = run("fit", data, "--label-column", "last", "--layers", "4,4,1",
                               "--rate", "0.1", "--epochs", "30", "--standardize", "--quiet",
                               "--predict", data, "--out", out_path)
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"training +150 rows  mse \S+  accuracy 100\.0%")
        with open(out_path) as file:
            self.assertEqual(set(file.read().split()[1:]), {"yes", "no"})

    def test_numbered_classes_and_a_regression_write_what_they_predict(self):
        with open(IRIS) as file:
            one_hot = self.write(file.read(), "iris.csv")
        out_path = os.path.join(self.directory.name, "answers.csv")
        status, out, err = run("fit", one_hot, *self.ARGS, "--predict", one_hot,
                               "--out", out_path)
        self.assertEqual(status, 0, err)
        with open(out_path) as file:
            lines = file.read().split()
        self.assertEqual(lines[0], "class")
        self.assertLessEqual(set(lines[1:]), {"setosa", "versicolor", "virginica"})
        line = self.write("x,y\n" + "".join(f"{i / 10},{i / 20}\n" for i in range(10)))
        status, out, err = run("fit", line, "--layers", "1,3,1", "--rate", "0.1",
                               "--epochs", "3", "--quiet", "--predict", line, "--out", out_path)
        self.assertEqual(status, 0, err)
        with open(out_path) as file:
            rows = list(csv.reader(file))
        self.assertEqual(rows[0], ["y"])
        self.assertEqual(len(rows), 11)
        self.assertTrue(all(0.0 < float(row[0]) < 1.0 for row in rows[1:]))

    def test_options_that_do_not_fit_are_one_line_and_status_2(self):
        data = self.labeled(0)
        other = self.labeled(0, "other.csv", [(["1", "2", "3", "4"], "daisy")])
        one_class = self.labeled(0, "one.csv", [(x, "setosa") for x, _ in iris_rows()])
        cases = [
            (["--label-column", "0"], "neither a column number from 1 nor 'last'"),
            (["--label-column", "7"], "--label-column 7: "),
            (["--label-column", "1", "--targets", "3"], "--targets and --label-column"),
            (["--label-column", "1", "--predict", data], "go together"),
            (["--label-column", "1", "--test", other], "label 'daisy' is not among"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                status, out, err = run("fit", data, *self.ARGS, *extra)
                self.assertEqual(status, 2, out)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(message, err)
        status, out, err = run("fit", one_class, *self.ARGS, "--label-column", "1")
        self.assertEqual((status, len(err.splitlines())), (2, 1), err)
        self.assertIn("one.csv: every label is 'setosa'; a classifier needs two classes", err)
        status, out, err = run("fit", data, *self.ARGS[:1], "4,8,2", *self.ARGS[2:],
                               "--label-column", "1")
        self.assertEqual(status, 2)
        self.assertIn("the labels name 3 classes, so the output layer needs 3 neurons", err)

    def test_version(self):
        status, out, err = run("--version")
        self.assertEqual((status, out.strip()), (0, f"zembra {__version__}"))

    def test_a_stuck_start_gets_one_line(self):
        # Inputs of 1e7 pin the one sigmoid output, which a rate of 0 keeps.
        data = self.write("1e7,0\n2e7,1\n")
        status, out, err = run("fit", data, "--layers", "1,1", "--rate", "0", "--epochs", "1",
                               "--quiet")
        self.assertEqual(status, 0, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertRegex(err, r"^zembra: warning: output 0 is pinned at [01] on every "
                              r"training row")

    def plotted(self, *args):
        """Runs the command with args, catching each figure it saves: per
        figure, per axes, the x and y labels, the title, the lines' labels
        and the y limits."""
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            self.skipTest("matplotlib is not importable in this run")
        from matplotlib.figure import Figure

        seen = []
        real_save = Figure.savefig

        def save(figure, *args, **kwargs):
            seen.append([(axes.get_xlabel(), axes.get_ylabel(), axes.get_title(),
                          [line.get_label() for line in axes.get_lines()], axes.get_ylim())
                         for axes in figure.axes])
            return real_save(figure, *args, **kwargs)

        with mock.patch.object(Figure, "savefig", save):
            status, out, err = run(*args)
        self.assertEqual(status, 0, err)
        return seen

    def test_the_plot_labels_both_axes_and_shows_accuracy_with_its_title(self):
        curve = os.path.join(self.directory.name, "curve.png")
        (errors, library, accuracy), = self.plotted("fit", IRIS, *self.ARGS, "--test-split",
                                                    "0.2", "--plot", curve)
        self.assertEqual(errors[2], "iris.csv: 4-8-3 (tanh, tanh, sigmoid), rate 0.05, "
                                    "momentum 0")
        self.assertIn("log scale", errors[1])
        self.assertEqual(errors[3], ["mean squared error, training rows",
                                     "mean squared error, held-out rows"])
        # The library's figure apart from the others, since it misleads.
        self.assertEqual(library[0], "epoch")
        self.assertEqual(library[3], ["library error figure (mean of squared deltas)"])
        self.assertEqual(accuracy[1], "accuracy (%)")
        self.assertEqual(accuracy[3], ["accuracy, training rows", "accuracy, held-out rows"])
        # The accuracy's axis spans where it moves, not all of 0-100%.
        self.assertNotEqual(accuracy[4], (0.0, 100.0))
        self.assertGreater(accuracy[4][1] - accuracy[4][0], 0.0)

    def test_the_plot_of_a_regression_shows_r2_beside_the_mean(self):
        data = self.write("".join(f"{i / 10},{i * i / 100}\n" for i in range(20)))
        curve = os.path.join(self.directory.name, "curve.svg")
        (main, _), = self.plotted("fit", data, "--layers", "1,3,1", "--rate", "0.2", "--epochs",
                                  "5", "--test-split", "0.25", "--quiet", "--plot", curve)
        self.assertEqual(main[3], ["R², training rows", "R², held-out rows",
                                   "answering the mean (R² 0)"])

if __name__ == "__main__":
    unittest.main()
