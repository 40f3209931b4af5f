"""python3 -m zembra fit DATA.csv --layers ... : see python3 -m zembra fit --help."""
import sys

from ._cli import main

sys.exit(main())
