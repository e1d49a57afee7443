#!/usr/bin/env python3
"""Whole-process comparison of orvelle with the copy baseline and the Node peers.

Generates the workloads with the shared generator, then runs the commands of
each group in rounds (A B C A B C ...), every run of orvelle or a peer on a
fresh copy of the workload, since the job rewrites its input. Prints the
median wall time and the peak memory of each command, and the ratios that the
performance targets are stated in, each the median of the ratios of runs made
in the same round.

    python3 bench/compare.py                   # 1M-line workloads, 7 runs each
    python3 bench/compare.py --runs 11 --big   # also the 10M-line workload

Only public tools: Python's standard library, Node.js and npm for the peers
(installed with `npm ci` into a copy of the kit's peer folder), cat.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(argv, stdout_path=os.devnull):
    """Runs argv; returns (wall seconds, peak RSS in KiB, exit code)."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, proc.returncode


class Command:
    def __init__(self, name, pristine, work, argv, stdout_path=os.devnull, fresh_copy=True):
        self.name, self.pristine, self.work = name, pristine, work
        self.argv, self.stdout_path, self.fresh_copy = argv, stdout_path, fresh_copy
        self.walls, self.rss = [], []

    def run(self):
        if self.fresh_copy:
            shutil.copyfile(self.pristine, self.work)
        wall, rss, code = run_once(self.argv, self.stdout_path)
        if code != 0:
            sys.exit(f"{self.name}: exit code {code}")
        self.walls.append(wall)
        self.rss.append(rss)

    @property
    def median(self):
        return statistics.median(self.walls)

    @property
    def peak_mib(self):
        return max(self.rss) / 1024


def alternate(commands, runs, warmup=1):
    for _ in range(warmup):
        for c in commands:
            c.run()
        for c in commands:
            c.walls.clear()
            c.rss.clear()
    for _ in range(runs):
        for c in commands:
            c.run()


