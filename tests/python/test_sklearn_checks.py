"""scikit-learn's own estimator checks, each its own test case on a fresh
estimator, for Classifier and Regressor; skipped where scikit-learn is not
installed (Debian's python3-sklearn)."""

import functools
import unittest
import warnings

import zembra
from zembra import _estimators

try:
    from sklearn.utils import estimator_checks
except ImportError:
    estimator_checks = None

# Checks that scikit-learn 1.2 does not yield for an estimator without its
# tags, run all the same.
EXTRA = ("check_requires_y_none", "check_dataframe_column_names_consistency",
         "check_n_features_in_after_fitting")

# These compare a fit with its pickled copy, or two fits with one
# random_state to 1e-7: they need a library that saves and seeds networks,
# and fail without one.
NEED_STATE = ("check_fit_idempotent", "check_estimators_pickle")
# These compare two fits with one random_state more loosely, and may pass by
# chance with weights from the clock: skipped there rather than flaky.
NEED_SEEDS = ("check_supervised_y_2d", "check_regressors_int",
              "check_regressor_data_not_an_array")


def check_name(check):
    """A check's name, with the keyword arguments its partials give it."""
    keywords = {}
    while isinstance(check, functools.partial):
        keywords.update(check.keywords)
        check = check.func
    name = getattr(check, "__wrapped__", check).__name__
    arguments = "_".join(f"{k}_{v}" for k, v in sorted(keywords.items()))
    return f"{name}_{arguments}" if arguments else name


def checks_of(estimator):
    """(name, check taking an estimator) for each check scikit-learn yields
    for estimator, and the extra ones."""
    if estimator_checks is None:
        return []
    found = [(check_name(check), check) for _, check in
             estimator_checks.check_estimator(estimator, generate_only=True)]
    names = {name for name, _ in found}
    owner = type(estimator).__name__
    found += [(name, functools.partial(getattr(estimator_checks, name), owner))
              for name in EXTRA if name not in names]
    return found


def make_case(make, name, check):
    base = name.split("_readonly")[0].split("_X_dtype")[0]

    def test(self):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", zembra.StuckWarning)
            check(make())

    if not _estimators._has_state():
        if base in NEED_STATE:
            test = unittest.expectedFailure(test)  # weights from the clock cannot repeat
        elif base in NEED_SEEDS:
            test = unittest.skip("the library seeds no weights, so two fits differ")(test)
    return test


def suite_for(make):
    cases = {f"test_{name}": make_case(make, name, check) for name, check in checks_of(make())}
    if not cases:
        cases["test_checks"] = unittest.skip("scikit-learn is not installed")(lambda self: None)
    return cases


ClassifierChecks = type("ClassifierChecks", (unittest.TestCase,),
                        suite_for(zembra.Classifier))
RegressorChecks = type("RegressorChecks", (unittest.TestCase,), suite_for(zembra.Regressor))


@unittest.skipIf(estimator_checks is None, "scikit-learn is not installed")
class SparseInput(unittest.TestCase):
    def test_sparse_input_is_refused_with_the_cure(self):
        # The one kind of input scikit-learn's checks allow to be refused.
        from scipy import sparse

        X = sparse.csr_matrix([[0.0, 1.0], [1.0, 0.0], [0.0, 0.0], [1.0, 1.0]])
        for model, y in ((zembra.Classifier(), [0, 1, 0, 1]), (zembra.Regressor(), [0.0] * 4)):
            with self.subTest(type(model).__name__), \
                    self.assertRaisesRegex(TypeError, r"sparse.*X\.toarray\(\)"):
                model.fit(X, y)


if __name__ == "__main__":
    unittest.main()
