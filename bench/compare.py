#!/usr/bin/env python3
"""Whole-process comparison of orvelle with cat and, where present, the Node peers.

Generates the workloads with bench/gen_workload.py (kept between calls in
--dir), then runs the commands of each group in rounds (A B C A B C ...),
every run of orvelle or a peer on a fresh copy of the workload, since the job
rewrites its input. Prints the median wall time and the peak memory of each
command, and the ratios that the performance targets are stated in, each the
median of the ratios of runs made in the same round. The I/O floor is the
bytes a run must move with no work on them: the file replaced through a
temporary file and a rename, the map's bytes written, the log's bytes on
standard output.

    python3 bench/compare.py                   # 1M-line workloads, 7 runs each
    python3 bench/compare.py --runs 11 --big   # also the 10M-line workload
    python3 bench/compare.py --memory          # also the 200 MB and 500 MB memory cases

The Node.js peers (the same job scripted over @jridgewell/gen-mapping and over
source-map 0.6.1) are not part of the project: they run when --peers names
their folder (by default the shared benchmark kit's beside this checkout) and
node and npm are installed, and are skipped with a note otherwise.

Only public tools: Python's standard library (wall time with perf_counter,
peak resident memory of each process from wait4, as /usr/bin/time -v reports
it), cat, and Node.js with npm for the peers.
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
DEFAULT_PEERS = os.path.join(os.path.dirname(REPO), "shared", "bench", "peer")
MIB = 1024 * 1024


def run_once(argv, stdout_path):
    """Runs argv with standard output to stdout_path (opened and truncated
    inside the timing, as a shell's `>` does); returns (wall seconds, peak
    RSS in KiB, exit code)."""
    start = time.perf_counter()
    with open(stdout_path, "wb") as out:
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


class Command:
    """One command of a group. With `pristine`, every run first copies it to
    `work` (untimed): the job rewrites its input; `prepare`, a function, is
    called (untimed) before every run."""

    def __init__(self, name, argv, stdout_path=os.devnull, pristine=None, work=None,
                 prepare=None):
        self.name, self.argv, self.stdout_path = name, argv, stdout_path
        self.pristine, self.work, self.prepare = pristine, work, prepare
        self.walls, self.rss = [], []

    def run(self):
        if self.pristine:
            shutil.copyfile(self.pristine, self.work)
        if self.prepare:
            self.prepare()
        wall, rss, code = run_once(self.argv, self.stdout_path)
        if code != 0:
            sys.exit(f"{self.name}: exit code {code} ({' '.join(self.argv)})")
        self.walls.append(wall)
        self.rss.append(rss)

    @property
    def median(self):
        return statistics.median(self.walls)

    @property
    def peak_mib(self):
        return max(self.rss) / 1024


def ratio(a, b):
    """Median of the ratios of the runs of commands a and b made in the same
    round."""
    return statistics.median(x / y for x, y in zip(a.walls, b.walls))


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


def generate(out, **options):
    """Makes a workload unless it is there already; a cut-off generation is
    never taken for a finished one."""
    if os.path.exists(out):
        return
    argv = [sys.executable, os.path.join(HERE, "gen_workload.py"), "--out", out + ".part"]
    for key, value in options.items():
        argv += ["--" + key.replace("_", "-"), str(value)]
    print(f"generating {os.path.basename(out)}", file=sys.stderr)
    subprocess.run(argv, check=True, stderr=subprocess.DEVNULL)
    os.replace(out + ".part", out)


def quiet_option(orvelle, workdir):
    """Whether this orvelle has -q: a build without it takes "-q" for the
    file name and answers that the extension must be .js."""
    probe = os.path.join(workdir, "probe.js")
    with open(probe, "wb") as f:
        f.write(b'mappit_1("main.src:1"); var a = 1;\n')
    run = subprocess.run([orvelle, "-q", probe], capture_output=True)
    if b"Fileextension must be .js" in run.stdout:
        return False, "this orvelle has no -q option (it answers \"Fileextension must be .js\")"
    if run.returncode != 0 or run.stdout:
        return False, f"orvelle -q did not run quietly (exit code {run.returncode})"
    return True, None


def peers_ready(peer_src, peer_dir):
    """Installs the peers' libraries into a copy of their folder; returns a
    note when they cannot run."""
    if not os.path.isfile(os.path.join(peer_src, "orvelle-peer.js")):
        return f"no peers in {peer_src} (--peers DIR names the folder with orvelle-peer.js)"
    if not shutil.which("node") or not shutil.which("npm"):
        return "node or npm is not installed"
    if not os.path.isdir(os.path.join(peer_dir, "node_modules")):
        # The files alone, not their modes: the kit may be read-only.
        os.makedirs(peer_dir, exist_ok=True)
        for name in os.listdir(peer_src):
            if name.endswith((".js", ".json")):
                shutil.copyfile(os.path.join(peer_src, name), os.path.join(peer_dir, name))
        install = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                                 cwd=peer_dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if install.returncode != 0:
            shutil.rmtree(os.path.join(peer_dir, "node_modules"), ignore_errors=True)
            return "npm ci failed: " + install.stderr.decode(errors="replace").strip()[:200]
    return None


def mappings_length(map_path):
    """Characters of the "mappings" text of a map written without a mark."""
    key = b'"mappings": "'
    with open(map_path, "rb") as f:
        for line in f:
            if line.startswith(key):
                return len(line.rstrip(b"\r\n")) - len(key) - 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvelle", default=os.path.join(REPO, "build", "orvelle"))
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "orvelle-workloads"),
                        help="where workloads are generated and kept, and where the runs write")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--big", action="store_true", help="add the 10M-line workload (610 MB)")
    parser.add_argument("--breaks", action="store_true",
                        help="add the memory case of a 200 MB file of line breaks")
    parser.add_argument("--new-sources", action="store_true",
                        help="add the memory case of a 500 MB file naming a new source on "
                             "every line")
    parser.add_argument("--memory", action="store_true", help="both memory cases")
    parser.add_argument("--memory-runs", type=int, default=1)
    parser.add_argument("--peers", default=DEFAULT_PEERS,
                        help="folder of the Node.js peers (orvelle-peer.js, package.json)")
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()
    if args.memory:
        args.breaks = args.new_sources = True

    orvelle = os.path.abspath(args.orvelle)
    if not os.access(orvelle, os.X_OK):
        sys.exit(f"no orvelle at {orvelle}: build it (cmake -S . -B build && cmake --build build -j) "
                 "or name it with --orvelle")
    os.makedirs(args.dir, exist_ok=True)
    d = lambda name: os.path.join(args.dir, name)
    notes = []

    quiet, note = quiet_option(orvelle, args.dir)
    if note:
        notes.append("orvelle -q against cat skipped: " + note)
    peer_dir = d("peer")
    peers = not args.no_peers
    if peers:
        note = peers_ready(os.path.abspath(args.peers), peer_dir)
        if note:
            peers = False
            notes.append("Node.js peers skipped: " + note)

    generate(d("w1m.js"))
    generate(d("w1m-utf8bom.js"), encoding="utf8bom")
    generate(d("w1m-utf16le.js"), encoding="utf16le")
    generate(d("w1m-200k.js"), sources=200000)
    with open(d("one.js"), "wb") as f:
        f.write(b'mappit_1("main.src:1"); var a = 1;\n')
    if args.big:
        generate(d("w10m.js"), lines=10000000)
    if args.breaks:
        generate(d("breaks-200mb.js"), shape="breaks", size=200_000_000)
    if args.new_sources:
        generate(d("new-sources-500mb.js"), shape="new-sources", size=500_000_000)

    def orvelle_cmd(name, pristine, options=(), stdout_path=os.devnull):
        return Command(name, [orvelle, *options, d("work.js")], stdout_path,
                       pristine=pristine, work=d("work.js"))

    def cat_cmd(name, pristine):
        # cat FILE > out.js, on the same file system as orvelle's files.
        return Command(name, ["cat", pristine], d("out.js"))

    def floor_cmd(name, pristine):
        # The bytes a run must move, with no work on them: the file replaced
        # through a temporary file and a rename, the map's bytes written, the
        # log's bytes on standard output (to /dev/null, as orvelle's).
        script = 'cat "$1" > "$1.tmp" && mv -f "$1.tmp" "$1" && cat "$2" > "$3" && exec cat "$4"'
        return Command(name, ["sh", "-c", script, "sh", d("work.js"), d("floor.map"),
                              d("work.map"), d("floor.log")], pristine=pristine, work=d("work.js"))

    rows = []

    def report(group, commands, runs=args.runs, warmup=1):
        alternate(commands, runs, warmup)
        for c in commands:
            rows.append((group, c.name, c.median, c.peak_mib))
        return {c.name: c for c in commands}

    # Every command whose figures are compared runs in the same rounds, so a
    # ratio compares runs made within seconds of each other.
    size_1m = os.path.getsize(d("w1m.js"))
    # The map and the log that the I/O floor moves, from one run.
    shutil.copyfile(d("w1m.js"), d("work.js"))
    with open(d("floor.log"), "wb") as log:
        subprocess.run([orvelle, d("work.js")], stdout=log, check=True)
    os.replace(d("work.map"), d("floor.map"))
    group = [orvelle_cmd("orvelle", d("w1m.js")),
             cat_cmd("cat", d("w1m.js")),
             floor_cmd("I/O floor", d("w1m.js")),
             orvelle_cmd("orvelle, log to a file", d("w1m.js"), stdout_path=d("log.txt")),
             orvelle_cmd("orvelle, UTF-8 mark", d("w1m-utf8bom.js")),
             orvelle_cmd("orvelle, UTF-16LE", d("w1m-utf16le.js")),
             orvelle_cmd("orvelle, 200,000 sources", d("w1m-200k.js"))]
    if quiet:
        group.insert(1, orvelle_cmd("orvelle -q", d("w1m.js"), ["-q"]))
    m = report("1M", group)
    p = None
    if peers:
        # The peers run in rounds of their own: a Node.js process of 600 MiB
        # just before would slow down the runs of the group above.
        peer_cmds = [orvelle_cmd("orvelle", d("w1m.js"))]
        for peer in ("orvelle-peer.js", "orvelle-peer-sourcemap.js"):
            peer_cmds.append(Command(peer[:-3], ["node", os.path.join(peer_dir, peer), d("work.js")],
                                     pristine=d("w1m.js"), work=d("work.js")))
        p = report("1M, against the peers", peer_cmds)
    o = report("one line", [orvelle_cmd("orvelle", d("one.js")), cat_cmd("cat", d("one.js"))])
    big = None
    if args.big:
        big = report("10M and 1M", [orvelle_cmd("orvelle 10M", d("w10m.js")),
                                    orvelle_cmd("orvelle 1M", d("w1m.js"))])

    # The memory cases: one command each, a few runs; the log is left out
    # where -q allows (it does not change what is held in memory).
    memory = []
    for wanted, name, label in ((args.breaks, "breaks-200mb.js", "200 MB of line breaks"),
                                (args.new_sources, "new-sources-500mb.js",
                                 "500 MB, a new source a line")):
        if wanted:
            c = report(label, [orvelle_cmd("orvelle" + (" -q" if quiet else ""), d(name),
                                           ["-q"] if quiet else [])],
                       runs=args.memory_runs, warmup=0)
            c = next(iter(c.values()))
            size = os.path.getsize(d(name))
            memory.append((label, c, size, mappings_length(d("work.map"))))

    print(f"\n{'workload':28} {'command':28} {'median s':>9} {'peak MiB':>9}")
    for group, name, median, peak in rows:
        print(f"{group:28} {name:28} {median:9.3f} {peak:9.1f}")

    base = m["orvelle"]
    print("\nratios, medians of the ratios within a round (target in brackets)")
    print(f"  orvelle / cat, 1M no mark            {ratio(base, m['cat']):6.2f}  [<= 3]")
    print(f"  orvelle / I/O floor, 1M no mark      {ratio(base, m['I/O floor']):6.2f}  [<= 1.7]")
    if quiet:
        print(f"  orvelle -q / cat, 1M no mark         {ratio(m['orvelle -q'], m['cat']):6.2f}  [<= 2.2]")
    if p:
        fastest = min(ratio(p["orvelle-peer"], p["orvelle"]),
                      ratio(p["orvelle-peer-sourcemap"], p["orvelle"]))
        print(f"  faster peer / orvelle                {fastest:6.2f}  [>= 20]")
    print(f"  UTF-8 mark / no mark                 {ratio(m['orvelle, UTF-8 mark'], base):6.2f}  [<= 2]")
    print(f"  UTF-16LE / no mark                   {ratio(m['orvelle, UTF-16LE'], base):6.2f}  [<= 2]")
    print(f"  peak memory / input size             "
          f"{base.peak_mib * MIB / size_1m:6.2f}  [<= 1.4]")
    if big:
        print(f"  10M / 1M                             "
              f"{ratio(big['orvelle 10M'], big['orvelle 1M']):6.2f}  [<= 11]")
    print(f"  200,000 / 2,000 sources              "
          f"{ratio(m['orvelle, 200,000 sources'], base):6.2f}  [<= 1.2]")
    print(f"  one line: orvelle ms                 {o['orvelle'].median * 1000:6.2f}  [<= 2]")
    print(f"  one line: orvelle / cat              {ratio(o['orvelle'], o['cat']):6.2f}  [<= 2]")
    print(f"  log to a file / to /dev/null         "
          f"{ratio(m['orvelle, log to a file'], base):6.2f}  [<= 1.3]")
    if memory:
        print("\npeak memory of the memory cases (bound: twice the file plus its mappings text)")
        for label, c, size, mappings in memory:
            bound = 2 * size + mappings
            print(f"  {label:30} {c.peak_mib:7.0f} MiB = {c.peak_mib * MIB / size:4.2f}x the file;"
                  f" bound {bound / MIB:5.0f} MiB: {'met' if c.peak_mib * MIB <= bound else 'NOT met'}")
    for note in notes:
        print("note:", note)
    # The workloads stay for the next call; what the runs wrote goes.
    for name in ("work.js", "work.map", "out.js", "log.txt", "probe.js", "probe.map", "floor.map",
                 "floor.log", "work.js.tmp"):
        if os.path.exists(d(name)):
            os.remove(d(name))


if __name__ == "__main__":
    main()
