#!/usr/bin/env python3
"""The WebAssembly build of orvelle against the native one, on the 1M-line workload.

Generates the workload with bench/gen_workload.py (kept between calls in
--dir, the folder bench/compare.py keeps its own in), then runs the native
binary and each WebAssembly module (under Node.js's built-in WASI) in rounds,
the order turned round every round (A B C, C B A, ...), each run on a fresh
copy of the workload, since the job rewrites its input. The first round also
holds every module's output (the rewritten file and its .map) to the native
one's, byte for byte. Prints the median wall time of each command and the
median of its per-round ratios to the native run (goal: at most 3).

    python3 bench/wasm.py                       # build/orvelle, build-wasm/orvelle.wasm
    python3 bench/wasm.py --wasm build-wasm/orvelle.wasm --wasm /tmp/nosimd/orvelle.wasm

The modules run through the npm package's runner (npm/orvelle/lib/wasi.js,
called as `node RUNNER MODULE ARGS...`), as the package runs them; --runner
names another. Only public tools: Python's standard library, node, and the
built binaries.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

def generate(out):
    """Makes the workload unless it is there already (a cut-off generation is
    never taken for a finished one)."""
    if os.path.exists(out):
        return
    print(f"generating {os.path.basename(out)}", file=sys.stderr)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_workload.py"), "--out", out + ".part"],
                   check=True, stderr=subprocess.DEVNULL)
    os.replace(out + ".part", out)


class Command:
    """One command: `prefix` then the path of its own copy of the workload."""

    def __init__(self, name, prefix, folder):
        self.name, self.prefix = name, prefix
        os.makedirs(folder, exist_ok=True)
        self.work = os.path.join(folder, "work.js")
        self.walls = []

    def run(self, pristine):
        shutil.copyfile(pristine, self.work)
        argv = [*self.prefix, self.work]
        start = time.perf_counter()
        code = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode
        self.walls.append(time.perf_counter() - start)
        if code != 0:
            sys.exit(f"{self.name}: exit code {code} ({' '.join(argv)})")

    def outputs(self):
        result = []
        for path in (self.work, os.path.splitext(self.work)[0] + ".map"):
            with open(path, "rb") as f:
                result.append(f.read())
        return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--native", default=os.path.join(REPO, "build", "orvelle"))
    parser.add_argument("--wasm", action="append",
                        help="a WebAssembly module (repeatable); build-wasm/orvelle.wasm by default")
    parser.add_argument("--runner", default=os.path.join(REPO, "npm", "orvelle", "lib", "wasi.js"),
                        help="the Node.js WASI runner: node RUNNER MODULE ARGS...")
    parser.add_argument("--node", default="node")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "orvelle-workloads"))
    args = parser.parse_args()

    native = os.path.abspath(args.native)
    if not os.access(native, os.X_OK):
        sys.exit(f"no native orvelle at {native}: build it (cmake --preset default && "
                 "cmake --build --preset default) or name it with --native")
    modules = [os.path.abspath(m) for m in args.wasm or
               [os.path.join(REPO, "build-wasm", "orvelle.wasm")]]
    for module in modules:
        if not os.path.isfile(module):
            sys.exit(f"no WebAssembly module at {module}: build it or name it with --wasm")
    if not os.path.isfile(args.runner):
        sys.exit(f"no WASI runner at {args.runner}: name it with --runner")
    if shutil.which(args.node) is None:
        sys.exit(f"no {args.node}: Node.js runs the WebAssembly build")

    os.makedirs(args.dir, exist_ok=True)
    pristine = os.path.join(args.dir, "w1m.js")
    generate(pristine)
    scratch = tempfile.mkdtemp(prefix="orvelle-wasm-", dir=args.dir)
    try:
        runner = os.path.abspath(args.runner)
        commands = [Command("native", [native], os.path.join(scratch, "native"))]
        for i, module in enumerate(modules):
            label = os.path.relpath(module, REPO) if module.startswith(REPO) else module
            commands.append(Command(f"wasm {label}", [args.node, "--no-warnings", runner, module],
                                    os.path.join(scratch, f"wasm{i}")))

        for round_ in range(args.rounds):
            for c in commands if round_ % 2 == 0 else commands[::-1]:
                c.run(pristine)
            if round_ == 0:
                expected = commands[0].outputs()
                for c in commands[1:]:
                    if c.outputs() != expected:
                        sys.exit(f"{c.name}: its output differs from the native one's")

        base = commands[0]
        print(f"{'command':<40} {'median s':>9} {'/ native':>9}")
        for c in commands:
            ratio = statistics.median(w / b for w, b in zip(c.walls, base.walls))
            print(f"{c.name:<40} {statistics.median(c.walls):9.3f} {ratio:9.2f}"
                  + ("" if c is base else "  [<= 3]"))
        print(f"({args.rounds} rounds, {os.path.getsize(pristine) / 1e6:.0f} MB workload)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
