# First on PYTHONPATH, this stands in for NumPy in runs that must work without it.
raise ImportError("NumPy is hidden in this run")
