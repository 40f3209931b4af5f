# First on PYTHONPATH, this stands in for matplotlib in runs that must work without it.
raise ImportError("matplotlib is hidden in this run")
