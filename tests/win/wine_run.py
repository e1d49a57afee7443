#!/usr/bin/env python3
"""Runs one Windows program under Wine and exits with its exit code.

    python3 tests/win/wine_run.py build-windows/orvelle_tests.exe [ARGS...]

The program runs in a throwaway WINEPREFIX, set up as the Windows suites set
up theirs (tests/support: en-US, code pages 1252 and 437), from
the current directory, with the caller's standard input, output and error.
The prefix and its wineserver are gone afterwards. This is how CTest runs
the unit tests of the Windows build. Needs `wine` and Python's standard
library only.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import orvelle_test_support as support  # noqa: E402


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: wine_run.py PROGRAM.exe [ARGS...]")
    wine = support.Wine()
    try:
        wine.start()
        return subprocess.run(["wine", os.path.abspath(sys.argv[1]), *sys.argv[2:]],
                              env=wine.env).returncode
    finally:
        wine.stop()


if __name__ == "__main__":
    sys.exit(main())
