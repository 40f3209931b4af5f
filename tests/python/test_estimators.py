"""Classifier and Regressor: the estimator protocol, the data they refuse,
labels, scaling, fits that fail without a trace, the restarts after a stuck
start, and scikit-learn's tools where it is installed. Each test runs with
NumPy and without it (the suite runs twice); tables are NumPy arrays where
it is loaded."""

import copy as copy_module
import math
import os
import pickle
import random
import subprocess
import sys
import unittest
import warnings
from unittest import mock

import zembra

try:
    import sklearn  # noqa: F401  (Debian's python3-sklearn)
    from sklearn import datasets
except ImportError:
    sklearn = None

try:
    import numpy
except ImportError:
    numpy = None

needs_sklearn = unittest.skipIf(sklearn is None, "scikit-learn is not importable in this run")
needs_numpy = unittest.skipIf(numpy is None, "NumPy is not importable in this run")
# Two fits that must give the same bits need weights from random_state.
needs_seeds = unittest.skipUnless(zembra._estimators._has_state(),
                                  "the library seeds no weights here")


def blobs(labels, per_class=30, seed=0):
    """Points around one corner of a square per label, well apart."""
    generator = random.Random(seed)
    X, y = [], []
    for i, label in enumerate(labels):
        cx, cy = (i % 2) * 4.0, (i // 2) * 4.0
        for _ in range(per_class):
            X.append([cx + generator.gauss(0, 0.5), cy + generator.gauss(0, 0.5)])
            y.append(label)
    return X, y


def plain(values):
    return values.tolist() if hasattr(values, "tolist") else list(values)


def table(rows):
    """Rows as NumPy has them where it is loaded."""
    return numpy.asarray(rows, dtype=float) if numpy is not None else rows


def fitted_names(model):
    """What a fit left on the estimator: its attributes ending in _."""
    return sorted(name for name in vars(model) if name.endswith("_"))


class Protocol(unittest.TestCase):
    def test_the_constructor_only_stores_and_the_params_go_round(self):
        # Even nonsense is only stored: checks wait for fit, as clone needs.
        model = zembra.Classifier(hidden_layer_sizes="wide", learning_rate=-1)
        self.assertEqual(model.get_params()["hidden_layer_sizes"], "wide")
        self.assertEqual(fitted_names(model), [])
        for estimator in (zembra.Classifier, zembra.Regressor):
            params = estimator().get_params()
            params.update(epochs=7, activation=zembra.SIGMOID, restarts=0)
            copy = estimator(**params)
            self.assertEqual(copy.get_params(), params)
            self.assertIs(copy.set_params(epochs=9), copy)
            self.assertEqual(copy.epochs, 9)
            with self.assertRaisesRegex(ValueError, "no parameter 'rate'"):
                copy.set_params(rate=1)
        # The class texts that help() shows, not the shared base's.
        self.assertIn("learns class labels", zembra.Classifier.__doc__)
        self.assertIn("learns one or many real targets", zembra.Regressor.__doc__)
        self.assertEqual(repr(zembra.Regressor(epochs=5)), "Regressor(epochs=5)")

    def test_bad_settings_and_unfitted_use_are_refused(self):
        X, y = blobs(["a", "b"], 5)
        cases = [(dict(hidden_layer_sizes=(0,)), ValueError),
                 (dict(hidden_layer_sizes=(4, True)), ValueError),
                 (dict(activation="relu"), ValueError),
                 (dict(output_activation=2.5), TypeError),
                 (dict(epochs=0), ValueError),
                 (dict(epochs=2.5), ValueError),
                 (dict(learning_rate="fast"), ValueError),
                 (dict(tol=-1.0), ValueError),
                 (dict(random_state="seed"), ValueError),
                 (dict(early_stopping=True, validation_fraction=1.5), ValueError)]
        for params, error in cases:
            with self.subTest(params=params), self.assertRaises(error):
                zembra.Classifier(**params).fit(X, y)
        for estimator in (zembra.Classifier, zembra.Regressor):
            with self.subTest(estimator.__name__):
                with self.assertRaises(zembra.NotFittedError) as caught:
                    estimator().predict(X)
                # As scikit-learn's NotFittedError is.
                self.assertIsInstance(caught.exception, ValueError)
                self.assertIsInstance(caught.exception, AttributeError)
        model = zembra.Classifier(epochs=2).fit(X, y)
        with self.assertRaisesRegex(ValueError, "X has 3 features, but Classifier is "
                                                "expecting 2 features as input"):
            model.predict([[1, 2, 3]])

    @needs_numpy
    def test_numpy_numbers_and_generators_are_settings(self):
        X, y = blobs(["a", "b"], 5)
        model = zembra.Classifier(hidden_layer_sizes=numpy.array([4, 3]), epochs=numpy.int64(2),
                                  learning_rate=numpy.float32(0.05),
                                  n_iter_no_change=numpy.int32(3), restarts=numpy.int8(0))
        self.assertIn("hidden_layer_sizes=array([4, 3])", repr(model))
        self.assertEqual(model.fit(X, y).net_.sizes, (2, 4, 3, 1))
        self.assertEqual(model.n_iter_, 2)
        for state in (3, numpy.int64(3), numpy.random.RandomState(3),
                      numpy.random.default_rng(3)):
            with self.subTest(random_state=type(state).__name__):
                zembra.Regressor(epochs=2, random_state=state).fit(X, [0.0, 1.0] * 5)


class Data(unittest.TestCase):
    """What is refused, and how: as scikit-learn's own estimators refuse it,
    a ValueError naming the fault, before anything is trained."""

    X, labels = blobs(["a", "b"], 6)
    targets = [float(i) for i in range(12)]

    def test_bad_inputs_are_refused_by_name(self):
        X = [list(row) for row in self.X]
        nan_row = [row[:] for row in X]
        nan_row[3][1] = math.nan
        inf_row = [row[:] for row in X]
        inf_row[0][0] = -math.inf
        complex_row = [row[:] for row in X]
        complex_row[2][0] = 1 + 2j
        cases = [
            ("NaN in X", nan_row, r"Input X contains NaN \(at row 3, column 1\)"),
            ("infinity in X", inf_row, "Input X contains infinity"),
            ("complex X", complex_row, "Complex data not supported"),
            ("ragged X", X[:-1] + [[1.0]], "not a table"),
            ("one-dimensional X", [row[0] for row in X], "Reshape your data"),
            ("no rows", numpy.empty((0, 2)) if numpy is not None else [], r"0 sample\(s\)"),
            ("no columns", [[] for _ in X], r"0 feature\(s\)"),
        ]
        for model, y in ((zembra.Classifier(), self.labels), (zembra.Regressor(), self.targets)):
            for what, rows, message in cases:
                with self.subTest(type(model).__name__, what=what):
                    data = table(rows) if rows and rows[0] and what != "ragged X" and \
                        what != "complex X" else rows
                    with self.assertRaisesRegex(ValueError, message):
                        model.fit(data, y[:len(rows)] if rows else [])

    def test_bad_targets_and_lengths_are_refused_by_name(self):
        X = table(self.X)
        cases = [
            (zembra.Classifier(), self.labels[:-1], "X has 12 rows but y has 11"),
            (zembra.Classifier(), [math.nan] * 6 + [1.0] * 6, "y contains NaN"),
            (zembra.Classifier(), [0.5 * i for i in range(12)], "Unknown label type"),
            (zembra.Classifier(), None, "requires y to be passed"),
            (zembra.Classifier(), [[label, label] for label in self.labels], "1d array"),
            (zembra.Regressor(), self.targets[:-1], "X has 12 rows but y has 11"),
            (zembra.Regressor(), self.targets[:-1] + [math.inf], "y contains infinity"),
            (zembra.Regressor(), [[1.0, 2.0]] * 11 + [[1.0]], "ragged|not a table"),
        ]
        for model, y, message in cases:
            with self.subTest(type(model).__name__, message=message), \
                    self.assertRaisesRegex(ValueError, message):
                model.fit(X, y)
        for model, y in ((zembra.Classifier(epochs=2), self.labels),
                         (zembra.Regressor(epochs=2), self.targets)):
            model.fit(X, y)
            with self.subTest(f"{type(model).__name__}.score"):
                with self.assertRaisesRegex(ValueError, "X has 12 rows but y has 10"):
                    model.score(X, y[:10])
                with self.assertRaisesRegex(ValueError, "one weight per row"):
                    model.score(X, y, sample_weight=[1.0] * 11)
                with self.assertRaisesRegex(ValueError, "Input X contains NaN"):
                    model.predict([[math.nan, 0.0]])

    def test_a_column_y_is_taken_with_a_warning(self):
        X = table(self.X)
        for model, y in ((zembra.Classifier(epochs=3), self.labels),
                         (zembra.Regressor(epochs=3), self.targets)):
            column = [[v] for v in y]
            with self.subTest(type(model).__name__), \
                    self.assertWarnsRegex(zembra.DataConversionWarning, "column-vector y"):
                model.fit(X, numpy.asarray(column) if numpy is not None else column)
            self.assertEqual(len(plain(model.predict(X))), len(y))
            self.assertNotIsInstance(plain(model.predict(X))[0], list)

    def test_huge_finite_inputs_are_standardised_without_overflow(self):
        X = [[1e200 * (i % 3), -1e300 * (i % 2)] for i in range(12)]
        model = zembra.Regressor(epochs=2).fit(table(X), self.targets)
        self.assertTrue(all(math.isfinite(v) for v in plain(model.predict(table(X)))))

    @needs_numpy
    def test_an_object_with_only_array_and_a_frame_are_tables(self):
        class OnlyArray:
            def __init__(self, values):
                self.values = numpy.asarray(values)

            def __array__(self, dtype=None):
                return self.values

        model = zembra.Classifier(epochs=2).fit(OnlyArray(self.X), OnlyArray(self.labels))
        self.assertEqual(plain(model.classes_), ["a", "b"])
        try:
            import pandas
        except ImportError:
            return
        frame = pandas.DataFrame(self.X, columns=["left", "right"])
        model = zembra.Classifier(epochs=2).fit(frame, pandas.Series(self.labels))
        self.assertEqual(plain(model.feature_names_in_), ["left", "right"])
        model.predict(frame)
        with self.assertRaisesRegex(ValueError, "same order"):
            model.predict(frame[["right", "left"]])


class Atomic(unittest.TestCase):
    """A fit that fails or is interrupted leaves the estimator as it was."""

    X, labels = blobs(["a", "b"], 6)
    other = ["x", "y", "z"] * 4

    def test_a_failed_refit_changes_nothing(self):
        model = zembra.Classifier(epochs=3, restarts=0).fit(self.X, self.labels)
        before = dict(vars(model))
        answers = plain(model.predict(self.X))
        with self.assertRaises(ValueError):
            model.set_params(epochs=0).fit(self.X, self.other)
        model.set_params(epochs=3)
        self.assertEqual(vars(model), before)
        self.assertEqual(plain(model.predict(self.X)), answers)

    def test_an_interrupted_fit_changes_nothing(self):
        for prepared in (False, True):
            model = zembra.Classifier(epochs=3, restarts=0)
            if prepared:
                model.fit(self.X, self.labels)
            before = dict(vars(model))
            with self.subTest(fitted_before=prepared), \
                    mock.patch.object(zembra.Net, "_fit_quiet", side_effect=KeyboardInterrupt):
                with self.assertRaises(KeyboardInterrupt):
                    model.fit(self.X, self.other)
                self.assertEqual(vars(model), before)


class Learning(unittest.TestCase):
    """What scikit-learn users reach for beyond fit and predict."""

    X, labels = blobs(["a", "b", "c"], 8)

    def test_partial_fit_trains_one_epoch_a_call(self):
        model = zembra.Classifier()
        with self.assertRaisesRegex(ValueError, "classes must be given"):
            model.partial_fit(self.X, self.labels)
        self.assertEqual(fitted_names(model), [])
        model.partial_fit(self.X[:12], self.labels[:12], classes=["a", "b", "c"])
        model.partial_fit(self.X, self.labels)
        self.assertEqual((model.n_iter_, len(model.loss_curve_)), (2, 2))
        self.assertEqual(plain(model.classes_), ["a", "b", "c"])
        with self.assertRaisesRegex(ValueError, "not among the classes"):
            model.partial_fit(self.X[:2], ["a", "d"])
        with self.assertRaisesRegex(ValueError, "X has 1 features"):
            model.partial_fit([[0.0]] * 2, ["a", "b"])
        self.assertEqual(model.n_iter_, 2)
        regressor = zembra.Regressor().partial_fit(self.X, [x[0] for x in self.X])
        regressor.partial_fit(self.X, [x[0] for x in self.X])
        self.assertEqual(regressor.n_iter_, 2)

    def test_warm_start_goes_on_from_the_fitted_network(self):
        model = zembra.Classifier(epochs=4, tol=1e9, n_iter_no_change=100, warm_start=True)
        model.fit(self.X, self.labels)
        first = model.history_
        model.fit(self.X, self.labels)
        self.assertEqual(model.n_iter_, 8)
        self.assertEqual(model.history_[:4], first)
        with self.assertRaisesRegex(ValueError, "same classes"):
            model.fit(self.X, ["p", "q", "r"] * 8)

    def test_the_training_loss_stops_a_fit_without_early_stopping(self):
        # No epoch after the first (which improves on no figure at all)
        # lowers the mse by more than a tol of 1, so the fit ends once
        # n_iter_no_change + 1 epochs have passed without.
        model = zembra.Classifier(epochs=50, tol=1.0, n_iter_no_change=2)
        model.fit(self.X, self.labels)
        self.assertEqual(model.n_iter_, 4)
        self.assertEqual(model.loss_curve_, [epoch.mse for epoch in model.history_])

    def test_what_fit_leaves(self):
        model = zembra.Classifier(epochs=3).fit(table(self.X), self.labels)
        self.assertEqual(model.n_outputs_, 3)
        shares = plain(model.predict_proba(self.X[:4]))
        logs = plain(model.predict_log_proba(self.X[:4]))
        for row, log_row in zip(shares, logs):
            self.assertEqual(len(row), 3)
            for share, log in zip(row, log_row):
                self.assertAlmostEqual(math.exp(log), share)
        regressor = zembra.Regressor(epochs=3).fit(self.X, [[x[0], x[1]] for x in self.X])
        self.assertEqual(regressor.n_outputs_, 2)


class Classes(unittest.TestCase):
    def test_labels_of_any_hashable_type_come_back_from_predict(self):
        cases = [["cat", "dog", "eel", "fox"], [3, 1, 2], [("a", 1), ("b", 2)],
                 [None, "x"], [True, False]]
        for labels in cases:
            with self.subTest(labels=labels):
                X, y = blobs(labels)
                model = zembra.Classifier(random_state=1).fit(X, y)
                self.assertEqual(model.n_features_in_, 2)
                self.assertEqual(sorted(map(repr, plain(model.classes_))),
                                 sorted(map(repr, set(labels))))
                predicted = plain(model.predict(X))
                self.assertEqual([p in labels for p in predicted], [True] * len(X))
                self.assertGreaterEqual(model.score(X, y), 0.95)
                shares = plain(model.predict_proba(X[:3]))
                for row in shares:
                    self.assertEqual(len(row), len(set(labels)))
                    self.assertAlmostEqual(sum(row), 1.0)
                # The most likely class is the one predicted.
                first = max(range(len(shares[0])), key=shares[0].__getitem__)
                self.assertEqual(plain(model.classes_)[first], predicted[0])

    def test_a_fitted_model_pickles_and_copies_with_its_network(self):
        X, y = blobs(["a", "b", "c"], 10)
        model = zembra.Classifier(epochs=3).fit(X, y)
        answers = plain(model.predict_proba(X))
        if not model.net_.library_has_state:
            # Without libzembra_ext the copy is the settings alone.
            copy = pickle.loads(pickle.dumps(model))
            self.assertEqual(copy.get_params(), model.get_params())
            self.assertEqual(fitted_names(copy), [])
            return
        for how, copied in (("pickle", pickle.loads(pickle.dumps(model))),
                            ("copy", copy_module.copy(model)),
                            ("deepcopy", copy_module.deepcopy(model))):
            with self.subTest(how):
                self.assertEqual(plain(copied.predict_proba(X)), answers)
                self.assertEqual(plain(copied.classes_), ["a", "b", "c"])
        # The deep copy's network is its own: training it leaves the first.
        twin = copy_module.deepcopy(model)
        self.assertIsNot(twin.net_, model.net_)
        twin.partial_fit(X, y)
        self.assertEqual(plain(model.predict_proba(X)), answers)

    @needs_seeds
    def test_one_random_state_gives_the_same_bits(self):
        X, y = blobs(["a", "b", "c"], 10)
        targets = [x[0] - x[1] for x in X]
        for make, data in ((zembra.Classifier, y), (zembra.Regressor, targets)):
            with self.subTest(make.__name__):
                first = make(epochs=20, random_state=7).fit(X, data)
                second = make(epochs=20, random_state=7).fit(X, data)
                self.assertEqual(first.net_.to_bytes(), second.net_.to_bytes())
                other = make(epochs=20, random_state=8).fit(X, data)
                self.assertNotEqual(first.net_.to_bytes(), other.net_.to_bytes())


class Regression(unittest.TestCase):
    def test_one_or_many_targets_far_outside_the_output_range(self):
        X = [[i / 20] for i in range(60)]
        one = [1000.0 + 500.0 * math.sin(3 * x[0]) for x in X]
        many = [[t, -7.0 * x[0]] for t, x in zip(one, X)]
        for y, shape in ((one, float), (many, list)):
            with self.subTest(targets=shape.__name__):
                model = zembra.Regressor(random_state=2).fit(X, y)
                predicted = plain(model.predict(X))
                self.assertIsInstance(predicted[0], shape)
                self.assertGreater(model.score(X, y), 0.9)  # 0.94 to 0.99 seen
                flat = predicted if shape is float else [row[0] for row in predicted]
                self.assertLess(max(flat), 1600.0)
                self.assertGreater(min(flat), 400.0)

    def test_a_sine_with_the_defaults(self):
        X = [[-math.pi + 2 * math.pi * i / 99] for i in range(100)]
        y = [math.sin(x[0]) for x in X]
        self.assertGreater(zembra.Regressor().fit(X, y).score(X, y), 0.98)


class Restarts(unittest.TestCase):
    X, y = blobs(["a", "b", "c"], 10)

    def fit(self, verdicts, **params):
        with mock.patch.object(zembra.Classifier, "_stuck", side_effect=verdicts), \
                warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            model = zembra.Classifier(epochs=2, **params).fit(self.X, self.y)
        return model, [w for w in caught if issubclass(w.category, zembra.StuckWarning)]

    def test_a_stuck_start_is_tried_again_until_one_is_not(self):
        model, caught = self.fit(["pinned", "pinned", None], restarts=3)
        self.assertEqual(model.restarts_, 2)
        self.assertEqual(caught, [])
        self.assertFalse(model.net_.closed)

    def test_the_restarts_are_bounded_and_the_last_verdict_is_warned(self):
        model, caught = self.fit(["pinned"] * 3, restarts=2)
        self.assertEqual(model.restarts_, 2)
        self.assertEqual(len(caught), 1)
        self.assertIn("every one of 3 starts was stuck", str(caught[0].message))
        model, caught = self.fit(["pinned"], restarts=0)
        self.assertEqual((model.restarts_, len(caught)), (0, 1))

    def test_two_classes_one_class_for_every_row_is_stuck(self):
        # One output for two classes: the outputs' own check sees no classes,
        # so a start that answers one class everywhere is caught here.
        X, y = blobs(["a", "b"], 10)
        one_class = [[0.9]] * len(X)
        both = [[0.9 if label == "b" else 0.1] for label in y]
        # Each start's outputs are read twice: for this check, then its score.
        answers = [one_class, one_class, both, both]
        with mock.patch.object(zembra.Net, "_stuck", return_value=None), \
                mock.patch.object(zembra.Net, "predict", side_effect=answers):
            model = zembra.Classifier(epochs=2, standardize=False).fit(X, y)
        self.assertEqual(model.restarts_, 1)
        self.assertEqual(model.best_score_, 1.0)

    def test_early_stopping_stops_and_scores_on_held_out_rows(self):
        model = zembra.Classifier(epochs=500, early_stopping=True, n_iter_no_change=3,
                                  random_state=4).fit(self.X, self.y)
        self.assertLess(model.n_iter_, 500)
        self.assertGreaterEqual(model.best_score_, 0.0)


class Stuck(unittest.TestCase):
    def test_what_is_stuck_is_named(self):
        S, T = zembra.SIGMOID, zembra.TANH
        cases = [
            # kinds, outputs, targets, what the verdict says (None: not stuck)
            ([S], [[0.99999], [0.99995]], [[0.0], [1.0]], "output 0 is pinned at 1"),
            # Targets the kind cannot reach name that cure.
            ([S], [[0.99999], [0.99995]], [[0.0], [25.0]], "scale them into it"),
            ([T], [[-0.99999], [-0.9995]], [[0.5], [-0.5]], "pinned at -1"),
            ([S], [[0.99999], [0.99999]], [[1.0], [1.0]], None),  # as it should be
            ([S], [[0.9], [0.1]], [[1.0], [0.0]], None),
            ([zembra.SINE], [[1.0], [1.0]], [[0.0], [1.0]], None),  # no limit to pin at
            ([S, S, S], [[0.9, 0.2, 0.1], [0.8, 0.3, 0.1], [0.2, 0.1, 0.7]],
             [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "output 1 is chosen for 0 of its 1"),
            # Chosen for one row of its eleven: lost all the same.
            ([S, S], [[0.9, 0.1]] * 10 + [[0.1, 0.9]] + [[0.9, 0.1]] * 11,
             [[0, 1]] * 11 + [[1, 0]] * 11, "output 1 is chosen for 1 of its 11"),
            ([S, S], [[0.8, 0.2], [0.4, 0.6]], [[1, 0], [0, 1]], None),
            # A class of 3 rows in 100 that is never chosen is too rare to
            # call the start stuck: it does as well as the most common class.
            ([S, S], [[0.9, 0.1]] * 100, [[1, 0]] * 97 + [[0, 1]] * 3, None),
            # Worse than answering the most common class.
            ([S, S], [[0.9, 0.1]] * 70 + [[0.1, 0.9]] * 20 + [[0.9, 0.1]] * 10,
             [[1, 0]] * 90 + [[0, 1]] * 10, "70 of 100 training rows, fewer than the 90"),
            ([S, S], [[math.nan, 0.2], [0.4, 0.6]], [[1, 0], [1, 0]], None),
        ]
        for kinds, outputs, targets, verdict in cases:
            with self.subTest(outputs=outputs):
                found = zembra._stuck.diagnose(kinds, outputs, targets)
                if verdict is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(verdict, found)

    def test_fit_warns_of_an_output_pinned_by_huge_inputs(self):
        # Every first weight is at least 1/32767.5 from 0, so inputs of 1e7
        # pin the one sigmoid output at 0 or 1 for both rows.
        with zembra.Net([1, 1], zembra.SIGMOID) as net:
            with self.assertWarnsRegex(zembra.StuckWarning, "pinned at [01] on every"):
                net.fit([[1e7], [2e7]], [[0.0], [1.0]], 1)
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                net.fit([[1e7], [2e7]], [[1.0], [1.0]] if net.predict([[1e7]])[0][0] > 0.5
                        else [[0.0], [0.0]], 1)


class WithScikitLearn(unittest.TestCase):
    def test_the_package_never_imports_it(self):
        code = ("import sys, zembra; zembra.Classifier(epochs=2).fit([[0], [1]] * 4, "
                "[0, 1] * 4); print('sklearn' in sys.modules)")
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             env=env, check=True).stdout
        self.assertEqual(out.strip(), "False")

    @needs_sklearn
    def test_clone_pipeline_cross_validation_and_grid_search(self):
        from sklearn.base import clone
        from sklearn.model_selection import GridSearchCV, cross_val_score
        from sklearn.pipeline import make_pipeline
        from sklearn.preprocessing import StandardScaler

        X, y = datasets.load_iris(return_X_y=True)
        model = zembra.Classifier(epochs=60)
        twin = clone(model)
        self.assertIsNot(twin, model)
        self.assertEqual(twin.get_params(), model.get_params())
        scores = cross_val_score(make_pipeline(StandardScaler(), model), X, y, cv=3)
        self.assertGreater(scores.mean(), 0.85)
        names = datasets.load_iris().target_names[y]  # text labels through sklearn too
        self.assertGreater(cross_val_score(zembra.Classifier(), X, names, cv=3).mean(), 0.85)

        rows = [[x / 10] for x in range(-30, 31)]
        targets = [math.sin(r[0]) for r in rows]
        search = GridSearchCV(zembra.Regressor(),
                              {"hidden_layer_sizes": [(4,), (16,)], "learning_rate": [0.01]},
                              cv=3)
        search.fit(rows, targets)
        self.assertIn(search.best_params_["hidden_layer_sizes"], [(4,), (16,)])
        self.assertEqual(len(search.cv_results_["mean_test_score"]), 2)
        self.assertGreater(search.best_estimator_.score(rows, targets), 0.8)

    @needs_sklearn
    def test_the_defaults_learn_the_bundled_data_sets(self):
        from sklearn.model_selection import train_test_split

        for name, loader, least in (("iris", datasets.load_iris, 0.9),
                                    ("digits", datasets.load_digits, 0.9),
                                    ("breast cancer", datasets.load_breast_cancer, 0.9)):
            with self.subTest(name):
                X, y = loader(return_X_y=True)
                X_train, X_test, y_train, y_test = train_test_split(
                    X, y, test_size=0.2, random_state=0, stratify=y)
                model = zembra.Classifier(random_state=0).fit(X_train, y_train)
                self.assertGreaterEqual(model.score(X_test, y_test), least)


if __name__ == "__main__":
    unittest.main()
