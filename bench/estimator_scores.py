"""Held-out scores of the estimators' defaults on scikit-learn's bundled data,
beside scikit-learn's own models: the figures docs/python.md quotes.

    python3 bench/estimator_scores.py [SPLITS]

Classification: five (or SPLITS) stratified 80/20 splits of the digits, the
breast cancer set, wine and iris; Classifier() against MLPClassifier() on
standardised inputs. Regression: 75/25 splits stratified on the quintiles of
the target, of the diabetes and linnerud sets; Regressor() against Ridge()
on standardised inputs and MLPRegressor() on standardised inputs and
targets. Each split's random_state is its number, for every model. It needs
NumPy and scikit-learn (python3-sklearn); it is a measurement, not a test.
"""

import statistics
import sys
import time
import warnings

import numpy as np
from sklearn import datasets
from sklearn.compose import TransformedTargetRegressor
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import Ridge
from sklearn.model_selection import train_test_split
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import zembra


def quintiles(y):
    """A class per fifth of the (first) target, to stratify a regression."""
    first = y if y.ndim == 1 else y[:, 0]
    return np.digitize(first, np.quantile(first, [0.2, 0.4, 0.6, 0.8]))


def scores(make, X, y, splits, test_size, strata):
    found, seconds = [], []
    for seed in range(splits):
        X_train, X_test, y_train, y_test = train_test_split(
            X, y, test_size=test_size, random_state=seed, stratify=strata)
        started = time.perf_counter()
        model = make(seed).fit(X_train, y_train)
        seconds.append(time.perf_counter() - started)
        found.append(model.score(X_test, y_test))
    return found, seconds


def line(name, model, found, seconds):
    print(f"{name:<15}{model:<38}{statistics.median(found):>8.3f}{min(found):>8.3f}"
          f"{max(found):>8.3f}{statistics.median(seconds):>9.2f}")


def main():
    splits = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    warnings.simplefilter("ignore", ConvergenceWarning)
    print(f"median, lowest and highest held-out score over {splits} splits; median seconds a fit")
    print(f"{'data':<15}{'model':<38}{'median':>8}{'low':>8}{'high':>8}{'fit s':>9}")
    for name in ("digits", "breast_cancer", "wine", "iris"):
        X, y = getattr(datasets, f"load_{name}")(return_X_y=True)
        for label, make in (
                ("zembra.Classifier()", lambda seed: zembra.Classifier(random_state=seed)),
                ("MLPClassifier(), standardised", lambda seed: make_pipeline(
                    StandardScaler(), MLPClassifier(random_state=seed)))):
            line(name, label, *scores(make, X, y, splits, 0.2, y))
    for name in ("diabetes", "linnerud"):
        X, y = getattr(datasets, f"load_{name}")(return_X_y=True)
        y = y.astype(float)
        for label, make in (
                ("zembra.Regressor()", lambda seed: zembra.Regressor(random_state=seed)),
                ("Ridge(), standardised", lambda seed: make_pipeline(StandardScaler(), Ridge())),
                ("MLPRegressor(), standardised", lambda seed: TransformedTargetRegressor(
                    make_pipeline(StandardScaler(), MLPRegressor(random_state=seed)),
                    transformer=StandardScaler()))):
            line(name, label, *scores(make, X, y, splits, 0.25, quintiles(y)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
