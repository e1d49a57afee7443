#!/usr/bin/env python3
"""Checks that no folder of src/ includes a folder above it.

The folders, top to bottom: main (the files directly in src/), driver,
mapgen, encoder, text, platform, bytes. A file may include its own folder and
any folder below it. src/testing/ holds test support: only test files
(*_test.cc) may include it. A file of testing/ may include any folder, but a
test may include it only when every folder it reaches (through the files of
testing/ it includes in turn) is the test's own or below it: a test of bytes/
can use a helper that includes nothing above bytes/, a test of encoder/ one
that includes text/.

Reads the `#include "..."` lines of every file under the source folder (by
default the src/ beside this script's folder) and prints each include that
points upward, with its file and line. Exit status 1 when there is one, 0
otherwise. Python standard library only.
"""

import pathlib
import re
import sys

LAYERS = ["main", "driver", "mapgen", "encoder", "text", "platform", "bytes"]
TESTING = "testing"
SOURCE_SUFFIXES = {".h", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(relative):
    """The folder a path relative to src/ belongs to."""
    return relative.parts[0] if len(relative.parts) > 1 else "main"


def allowed(source, target, is_test):
    """None when `source` may include `target`, else the reason it may not."""
    if target == source or source == TESTING:
        return None
    if target == TESTING:
        return None if is_test else "only test files include testing/"
    if LAYERS.index(target) < LAYERS.index(source):
        return f"{target}/ stands above {source}/"
    return None


def includes_of(path, source):
    """The `#include "..."` lines of a file: (line number, name as written,
    name relative to src/, its folder)."""
    found = []
    text = path.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), start=1):
        match = INCLUDE.match(line)
        if not match:
            continue
        name = pathlib.PurePosixPath(match.group(1))
        # A name without a folder is the including file's neighbour.
        relative = name if len(name.parts) > 1 else pathlib.PurePosixPath(source) / name
        found.append((number, name, relative, relative.parts[0]))
    return found


def reach_of_testing(includes):
    """For each file of testing/ (by its name relative to src/), the layer
    folders it includes, directly or through other files of testing/."""
    direct = {name: [(relative, target) for _, _, relative, target in found]
              for name, found in includes.items() if name.parts[0] == TESTING}
    reach = {}

    def walk(name, seen):
        if name in reach:
            return reach[name]
        folders = set()
        for relative, target in direct.get(name, []):
            if target != TESTING:
                folders.add(target)
            elif relative not in seen:
                folders |= walk(relative, seen | {relative})
        reach[name] = folders
        return folders

    for name in direct:
        walk(name, {name})
    return reach


def check(src):
    """The violations under `src`, each a line of text."""
    known = set(LAYERS) | {TESTING}
    problems = []
    files = {}
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        relative = path.relative_to(src)
        source = folder_of(relative)
        if source not in known:
            problems.append(f"{path.as_posix()}: folder {source}/ has no place in the layer order")
            continue
        files[pathlib.PurePosixPath(relative.as_posix())] = (path, source)
    includes = {name: includes_of(path, source) for name, (path, source) in files.items()}
    reach = reach_of_testing(includes)
    for name, (path, source) in files.items():
        shown = path.as_posix()
        is_test = path.name.endswith("_test.cc")
        for number, written, relative, target in includes[name]:
            if target not in known:
                problems.append(
                    f'{shown}:{number}: #include "{written}": no folder {target}/ in src/')
                continue
            reason = allowed(source, target, is_test)
            if reason is None and target == TESTING and source != TESTING:
                above = sorted(f for f in reach.get(relative, set())
                               if f not in (source, TESTING) and allowed(source, f, is_test))
                if above:
                    reached = ", ".join(f + "/" for f in above)
                    reason = f"{relative} reaches {reached} above {source}/"
            if reason:
                problems.append(f'{shown}:{number}: #include "{written}": {reason}')
    return problems


def main(argv):
    if len(argv) > 2:
        print("usage: check_layers.py [SRC_DIR]", file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1]) if len(argv) == 2 else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check_layers.py: no folder {src}", file=sys.stderr)
        return 2
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order "
              f"({' > '.join(LAYERS)})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
