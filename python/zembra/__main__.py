"""python3 -m zembra fit DATA.csv --layers ... : see python3 -m zembra fit --help."""
import sys

try:
    from ._cli import main
except KeyboardInterrupt:  # Ctrl-C while the modules load
    sys.exit(130)

sys.exit(main())
