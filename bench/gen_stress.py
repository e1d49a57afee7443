#!/usr/bin/env python3
"""Writes the files that bound orvelle's memory from the side of its input.

  breaks   SIZE bytes of line breaks: one empty line per byte, the most
           lines a file of that size can hold (each gets a mapping group).
  sources  lines of about 32 bytes, each with a marker that names a source
           not named before: the most sources a file of that size can hold.

Usage: gen_stress.py breaks|sources SIZE_MB OUT
Measure a run with /usr/bin/time -v (its "Maximum resident set size").
"""
import sys


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("breaks", "sources"):
        sys.exit(__doc__)
    kind, size, out = sys.argv[1], int(float(sys.argv[2]) * 1000000), sys.argv[3]
    with open(out, "wb") as f:
        if kind == "breaks":
            chunk = b"\n" * (1 << 20)
            left = size
            while left > 0:
                f.write(chunk[:left])
                left -= len(chunk)
            return
        written, i, lines = 0, 0, []
        while written < size:
            line = b'mappit_1("s%08d.src:%d");\n' % (i, i % 1000 + 1)
            lines.append(line)
            written += len(line)
            i += 1
            if len(lines) == 65536:
                f.write(b"".join(lines))
                lines = []
        f.write(b"".join(lines))


if __name__ == "__main__":
    main()
