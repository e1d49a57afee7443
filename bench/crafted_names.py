#!/usr/bin/env python3
"""Source lookups against names chosen to collide.

Writes JavaScript files of COUNT lines (200,000 by default), each line a
marker that names a new source, and times one run of each given binary on a
fresh copy of each file:

  random     names of random letters and random lengths;
  one-length names of one length, file000001.src, file000002.src, ...;
  crafted    names made to collide in the hash of exact spellings that the
             source list used before its hash took a seed: every name's hash
             agrees in the 19 bits that pick its slot in a table of 2^19, so
             each new name walks past every earlier one.

Only a list whose hashes an outsider cannot predict keeps the three near each
other. Crafting is pure Python and takes a while (about a minute for 200,000
names); --keep DIR keeps the files for other tools.

    python3 bench/crafted_names.py build/orvelle /path/to/older/orvelle
    python3 bench/crafted_names.py --runner wine build-windows/orvelle.exe
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

MASK = (1 << 64) - 1
K_MUL = 0x9E3779B97F4A7C15
K_INV = pow(K_MUL, -1, 1 << 64)
SLOT_BITS = 19          # 200,000 spellings fill a table of 2^19 slots half
# Bytes that may stand in a name: printable ASCII without '"', ':' and '\'.
ALLOWED = bytes(b for b in range(0x21, 0x7F) if b not in b'":\\')
ALLOWED_SET = set(ALLOWED)


def mix(h, word):
    h = ((h ^ word) * K_MUL) & MASK
    return h ^ (h >> 29)


def old_spelling_hash(name):
    """The unseeded hash of exact spellings, for names of 9 to 16 bytes."""
    n = len(name)
    assert 8 < n <= 16
    h = (n * K_MUL) & MASK
    h = mix(h, int.from_bytes(name[:8], "little"))
    h = mix(h, int.from_bytes(name[n - 8:], "little"))
    return h ^ (h >> 32)


def craft(count, seed=1):
    """`count` names of 16 bytes whose old hashes agree in bits 32..50."""
    rng = random.Random(seed)
    target = 0x2A5A5 & ((1 << SLOT_BITS) - 1)
    inv19 = pow(K_MUL, -1, 1 << SLOT_BITS)
    names, serial = [], 0
    h0 = (16 * K_MUL) & MASK
    while len(names) < count:
        serial += 1
        first = b"c%07d" % serial                      # the first eight bytes
        h1 = mix(h0, int.from_bytes(first, "little"))
        for _ in range(64):
            low = bytes(rng.choice(ALLOWED) for _ in range(4))
            x_lo = (int.from_bytes(low, "little") ^ h1) & 0xFFFFFFFF
            carry = (x_lo * K_MUL) >> 32
            # y = x * K_MUL must have bits 32..50 such that y ^ (y >> 29)
            # shows `target` there; bits 32..34 also see bits 61..63 of y,
            # which are guessed and checked.
            for top in range(8):
                want = target ^ top
                x_hi = ((want - carry) * inv19) & ((1 << SLOT_BITS) - 1)
                w_hi = (x_hi ^ (h1 >> 32)) & ((1 << SLOT_BITS) - 1)
                b4, b5, b6 = w_hi & 0xFF, (w_hi >> 8) & 0xFF, w_hi >> 16
                if b4 not in ALLOWED_SET or b5 not in ALLOWED_SET:
                    continue
                b6s = [c for c in ALLOWED if c & 7 == b6]
                word = low + bytes([b4, b5, rng.choice(b6s), rng.choice(ALLOWED)])
                name = first + word
                if (old_spelling_hash(name) >> 32) & ((1 << SLOT_BITS) - 1) == target:
                    names.append(name)
                    break
            else:
                continue
            break
    return names


def random_names(count, seed=2):
    rng = random.Random(seed)
    letters = b"abcdefghijklmnopqrstuvwxyz"
    seen, names = set(), []
    while len(names) < count:
        name = bytes(rng.choice(letters) for _ in range(rng.randint(8, 16)))
        if name not in seen:
            seen.add(name)
            names.append(name)
    return names


def write_js(path, names):
    with open(path, "wb") as f:
        for name in names:
            f.write(b'mappit_1("' + name + b':1");\n')


def time_run(runner, binary, workdir, js):
    work = os.path.join(workdir, "run.js")
    shutil.copyfile(js, work)
    start = time.perf_counter()
    proc = subprocess.run(runner + [binary, "run.js"], cwd=workdir, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return wall, proc.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--count", type=int, default=200_000)
    parser.add_argument("--runner", default="", help='command prefix, e.g. "wine"')
    parser.add_argument("--keep", help="directory that keeps the generated files "
                        "(and takes them from there when they exist)")
    parser.add_argument("--only", help="comma-separated subset of random,one-length,crafted")
    args = parser.parse_args()
    kinds = (args.only or "random,one-length,crafted").split(",")
    workdir = tempfile.mkdtemp(prefix="orvelle-crafted-")
    try:
        files = {}
        for kind in kinds:
            path = os.path.join(args.keep or workdir, "%s.js" % kind)
            if args.keep and os.path.exists(path):
                files[kind] = path      # made by an earlier call
                continue
            start = time.perf_counter()
            if kind == "random":
                names = random_names(args.count)
            elif kind == "one-length":
                names = [b"file%06d.src" % i for i in range(1, args.count + 1)]
            else:
                names = craft(args.count)
            write_js(path, names)
            files[kind] = path
            print("%-10s %d names written in %.1f s" % (kind, len(names), time.perf_counter() - start),
                  file=sys.stderr)
        runner = args.runner.split()
        for binary in args.binaries:
            binary = os.path.abspath(binary)
            for kind, path in files.items():
                wall, rc = time_run(runner, binary, workdir, path)
                print("%-40s %-10s %8.2f s  exit %d" % (binary[-40:], kind, wall, rc))
                sys.stdout.flush()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
