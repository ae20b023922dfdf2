"""`python3 -m kestrin_launch`: the command line of cli.py."""

import sys

from .cli import main

sys.exit(main())
