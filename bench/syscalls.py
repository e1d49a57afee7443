#!/usr/bin/env python3
"""The time a quiet run spends in the system calls that move the file's bytes.

Runs `orvelle -q FILE` and `cat FILE > OUT` (OUT opened by this script, as a
shell's `>` would) untraced and then under `strace -f -T`, each run on a fresh
copy of FILE in DIR, the two programs in turn, and prints the median whole
run and the median time in each kind of call: for orvelle the read of the file, the writes of the new file and of the
map, and the renames that put them in place; for cat the calls that copy the
bytes. It shows how much of a run's time no work on the text can take away:
orvelle must read the whole file into memory before it writes its first line
(the reference line depends on all of it) and writes the text with new line
ends, while cat hands the copy to the kernel (copy_file_range) and never sees
the bytes. strace adds a little to every call; the calls here are few and long.

    python3 bench/syscalls.py --orvelle build/orvelle --file W.js --dir DIR --runs 9

Only public tools: Python's standard library, strace and cat.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# A finished call in strace's output: its name and, at the end, its seconds.
CALL = re.compile(r"^(?:\d+\s+)?(\w+)\(.*<([0-9.]+)>$")

# For each program, the kinds of call reported and the calls they take in.
KINDS = {
    "orvelle": [("read", {"read"}), ("write", {"write"}),
                ("rename", {"rename", "renameat", "renameat2"})],
    "cat": [("copy", {"copy_file_range", "read", "write", "splice", "sendfile"})],
}


def run_to(argv, cwd, stdout_path):
    """Runs argv with standard output to stdout_path, opened and truncated
    here, as a shell's `>` does."""
    with open(stdout_path, "wb") as stdout:
        subprocess.run(argv, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)


def traced(argv, trace_path, cwd, stdout_path):
    """Runs argv under strace; returns {call name: total seconds}."""
    calls = "read,write,rename,renameat,renameat2,copy_file_range,splice,sendfile"
    run_to(["strace", "-f", "-T", "-e", "trace=" + calls, "-o", trace_path] + argv, cwd,
           stdout_path)
    totals = {}
    with open(trace_path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            match = CALL.match(line.strip())
            if match:
                totals[match.group(1)] = totals.get(match.group(1), 0.0) + float(match.group(2))
    return totals


def wall(argv, cwd, stdout_path):
    """Seconds that argv takes, untraced, the opening of its output included."""
    start = time.perf_counter()
    run_to(argv, cwd, stdout_path)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvelle", required=True)
    parser.add_argument("--file", required=True, help="the workload, left as it is")
    parser.add_argument("--dir", default=tempfile.gettempdir(),
                        help="where the copies are made and the runs write")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("strace is needed (Debian package strace)")

    orvelle = os.path.abspath(args.orvelle)
    work = os.path.join(args.dir, "syscalls.js")
    copy = os.path.join(args.dir, "syscalls-cat.js")
    out = os.path.join(args.dir, "syscalls-cat.out")
    trace = os.path.join(args.dir, "syscalls.trace")
    # Each program: its command, the copy of FILE it works on, its output.
    run = {"orvelle": ([orvelle, "-q", os.path.basename(work)], work, os.devnull),
           "cat": (["cat", "--", copy], copy, out)}
    samples = {name: {kind: [] for kind, _ in kinds} for name, kinds in KINDS.items()}
    walls = {name: [] for name in KINDS}
    try:
        for _ in range(args.runs):
            for name, kinds in KINDS.items():
                argv, source, stdout_path = run[name]
                shutil.copyfile(args.file, source)
                walls[name].append(wall(argv, args.dir, stdout_path))
                shutil.copyfile(args.file, source)
                totals = traced(argv, trace, args.dir, stdout_path)
                for kind, calls in kinds:
                    samples[name][kind].append(sum(totals.get(c, 0.0) for c in calls))
    finally:
        for path in (work, os.path.splitext(work)[0] + ".map", copy, out, trace):
            if os.path.exists(path):
                os.remove(path)

    size = os.path.getsize(args.file) / 1e6
    print(f"{args.file}: {size:.1f} MB, medians of {args.runs} rounds, ms")
    in_calls = {}
    for name, kinds in KINDS.items():
        parts = [f"{kind} {statistics.median(samples[name][kind]) * 1000:.1f}" for kind, _ in kinds]
        in_calls[name] = [sum(run) for run in zip(*(samples[name][kind] for kind, _ in kinds))]
        print(f"  {name:8s} whole run {statistics.median(walls[name]) * 1000:.1f} untraced;"
              f" in the calls {statistics.median(in_calls[name]) * 1000:.1f}"
              f" ({', '.join(parts)})")
    # Ratios to cat's whole run in the same round.
    ratio = lambda values: statistics.median(v / c for v, c in zip(values, walls["cat"]))
    print(f"  orvelle -q / cat: {ratio(walls['orvelle']):.2f}; orvelle's calls alone / cat:"
          f" {ratio(in_calls['orvelle']):.2f}")


if __name__ == "__main__":
    main()
