"""python3 -m zembra fit --save MODEL and predict MODEL INPUTS.csv: the model
file keeps what the command needs to answer new rows, and a file that is
not one, or is damaged, is one line and exit status 2."""

import hashlib
import json
import os
import struct
import unittest

import zembra
from test_cli import IRIS, Files, command, run
from test_cli_answers import iris_rows
from zembra import _model

FIRST_LIBRARY = os.environ.get("ZEMBRA_TEST_FIRST_LIBRARY")


class Model(Files):
    def setUp(self):
        super().setUp()
        if not zembra.load_library().has_state:
            self.skipTest("the library under test is not libzembra_ext")

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def read(self, name):
        with open(self.path(name), encoding="utf-8") as file:
            return file.read()

    def test_predict_answers_as_the_run_that_saved_the_model(self):
        labeled = self.write("".join(f"{label},{','.join(x)}\n" for x, label in iris_rows()),
                             "labeled.csv")
        inputs = self.write("".join(",".join(x) + "\n" for x, _ in iris_rows()), "inputs.csv")
        line = self.write("x,y\n" + "".join(f"{i / 10},{25 + 3 * i}\n" for i in range(30)),
                          "line.csv")
        two = self.write("".join(f"{','.join(x)},{'yes' if label == 'setosa' else 'no'}\n"
                                 for x, label in iris_rows()), "two.csv")
        cases = {
            # labels in a column, standardised inputs; answered from inputs
            # alone and from rows as the training file has them
            "labels": (labeled, ["--layers", "4,6,3", "--label-column", "1",
                                 "--kinds", "tanh,tanh,sigmoid", "--standardize"],
                       [inputs, labeled]),
            "two classes, one output": (two, ["--layers", "4,3,1", "--label-column", "last",
                                              "--standardize"], [two]),
            "one-hot columns": (IRIS, ["--layers", "4,6,3", "--standardize"], [IRIS]),
            # regression targets far outside the output kind's range
            "values": (line, ["--layers", "1,4,1", "--kinds", "tanh"], [line]),
        }
        for name, (data, args, answered) in cases.items():
            for source in answered:
                with self.subTest(name, source=os.path.basename(source)):
                    model, same_run = self.path("model.zembra"), self.path("same_run.csv")
                    status, out, err = run("fit", data, *args, "--rate", "0.05", "--epochs",
                                           "15", "--seed", "4", "--quiet", "--save", model,
                                           "--predict", source, "--out", same_run)
                    self.assertEqual(status, 0, err)
                    self.assertIn(f"saved to {model}", out)
                    self.assertNotIn("not kept", out)
                    later = self.path("later.csv")
                    status, out, err = run("predict", model, source, "--out", later)
                    self.assertEqual(status, 0, err)
                    self.assertIn(f"written to {later}", out)
                    self.assertEqual(self.read("later.csv"), self.read("same_run.csv"))
        # A regression is answered in the targets' own units.
        values = [float(v) for v in self.read("later.csv").split()[1:]]
        self.assertEqual(self.read("later.csv").split()[0], "y")
        self.assertTrue(all(10.0 < v < 130.0 for v in values), values)

    def test_model_files_that_are_not_one_or_are_damaged_are_one_line_and_status_2(self):
        model = self.path("model.zembra")
        status, out, err = run("fit", IRIS, "--layers", "4,3,3", "--rate", "0.1", "--epochs",
                               "1", "--quiet", "--save", model)
        self.assertEqual(status, 0, err)
        with open(model, "rb") as file:
            good = file.read()
        description, network = _model.decode(good, "model")
        self.assertEqual(_model.encode(description, network), good)

        def raw(text, network=b"", version=1, text_size=None):
            """A file of these parts, its checksum right."""
            body = head.pack(b"ZEMBRAMD", version, 0,
                             len(text) if text_size is None else text_size,
                             len(network)) + text + network
            return body + hashlib.sha256(body).digest()

        def with_description(**changes):
            return _model.encode(dict(description, **changes), network)

        flipped = bytearray(good)
        flipped[len(good) // 2] ^= 1
        head = struct.Struct("<8sIIQQ")
        text = json.dumps(description).encode()
        broken_network = bytearray(network)
        broken_network[60] ^= 1
        cases = [
            (b"", "is not a zembra model file"),
            (b"1,2,3\n" * 20, "is not a zembra model file"),
            (network, "is not a zembra model file"),  # the library's bytes alone
            (good[:-1], "its length is not the one its header gives"),
            (good + b"\0", "its length is not the one its header gives"),
            (bytes(flipped), "its checksum does not match"),
            (raw(text, network, version=2), "of version 2; this version reads version 1"),
            # A length that would have the reader go far past the file.
            (raw(text, network, text_size=2 ** 63), "its length is not the one its header"),
            (raw(b"[1,2"), "not JSON"),
            (raw(b"[1]"), "not an object"),
            (raw(b'{"a":NaN}'), "not JSON"),  # no NaN reaches a field
            (raw("{\"a\":\"\udcff\"}".encode("utf-8", "surrogatepass")), "not JSON"),
            (_model.encode(description, bytes(broken_network)), "its network does not load"),
            (with_description(layers=[4, 5, 3]), "its network is 4-3-3, its description says "
                                                 "4-5-3"),
            (with_description(layers="4,3,3"), "its 'layers' is not what a model holds"),
            (with_description(answer="poetry"), "its 'answer' is not"),
            (with_description(standardize={"factor": [0] * 4, "offset": [0] * 4}),
             "its 'factor' is not"),
            (with_description(standardize={"factor": [1] * 4}), "it has no 'offset'"),
            # Classes keep no target scaling; values keep one per output.
            (with_description(targets={"half_low": [0] * 3, "half_width": [1] * 3}),
             "its 'targets' is not"),
            (with_description(answer="values"), "its 'targets' is not"),
            (with_description(answer="values", targets={"half_low": [0] * 3,
                                                        "half_width": [1, 1]}),
             "its 'half_width' is not"),
            (with_description(answer="labels", classes=["a"]), "its 'classes' is not"),
            (_model.encode({k: v for k, v in description.items() if k != "kinds"}, network),
             "it has no 'kinds'"),
        ]
        inputs = self.write("1,2,3,4\n", "inputs.csv")
        for data, expected in cases:
            with self.subTest(expected=expected, size=len(data)):
                bad = self.write(data, "bad.zembra", "wb")
                status, out, err = run("predict", bad, inputs, "--out", self.path("answers.csv"))
                self.assertEqual(status, 2, out + err)
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(expected, err)
                self.assertFalse(os.path.exists(self.path("answers.csv")))
        status, out, err = run("predict", self.path("missing.zembra"), inputs, "--out",
                               self.path("answers.csv"))
        self.assertEqual((status, len(err.splitlines())), (2, 1), err)
        self.assertIn("cannot read", err)
        # Inputs of the wrong width, and an --out over the model.
        for argv, expected in (([model, self.write("1,2\n", "narrow.csv"), "--out",
                                 self.path("answers.csv")], "narrow.csv, row 1: 2 columns"),
                               ([model, inputs, "--out", model], "is the file of MODEL")):
            status, out, err = run("predict", *argv)
            self.assertEqual((status, len(err.splitlines())), (2, 1), err)
            self.assertIn(expected, err)
        with open(model, "rb") as file:
            self.assertEqual(file.read(), good)

    @unittest.skipUnless(FIRST_LIBRARY, "ZEMBRA_TEST_FIRST_LIBRARY does not name libzembra")
    def test_save_and_predict_with_libzembra_alone_say_what_is_missing(self):
        model = self.path("model.zembra")
        result = command("fit", IRIS, "--layers", "4,3,3", "--rate", "0.1", "--epochs", "1",
                         "--save", model, env={"ZEMBRA_LIBRARY": FIRST_LIBRARY})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("--save needs libzembra_ext", result.stderr)
        self.assertFalse(os.path.exists(model))
        # A model saved with libzembra_ext needs it to answer, too.
        status, out, err = run("fit", IRIS, "--layers", "4,3,3", "--rate", "0.1", "--epochs",
                               "1", "--quiet", "--save", model)
        self.assertEqual(status, 0, err)
        result = command("predict", model, IRIS, "--out", self.path("answers.csv"),
                         env={"ZEMBRA_LIBRARY": FIRST_LIBRARY})
        self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("predict needs libzembra_ext", result.stderr)


if __name__ == "__main__":
    unittest.main()
