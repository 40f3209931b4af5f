"""Classifier and Regressor: the estimator protocol, labels, scaling, the
restarts after a stuck start, and scikit-learn's tools where it is installed."""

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

needs_sklearn = unittest.skipIf(sklearn is None, "scikit-learn is not importable in this run")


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


class Protocol(unittest.TestCase):
    def test_the_constructor_only_stores_and_the_params_go_round(self):
        # Even nonsense is only stored: checks wait for fit, as clone needs.
        model = zembra.Classifier(hidden_layer_sizes="wide", learning_rate=-1)
        self.assertEqual(model.get_params()["hidden_layer_sizes"], "wide")
        self.assertFalse(hasattr(model, "net_"))
        for estimator in (zembra.Classifier, zembra.Regressor):
            params = estimator().get_params()
            params.update(epochs=7, activation=zembra.SIGMOID, restarts=0)
            copy = estimator(**params)
            self.assertEqual(copy.get_params(), params)
            self.assertIs(copy.set_params(epochs=9), copy)
            self.assertEqual(copy.epochs, 9)
            with self.assertRaisesRegex(ValueError, "no parameter 'rate'"):
                copy.set_params(rate=1)
        self.assertEqual(repr(zembra.Regressor(epochs=5)), "Regressor(epochs=5)")

    def test_bad_settings_and_unfitted_use_are_refused(self):
        X, y = blobs(["a", "b"], 5)
        cases = [(dict(hidden_layer_sizes=(0,)), ValueError),
                 (dict(activation="relu"), ValueError),
                 (dict(output_activation=2.5), TypeError),
                 (dict(epochs=0), ValueError),
                 (dict(early_stopping=True, validation_fraction=1.5), ValueError)]
        for params, error in cases:
            with self.subTest(params=params), self.assertRaises(error):
                zembra.Classifier(**params).fit(X, y)
        with self.assertRaisesRegex(ValueError, "2 or more"):
            zembra.Classifier().fit(X, ["a"] * len(X))
        with self.assertRaisesRegex(ValueError, "rows but y has"):
            zembra.Classifier().fit(X, y[:-1])
        with self.assertRaises(AttributeError):  # as scikit-learn's NotFittedError is too
            zembra.Regressor().predict(X)
        model = zembra.Classifier(epochs=2).fit(X, y)
        with self.assertRaisesRegex(ValueError, "3 features, but Classifier was fitted with 2"):
            model.predict([[1, 2, 3]])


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

    def test_a_fitted_model_pickles_without_its_network(self):
        X, y = blobs(["a", "b"], 10)
        model = zembra.Classifier(epochs=3).fit(X, y)
        copy = pickle.loads(pickle.dumps(model))
        self.assertEqual(copy.get_params(), model.get_params())
        self.assertFalse(hasattr(copy, "net_"))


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
        with mock.patch.object(zembra.Net, "_stuck", side_effect=verdicts), \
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