def generate(kit, out, **options):
    if os.path.exists(out):
        return
    argv = [sys.executable, os.path.join(kit, "gen_workload.py"), "--out", out]
    for key, value in options.items():
        argv += ["--" + key.replace("_", "-"), str(value)]
    subprocess.run(argv, check=True, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvelle", default=os.path.join(REPO, "build", "orvelle"))
    parser.add_argument("--kit", default=os.path.join(os.path.dirname(REPO), "shared", "bench"),
                        help="the benchmark kit: generator, peers, cat baseline")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "orvelle-bench"),
                        help="where workloads are generated and kept")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--big", action="store_true", help="add the 10M-line workload")
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()

    orvelle = os.path.abspath(args.orvelle)
    os.makedirs(args.dir, exist_ok=True)
    d = lambda name: os.path.join(args.dir, name)
    cat = os.path.join(args.kit, "cat-baseline.sh")

    peer_dir = d("peer")
    if not args.no_peers and not os.path.isdir(os.path.join(peer_dir, "node_modules")):
        shutil.copytree(os.path.join(args.kit, "peer"), peer_dir, dirs_exist_ok=True)
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                       cwd=peer_dir, check=True, stdout=subprocess.DEVNULL)

    print("generating workloads in", args.dir, file=sys.stderr)
    generate(args.kit, d("w1m.js"))
    generate(args.kit, d("w1m-utf8bom.js"), encoding="utf8bom")
    generate(args.kit, d("w1m-utf16le.js"), encoding="utf16le")
    generate(args.kit, d("w1m-200k.js"), sources=200000)
    with open(d("one.js"), "wb") as f:
        f.write(b'mappit_1("main.src:1"); var a = 1;\n')
    if args.big:
        generate(args.kit, d("w10m.js"), lines=10000000)

    def orvelle_cmd(name, pristine, stdout_path=os.devnull):
        return Command(name, pristine, d("work.js"), [orvelle, d("work.js")], stdout_path)

    def cat_cmd(name, pristine):
        return Command(name, pristine, None, [cat, pristine, d("out.js")], fresh_copy=False)

    rows = []

    def report(group, commands):
        alternate(commands, args.runs)
        for c in commands:
            rows.append((group, c.name, c.median, c.peak_mib))
        return {c.name: c for c in commands}

    def ratio(a, b):
        """Median of the ratios of runs made in the same round."""
        return statistics.median(x / y for x, y in zip(a.walls, b.walls))

    # Every command whose figures are compared runs in the same rounds, so a
    # ratio compares runs made within seconds of each other.
    size_1m = os.path.getsize(d("w1m.js"))
    m = report("1M", [orvelle_cmd("orvelle", d("w1m.js")),
                      cat_cmd("cat", d("w1m.js")),
                      orvelle_cmd("orvelle, log to a file", d("w1m.js"), d("log.txt")),
                      orvelle_cmd("orvelle, UTF-8 mark", d("w1m-utf8bom.js")),
                      orvelle_cmd("orvelle, UTF-16LE", d("w1m-utf16le.js")),
                      orvelle_cmd("orvelle, 200,000 sources", d("w1m-200k.js"))])
    p = None
    if not args.no_peers:
        # The peers run in rounds of their own: a Node.js process of 600 MiB
        # just before would slow down the runs of the group above.
        peer_cmds = [orvelle_cmd("orvelle", d("w1m.js"))]
        for peer in ("orvelle-peer.js", "orvelle-peer-sourcemap.js"):
            peer_cmds.append(Command(peer[:-3], d("w1m.js"), d("work.js"),
                                     ["node", os.path.join(peer_dir, peer), d("work.js")]))
        p = report("1M, against the peers", peer_cmds)
    o = report("one line", [orvelle_cmd("orvelle", d("one.js")), cat_cmd("cat", d("one.js"))])
    big = None
    if args.big:
        big = report("10M and 1M", [orvelle_cmd("orvelle 10M", d("w10m.js")),
                                    orvelle_cmd("orvelle 1M", d("w1m.js"))])

    print(f"\n{'workload':28} {'command':28} {'median s':>9} {'peak MiB':>9}")
    for group, name, median, peak in rows:
        print(f"{group:28} {name:28} {median:9.3f} {peak:9.1f}")

    base = m["orvelle"]
    print("\nratios, medians of the ratios within a round (target in brackets)")
    print(f"  orvelle / cat, 1M no mark            {ratio(base, m['cat']):6.2f}  [<= 3]")
    if p:
        fastest = min(ratio(p["orvelle-peer"], p["orvelle"]),
                      ratio(p["orvelle-peer-sourcemap"], p["orvelle"]))
        print(f"  faster peer / orvelle                {fastest:6.2f}  [>= 10]")
    print(f"  UTF-8 mark / no mark                 {ratio(m['orvelle, UTF-8 mark'], base):6.2f}  [<= 2]")
    print(f"  UTF-16LE / no mark                   {ratio(m['orvelle, UTF-16LE'], base):6.2f}  [<= 2]")
    print(f"  peak memory / input size             "
          f"{base.peak_mib * 1024 * 1024 / size_1m:6.2f}  [<= 1.5]")
    if big:
        print(f"  10M / 1M                             "
              f"{ratio(big['orvelle 10M'], big['orvelle 1M']):6.2f}  [<= 11]")
    print(f"  200,000 / 2,000 sources              "
          f"{ratio(m['orvelle, 200,000 sources'], base):6.2f}  [<= 1.2]")
    print(f"  one line: orvelle ms                 {o['orvelle'].median * 1000:6.2f}  [<= 2]")
    print(f"  one line: orvelle / cat              {ratio(o['orvelle'], o['cat']):6.2f}  [<= 2]")
    print(f"  log to a file / to /dev/null         "
          f"{ratio(m['orvelle, log to a file'], base):6.2f}  [<= 1.3]")


if __name__ == "__main__":
    main()
