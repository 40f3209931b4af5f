"""Fitted estimators sent to Dask workers and back: cross_validate and a
bagging ensemble under joblib's Dask backend, on a two-worker cluster on the
loopback interface. Skipped where Debian's python3-distributed or
python3-sklearn is not installed."""

import unittest
import warnings

import zembra
from zembra import _estimators

try:
    import distributed
    import joblib
    from sklearn.datasets import load_iris
    from sklearn.ensemble import BaggingClassifier
    from sklearn.model_selection import check_cv, cross_validate
except ImportError:
    distributed = None


@unittest.skipIf(distributed is None, "Dask's distributed or scikit-learn is not installed")
@unittest.skipUnless(_estimators._has_state(),
                     "the library saves no networks, so a fitted one cannot travel")
class OnDask(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        warnings.simplefilter("ignore", DeprecationWarning)
        cls.cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1,
                                               host="127.0.0.1", dashboard_address=None,
                                               processes=True)
        cls.client = distributed.Client(cls.cluster)
        cls.X, cls.y = load_iris(return_X_y=True)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def test_cross_validate_brings_the_fitted_estimators_back(self):
        model = zembra.Classifier(epochs=40, random_state=0)
        with distributed.get_task_stream(self.client) as tasks, \
                joblib.parallel_backend("dask"):
            result = cross_validate(model, self.X, self.y, cv=3, return_estimator=True)
        self.assertTrue(tasks.data, "no task ran on the cluster")
        # Each estimator came back with its network, which answers as it
        # did on the worker that scored it.
        folds = [test for _, test in check_cv(3, self.y, classifier=True).split(self.X, self.y)]
        for estimator, test, score in zip(result["estimator"], folds, result["test_score"]):
            self.assertEqual(estimator.score(self.X[test], self.y[test]), score)
        self.assertGreater(result["test_score"].mean(), 0.8)

    def test_a_bagging_ensemble_trains_on_the_workers(self):
        bag = BaggingClassifier(zembra.Classifier(epochs=30), n_estimators=4, random_state=0,
                                n_jobs=2)
        with distributed.get_task_stream(self.client) as tasks, \
                joblib.parallel_backend("dask"):
            bag.fit(self.X, self.y)
        self.assertTrue(tasks.data, "no task ran on the cluster")
        self.assertEqual(len(bag.estimators_), 4)
        self.assertGreater(bag.score(self.X, self.y), 0.85)


if __name__ == "__main__":
    unittest.main()
