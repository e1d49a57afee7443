#!/usr/bin/env python3
"""The tree benchmark: a compiler's output folder mapped in one call.

Generates with bench/gen_tree.py (kept between calls in --dir) a tree of
2,000 files of 300 lines in 40 folders, then runs in rounds (A B C A B C ...),
each run on a fresh copy of the tree (made untimed, since the job rewrites
its input):

  orvelle -q --standard TREE          one call, every core it may use
  orvelle -q --standard -j1 TREE      one call, one file at a time
  orvelle -q --standard --out-dir=OUT TREE   the read-only tree written elsewhere
  cp -r TREE COPY                     the floor: the tree's bytes copied

and, in rounds of their own, the Node.js peers run file by file (one node
process for each file, as a build script without orvelle does). Prints the
median wall time and the peak memory of each command and the ratios that the
targets are stated in. --cpus runs every command under taskset (default 0,1:
a 2-core machine); the default number of jobs follows it.

    python3 bench/tree.py                      # 5 runs each, peers once
    python3 bench/tree.py --peer-runs 3 --cpus ''

The peers (not part of the project) run when --peers names their folder (by
default the shared benchmark kit's beside this checkout) and node and npm are
installed, and are skipped with a note otherwise. Options that this orvelle
lacks (-j, --out-dir) leave their rows out, with a note.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvelle", default=os.path.join(compare.REPO, "build", "orvelle"))
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "orvelle-tree"),
                        help="where the tree is generated and kept, and where the runs write")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer-runs", type=int, default=1,
                        help="runs of each peer (a run starts node 2,000 times)")
    parser.add_argument("--cpus", default="0,1",
                        help="the processors for taskset -c (empty: no taskset)")
    parser.add_argument("--peers", default=compare.DEFAULT_PEERS)
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()

    orvelle = os.path.abspath(args.orvelle)
    if not os.access(orvelle, os.X_OK):
        sys.exit(f"no orvelle at {orvelle}: build it or name it with --orvelle")
    os.makedirs(args.dir, exist_ok=True)
    d = lambda name: os.path.join(args.dir, name)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    notes = []

    tree = d("tree")
    if not os.path.isdir(tree):
        subprocess.run([sys.executable, os.path.join(compare.HERE, "gen_tree.py"),
                        "--out", tree + ".part"], check=True)
        os.replace(tree + ".part", tree)
    files = sorted(os.path.join(folder, name) for folder, _, names in os.walk(tree)
                   for name in names)
    size = sum(os.path.getsize(f) for f in files)

    help_text = subprocess.run([orvelle, "--help"], capture_output=True).stdout
    work, out, copy = d("work"), d("out"), d("copy")

    def fresh(*paths, copy_tree=True):
        def prepare():
            for path in paths:
                shutil.rmtree(path, ignore_errors=True)
            if copy_tree:
                shutil.copytree(tree, work)
        return prepare

    flags = ["-q", "--standard"]
    group = [compare.Command("orvelle, one call", pin + [orvelle, *flags, work],
                             prepare=fresh(work))]
    if b"--jobs" in help_text:
        group.append(compare.Command("orvelle -j1", pin + [orvelle, *flags, "-j1", work],
                                     prepare=fresh(work)))
    else:
        notes.append("orvelle -j1 skipped: this orvelle has no -j")
    if b"--out-dir" in help_text:
        group.append(compare.Command("orvelle --out-dir",
                                     pin + [orvelle, *flags, "--out-dir=" + out, tree],
                                     prepare=fresh(out, copy_tree=False)))
    else:
        notes.append("orvelle --out-dir skipped: this orvelle has no --out-dir")
    group.append(compare.Command("cp -r", pin + ["cp", "-r", tree, copy],
                                 prepare=fresh(copy, copy_tree=False)))
    compare.alternate(group, args.runs)
    rows = {c.name: c for c in group}

    peers = []
    if not args.no_peers:
        peer_dir = d("peer")
        note = compare.peers_ready(os.path.abspath(args.peers), peer_dir)
        if note:
            notes.append("Node.js peers skipped: " + note)
        else:
            # One node process for each file, in the order of the tree.
            loop = 'p=$1; shift; for f in "$@"; do node "$p" "$f" || exit 1; done'
            work_files = [os.path.join(work, os.path.relpath(f, tree)) for f in files]
            for peer in ("orvelle-peer.js", "orvelle-peer-sourcemap.js"):
                peers.append(compare.Command(
                    peer[:-3] + ", file by file",
                    pin + ["sh", "-c", loop, "sh", os.path.join(peer_dir, peer), *work_files],
                    prepare=fresh(work)))
            compare.alternate(peers, args.peer_runs, warmup=0)

    print(f"\ntree: {len(files)} files, {size / 1e6:.1f} MB; "
          f"{'taskset -c ' + args.cpus if args.cpus else 'every processor'}")
    print(f"{'command':36} {'median s':>9} {'peak MiB':>9}")
    for c in group + peers:
        print(f"{c.name:36} {c.median:9.3f} {c.peak_mib:9.1f}")
    base = rows["orvelle, one call"]
    print("\nratios, medians of the ratios within a round (target in brackets)")
    if "orvelle -j1" in rows:
        print(f"  one call / -j1                      "
              f"{compare.ratio(base, rows['orvelle -j1']):6.2f}  [<= 0.7]")
    print(f"  one call / cp -r                    {compare.ratio(base, rows['cp -r']):6.2f}")
    if "orvelle --out-dir" in rows:
        print(f"  --out-dir / one call                "
              f"{compare.ratio(rows['orvelle --out-dir'], base):6.2f}")
    if peers:
        # The peers ran in rounds of their own: their medians are compared.
        fastest = min(p.median for p in peers)
        print(f"  faster peer / one call              {fastest / base.median:6.1f}  [>= 50]")
    for note in notes:
        print("note:", note)
    for path in (work, out, copy):
        shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    main()
