#!/usr/bin/env python3
"""Writes the tree benchmark's workload: a compiler's output folder.

--files JavaScript files (default 2,000) of --lines lines each (300), 50 to
a folder in --folders folders (40), named d00/f0000.js ... d39/f1999.js.
Their lines are one stream of gen_workload.py's code shape cut into files,
so every file reads like a piece of compiled code: its markers name the
same 2,000 sources, a share of them cannot be read, a few words lie outside
ASCII (Windows-1252). The same options give the same bytes. Python's
standard library only.

    python3 bench/gen_tree.py --out /tmp/tree          # 2,000 files, about 36 MB
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_workload  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--lines", type=int, default=300, help="lines of each file")
    ap.add_argument("--folders", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", required=True, help="the folder to write (must not exist)")
    opts = ap.parse_args(argv)
    if opts.files < 1 or opts.lines < 1 or not 1 <= opts.folders <= opts.files:
        ap.error("--files and --lines must be >= 1, --folders between 1 and --files")
    stream = gen_workload.code_lines(argparse.Namespace(
        seed=opts.seed, lines=opts.files * opts.lines, sources=2000, marked=0.6, bad=0.01,
        line_len=60))
    start = time.perf_counter()
    os.makedirs(opts.out)
    per_folder = -(-opts.files // opts.folders)
    size = 0
    for i in range(opts.files):
        folder = os.path.join(opts.out, "d%02d" % (i // per_folder))
        os.makedirs(folder, exist_ok=True)
        text = "".join(next(stream) + "\n" for _ in range(opts.lines)).encode("cp1252")
        with open(os.path.join(folder, "f%04d.js" % i), "wb") as f:
            f.write(text)
        size += len(text)
    print(f"{opts.out}: {opts.files} files, {size} bytes, "
          f"{time.perf_counter() - start:.1f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
