#!/usr/bin/env python3
"""Fault tests for the orvelle command-line tool: real faults, injected for real.

Each case runs the built binary in a fresh temporary directory (its current
directory) with one fault in place and then compares, byte for byte: standard
output, standard error, the exit code, and every entry of the directory. The
JavaScript file must be exactly its earlier bytes (or exactly the completed
rewrite when the fault comes after its save), the map file absent or exactly
the earlier one, and no temporary file may be left behind.

Faults injected:
  * a full disk while saving the JavaScript file and while saving the map
    (RLIMIT_FSIZE through `ulimit -f` in a child shell, sized to fail in the
    middle of the write), with SIGXFSZ ignored by the parent and with its
    default action (the tool must ignore it itself); and a disk that is
    really full (a small tmpfs, when root may mount one);
  * a directory where the map belongs, missing directories, names that fill
    the file system's limit on name length, a read-only file and a read-only
    directory (run as nobody through setpriv when root);
  * standard output closed, on /dev/full, a pipe whose reader has gone, and
    a pipe whose reader exits while the log is still coming (`| head -c 10`);
  * SIGKILL at random moments while a large file is being saved (at least
    100 tries); SIGTERM and SIGINT likewise, which must leave no temporary
    file behind; SIGINT, SIGTERM and SIGHUP at any moment of a run, after
    which a new JavaScript file has its new map;
  * a sparse file of 2 GiB and more (refused without being read; the peak
    resident memory of the run stays below 100 MB);
  * a run stopped (SIGSTOP) while its temporary file exists, then: every
    signal whose default action ends the process, another program changing
    or replacing the file, its directory renamed;
  * directories where no temporary file can be made or removed again
    (read-only, `chattr +i`, `chattr +a`), with a size limit, a full disk
    and SIGTERM during the rewrite in place;
  * an access control list and an extended attribute on the file, paths
    of up to 4,095 bytes, a sticky directory that refuses the rename.

Run from the repository root:

    python3 tests/faults/faults_test.py --orvelle build/orvelle
    python3 tests/faults/faults_test.py --orvelle build/orvelle -v -k Kill

Options:
    --orvelle PATH   the binary under test (default: build/orvelle of the repo)
    --runner CMD     command prefix put before the binary (default for a .wasm:
                     node npm/orvelle/lib/wasi.js)
    --platform NAME  posix or wasi; by default wasi for a binary whose name
                     ends in .wasm, posix otherwise
    --kill-tries N   SIGKILL tries (default 100; SIGTERM and SIGINT get a quarter)
    everything else is handed to unittest.

The WebAssembly build runs under Node's WASI through the npm package's runner:

    python3 tests/faults/faults_test.py --orvelle build-wasm/orvelle.wasm

Its expectations are those of POSIX but where WASI decides (no rewrite in
place: a file that would be rewritten in place is refused untouched; a closed
standard output is the null device); cases that need what WASI, Node or the
runner keeps from the module are skipped there, each with its reason.

Only the standard library is used. The exit code is 0 when every test passed.
"""

import argparse
import errno
import hashlib
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import orvelle_test_support as support  # noqa: E402
from orvelle_test_support import (Dir, File, Link, ansi, crlf, file_digest,  # noqa: E402
                                  os_text)

ORVELLE = None
KILL_TRIES = 100
RUNNER = []         # command prefix, e.g. ["node", ".../wasi.js"]
WASI = False        # the WebAssembly build under Node's WASI
# The runner of the WebAssembly build: Node's WASI, as the npm package runs it.
WASI_RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "npm", "orvelle", "lib", "wasi.js")


def tool():
    """The command that runs the tool under test, before its arguments."""
    return RUNNER + [ORVELLE]


def skip_under_wasi(case, reason, when=True):
    """Skips `case` under WASI (`when` it applies) for `reason`, one of the
    WASI_* texts below."""
    if WASI and when:
        case.skipTest(reason)


# What WASI, Node or the runner keeps from the module, for the cases that
# need it.
WASI_NO_IN_PLACE = "WASI has no rewrite in place: such a file is refused untouched"
WASI_DIRECTORY_FLAGS = ("WASI cannot read a directory's flags (chattr +a): the temporary file is"
                        " made, and neither the rename nor its removal is allowed there")
WASI_CRASH_SIGNAL = ("the runner leaves SIGSEGV to Node, whose WebAssembly engine takes it for"
                     " the module's memory faults: it ends the run at once, as SIGKILL does")
WASI_REALTIME_SIGNAL = ("Node lets no program listen to the real-time signals: they end the run"
                        " at once, as SIGKILL does")
WASI_DIRECTORY_BY_PATH = ("Node's WASI holds an open directory by its path: renamed, it is no"
                          " longer reached through it")
WASI_PATH_FROM_ROOT = ("Node's WASI hands the system every path whole from /, and these are"
                       " longer than 4,095 bytes from there")
WASI_ADDRESS_SPACE = ("ulimit -v bounds Node's address space, not the module's memory: V8"
                      " reserves gigabytes for a WebAssembly memory and for its own code, so"
                      " Node does not start under the limits that would tell")

# The refusal of a file that only a rewrite in place could save: WASI cannot
# tell that a file system keeps the room it reserves.
IN_PLACE_REFUSAL = ("No temporary file can be made beside it, and its file system does not keep"
                    " the room reserved for a rewrite in place")


# ---------------------------------------------------------------------------
# What a run writes: console lines, the rewritten JavaScript file and the map,
# computed from the input lines by an independent model of the tool. The
# model covers the inputs these tests generate: Windows-1252 text, markers
# that are either readable with small line numbers or carry the number 0.
# ---------------------------------------------------------------------------

_B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def read_marker(line):
    """(source name, decimal number) of the line's first marker, or None.
    Enough for the generated inputs: their numbers are plain decimals."""
    start = line.find('mappit_1("')
    if start < 0:
        return None
    start += len('mappit_1("')
    close = line.find('")', start)
    name, colon, number = line[start:close].partition(":")
    if close < 0 or not colon or not number.isdigit():
        raise ValueError("not a generated line: %r" % line)
    return name, int(number)


def vlq(value):
    v = (-value << 1) | 1 if value < 0 else value << 1
    out = ""
    while True:
        digit = v & 31
        v >>= 5
        out += _B64[digit | (32 if v else 0)]
        if not v:
            return out


def json_escape(text):
    named = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
             "\r": "\\r", "\t": "\\t"}
    return "".join(named.get(c, "\\u%04x" % ord(c) if ord(c) < 0x20 else c) for c in text)


def cp1252(text):
    # Only ASCII (control characters included) is generated here.
    return ansi(text)


head = support.head_lines
HEAD_ADDED = head()
HEAD_KEPT = head(added=False)


class Model:
    """The console log, the rewritten file and the map of one clean run;
    `exact` for a run with options, whose sources differ when their names'
    bytes do (on POSIX, where these tests run)."""

    def __init__(self, lines, mapname="app.map", exact=False):
        added = not any("sourceMappingURL" in line for line in lines)
        self.js_lines = ([support.reference_line(mapname)] if added else []) + lines
        log = head(mapname, added)
        sources, by_key, last_offset = [], {}, []
        last_line = last_file = 0
        groups = []
        for jsnum, line in enumerate(self.js_lines):
            marker = read_marker(line)
            if marker is None:
                groups.append("A;")
                continue
            name, num = marker
            log.append("")
            if num < 1:
                groups.append("A;")
                continue
            log.append("REFERENCE: %s : %d : @0 : %s" % (name, num, line[:10]))
            key = name if exact else name.lower()
            if key not in by_key:
                log.append("adding source file: " + name)
                by_key[key] = len(sources)
                sources.append(name)
                last_offset.append(0)
            index = by_key[key]
            offset = num - last_line - 1
            groups.append("A," + vlq(0) + vlq(index - last_file) + vlq(offset) + vlq(0) + ";")
            log.append("%d file last offset %d = %d" % (index, last_line, last_offset[index]))
            log.append("Encode 1 %d jsposn 0 file index %d offset %d column 0" % (jsnum, index, offset))
            last_offset[index] = last_line = num - 1
            last_file = index
        self.log_lines = log
        map_lines = support.map_lines([json_escape(name) for name in sources], "".join(groups),
                                      json_escape(mapname))
        self.stdout = cp1252(crlf(log))
        self.js = cp1252(crlf(self.js_lines))
        self.map = cp1252(crlf(map_lines))


def report(kind, message):
    """The failure report on standard error."""
    # A module has no executable path to take its name from: its report names
    # the tool itself.
    module = "orvelle" if WASI else os.path.basename(ORVELLE)
    return cp1252(support.report_text(kind, message, module))


def create_error(full, code):
    return report("EFCreateError", support.create_error_message(full, os_text(code)))


def in_place_refusal(full):
    """The report of a file refused where WASI would have to rewrite it in
    place."""
    return report("EFCreateError", support.create_error_message(full, IN_PLACE_REFUSAL))


def open_error(full, code):
    return report("EFOpenError", support.open_error_message(full, os_text(code)))


def write_error():
    return report("EWriteError", "Stream write error")


def io_error(message):
    return report("EInOutError", message)


# ---------------------------------------------------------------------------
# Generated inputs.
# ---------------------------------------------------------------------------

def filler_lines(count):
    """Plain lines without markers."""
    return ["var v%d = %d; // some generated code to make the file large" % (i, i)
            for i in range(count)]


def write_filler(path, count, reference=False):
    """Writes filler_lines(count) with CR LF (after the reference line when
    `reference`) to `path`, or only digests them when `path` is None; returns
    the SHA-256 of the bytes. Large files are made and compared this way so
    that this process never holds them: a child's peak memory reading starts
    from this process's size."""
    digest = hashlib.sha256()
    out = open(path, "wb") if path else None
    chunk = [REFERENCE] if reference else []
    for i in range(count):
        chunk.append(b"var v%d = %d; // some generated code to make the file large\r\n" % (i, i))
        if len(chunk) >= 4096 or i == count - 1:
            block = b"".join(chunk)
            digest.update(block)
            if out:
                out.write(block)
            chunk = []
    if out:
        out.close()
    return digest.hexdigest()


# The line put in front of a file without markers or reference.
REFERENCE = b"//# sourceMappingURL=app.map\r\n"


def marked_lines(count, sources=7):
    """Lines with readable markers over a few sources, case variants included."""
    lines = []
    for i in range(count):
        name = "src%d.ts" % (i % sources)
        if i % 3 == 0:
            name = name.upper()
        lines.append('mappit_1("%s:%d"); var v%d = %d;' % (name, i // 2 + 1, i, i))
    return lines


def control_name_lines(count, width):
    """Marked lines whose source names are runs of U+0001: every name byte
    becomes six bytes in the map (\\u0001), so the map outgrows the file."""
    return ['mappit_1("%s%d:1");' % ("\x01" * width, i) for i in range(count)]


def unreadable_marker_lines(count):
    """Markers whose number is 0: each logs one empty line and maps nothing."""
    return ['mappit_1("a.ts:0");'] * count


# ---------------------------------------------------------------------------
# Directories, snapshots, runs.
# ---------------------------------------------------------------------------

TEMP_NAME = re.compile(r"^\.app\.(js|map)\.[A-Za-z0-9]{6}$")


def snapshot(root, digests=False):
    """Every entry below root with its permission bits: kind and content (or
    size and mtime for files too large to hold twice; the SHA-256 of every
    file with `digests`), keyed by relative path."""
    return support.snapshot(root, modes=True, digests=digests, big=64 << 20)


def changed_files(before, changed):
    """The tree expected after a run: the snapshot `before` with the files of
    `changed` (None: removed) holding their new bytes, each keeping its mode
    (644 for a new one)."""
    return support.changed_tree(before, changed, lambda rel, value: (
        "file", before[rel][1] if rel in before else 0o644, value))


def describe_difference(actual, expected, where=""):
    """Readable lines naming where two outcomes differ: the first differing
    line of each text, and files added, missing or changed."""
    if actual == expected:
        return []
    if isinstance(actual, dict) and isinstance(expected, dict):
        out = []
        for key in sorted(set(actual) | set(expected), key=str):
            name = "%s/%s" % (where, key) if where else str(key)
            if key not in actual:
                out.append("%s: missing" % name)
            elif key not in expected:
                out.append("%s: unexpected (%s)" % (name, str(actual[key])[:200]))
            else:
                out += describe_difference(actual[key], expected[key], name)
        return out
    if isinstance(actual, tuple) and isinstance(expected, tuple):
        actual = b"".join(x if isinstance(x, bytes) else repr(x).encode() for x in actual)
        expected = b"".join(x if isinstance(x, bytes) else repr(x).encode() for x in expected)
    if isinstance(actual, bytes) and isinstance(expected, bytes):
        a, e = actual.splitlines(True), expected.splitlines(True)
        for i, (x, y) in enumerate(zip(a, e)):
            if x != y:
                return ["%s: line %d is %r, expected %r" % (where, i + 1, x[:300], y[:300])]
        return ["%s: %d lines (%d bytes), expected %d lines (%d bytes); first extra line %r"
                % (where, len(a), len(actual), len(e), len(expected),
                   (a[len(e)] if len(a) > len(e) else e[len(a)])[:300])]
    return ["%s: %r, expected %r" % (where, actual, expected)]


class FaultTest(support.TempTreeCase):
    temp_prefix = "orvelle-faults-"

    def assertOutcome(self, actual, expected):
        if actual != expected:
            self.fail("\n" + "\n".join(describe_difference(actual, expected)))

    def new_dir(self, files, owner=None, dir_mode=0o755, parent=None):
        d = tempfile.mkdtemp(dir=parent or self.base)
        support.write_tree(d, files, owner)
        os.chmod(d, dir_mode)
        return d

    def small_disk(self, kib):
        """A directory on a file system of `kib` KiB of its own (a tmpfs);
        skips where none can be mounted."""
        return support.mount_dir(self, self.base, "-t", "tmpfs", "-o", "size=%dk,mode=755" % kib,
                                 "tmpfs")

    def tool_command(self):
        return tool()

    def run_tool(self, cwd, args, stdout="pipe", fsize_kib=None, xfsz="ignored", prefix=()):
        """Runs the tool; returns (exit code, stdout bytes, stderr bytes).
        `stdout`: "pipe", "closed" (>&-), "full" (/dev/full), "gone" (a pipe
        whose reader closed before the start) or "head" (`| head -c 10`)."""
        cmd = list(prefix) + self.tool_command() + list(args)
        shell = ""
        if fsize_kib is not None:
            shell += ('trap "" XFSZ; ' if xfsz == "ignored" else "trap - XFSZ; ")
            shell += "ulimit -f %d; " % fsize_kib
        if stdout == "closed":
            shell += 'exec "$@" >&-'
        elif shell:
            shell += 'exec "$@"'
        if shell:
            cmd = ["bash", "-c", shell, "bash"] + cmd
        kwargs = dict(cwd=cwd, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        if stdout in ("pipe", "closed"):
            p = subprocess.run(cmd, stdout=subprocess.PIPE, **kwargs)
            return p.returncode, p.stdout, p.stderr
        if stdout == "full":
            with open("/dev/full", "wb") as full:
                p = subprocess.run(cmd, stdout=full, **kwargs)
            return p.returncode, b"", p.stderr
        if stdout == "gone":
            r, w = os.pipe()
            os.close(r)
            try:
                p = subprocess.run(cmd, stdout=w, **kwargs)
            finally:
                os.close(w)
            return p.returncode, b"", p.stderr
        if stdout == "head":
            head = subprocess.Popen(["head", "-c", "10"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE)
            try:
                p = subprocess.run(cmd, stdout=head.stdin, **kwargs)
            finally:
                head.stdin.close()
            shown = head.stdout.read()
            head.stdout.close()
            head.wait()
            return p.returncode, shown, p.stderr
        raise ValueError(stdout)


# ---------------------------------------------------------------------------
# The table of faults. Each row: a name, the directory (relative path ->
# bytes, File, Dir or Link; "." gives the mode of the case directory), the
# arguments, how the tool runs, and what must hold afterwards: stdout, exit
# code, stderr (a function of the case directory's real path) and the entries
# that changed (None: must be absent; every other entry stays as it was).
# ---------------------------------------------------------------------------

BIG_JS = filler_lines(6000)            # about 390 KB
HUGE_JS = filler_lines(50000)          # about 3.3 MB: several save chunks
CONTROL_JS = control_name_lines(4000, 200)   # about 0.9 MB, its map about 4.8 MB
PIPE_JS = unreadable_marker_lines(200000)    # 400 KB of log, all from the scan
SMALL_JS = marked_lines(40)

M_CONTROL = Model(CONTROL_JS)
M_PIPE = Model(PIPE_JS)
M_SMALL = Model(SMALL_JS)

OLD_MAP = b'{"old": "map"}\r\n'

# 253,000 bytes of LF lines (62 pages of 4 KiB), rewritten as 264,530 bytes of
# CR LF lines: it fits on a disk of 256 KiB, its rewrite does not.
LF_FILL = "".join("var v%06d = %06d;\n" % (i, i) for i in range(11500)).encode("ascii")

LONG_JS, LONG_MAP = "n" * 251 + ".js", "n" * 251 + ".map"
LONGEST_JS = "m" * 252 + ".js"
M_LONG = Model(SMALL_JS, LONG_MAP)
M_LONGEST = Model(SMALL_JS, "m" * 252 + ".map")


def row(name, files, expect_out, rc, err, changed, args=("app.js",), disk_kib=None,
        under_wasi=None, **how):
    """`under_wasi`: what differs under WASI (out, rc, err, changed)."""
    return dict(name=name, files=files, args=list(args), how=how, out=expect_out, rc=rc,
                err=err, changed=changed, disk_kib=disk_kib, under_wasi=under_wasi or {})


# A row whose file is rewritten in place natively: under WASI the file is
# refused untouched, and no map is written.
REFUSED_UNDER_WASI = dict(out=cp1252(crlf(HEAD_ADDED)), rc=1,
                          err=lambda d: in_place_refusal(full(d, "app.js")), changed={})


def full(d, rel):
    return os.path.normpath(os.path.join(d, rel))


DISK_FULL_ROWS = [
    # The JavaScript file does not fit: it stays as it was, nothing else is
    # written. The limits lie below the file's size, so the save fails in the
    # middle: inside its first write, or after whole chunks were written.
    row("js: first write cut short", {"app.js": cp1252(crlf(BIG_JS))},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, fsize_kib=100),
    row("js: after whole chunks", {"app.js": cp1252(crlf(HUGE_JS))},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, fsize_kib=2048),
    row("js: SIGXFSZ left at its default", {"app.js": cp1252(crlf(BIG_JS))},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, fsize_kib=100, xfsz="default"),
    row("js: earlier map kept", {"app.js": cp1252(crlf(HUGE_JS)), "app.map": OLD_MAP},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, fsize_kib=2048),
    # The file fits, the map does not: the file is the completed rewrite, the
    # map absent or the earlier one.
    row("map: new map", {"app.js": cp1252(crlf(CONTROL_JS))},
        M_CONTROL.stdout, 1, lambda d: write_error(), {"app.js": M_CONTROL.js}, fsize_kib=2048),
    row("map: earlier map kept", {"app.js": cp1252(crlf(CONTROL_JS)), "app.map": OLD_MAP},
        M_CONTROL.stdout, 1, lambda d: write_error(), {"app.js": M_CONTROL.js}, fsize_kib=2048),
    row("map: SIGXFSZ left at its default", {"app.js": cp1252(crlf(CONTROL_JS))},
        M_CONTROL.stdout, 1, lambda d: write_error(), {"app.js": M_CONTROL.js}, fsize_kib=2048,
        xfsz="default"),
    # Control: the same file with room enough completes.
    row("map: room enough", {"app.js": cp1252(crlf(CONTROL_JS))},
        M_CONTROL.stdout, 0, lambda d: b"", {"app.js": M_CONTROL.js, "app.map": M_CONTROL.map},
        fsize_kib=8192),
]

# A file system that is really full (ENOSPC instead of the size limit).
NO_SPACE_ROWS = [
    row("no space for the new file", {"app.js": cp1252(crlf(BIG_JS))},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, disk_kib=600),
    row("no space for the new file, earlier map kept",
        {"app.js": cp1252(crlf(BIG_JS)), "app.map": OLD_MAP},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: write_error(), {}, disk_kib=600),
    row("no space for the map", {"app.js": cp1252(crlf(CONTROL_JS))},
        M_CONTROL.stdout, 1, lambda d: write_error(), {"app.js": M_CONTROL.js}, disk_kib=3072),
]

PATH_ROWS = [
    row("directory in place of the map", {"app.js": cp1252(crlf(SMALL_JS)), "app.map/keep": b"k"},
        M_SMALL.stdout, 1, lambda d: create_error(full(d, "app.map"), errno.EISDIR),
        {"app.js": M_SMALL.js}),
    row("directory in place of the map, reached through ..",
        {"app.js": cp1252(crlf(SMALL_JS)), "app.map/keep": b"k", "sub/": Dir()},
        M_SMALL.stdout, 1, lambda d: create_error(full(d, "app.map"), errno.EISDIR),
        {"app.js": M_SMALL.js}, args=["sub/../app.js"]),
    row("missing directory before the file", {"app.js": b"x;"},
        cp1252("Could not find nosuch/app.js\r\n"), 2, lambda d: b"", {},
        args=["nosuch/app.js"]),
    row("file in place of a directory", {"app.js": b"x;", "plain": b""},
        cp1252("Could not find plain/app.js\r\n"), 2, lambda d: b"", {}, args=["plain/app.js"]),
    # Names that nearly fill the file system's name limit (255 bytes): the
    # file is still replaced safely; a map name beyond the limit cannot be
    # created, after the file was rewritten.
    row("name of 254 bytes", {LONG_JS: cp1252(crlf(SMALL_JS))},
        M_LONG.stdout, 0, lambda d: b"", {LONG_JS: M_LONG.js, LONG_MAP: M_LONG.map},
        args=[LONG_JS]),
    row("name of 255 bytes, map name too long", {LONGEST_JS: cp1252(crlf(SMALL_JS))},
        M_LONGEST.stdout, 1,
        lambda d: create_error(full(d, LONGEST_JS[:-3] + ".map"), errno.ENAMETOOLONG),
        {LONGEST_JS: M_LONGEST.js}, args=[LONGEST_JS]),
    row("map is a link into a missing directory",
        {"app.js": cp1252(crlf(SMALL_JS)), "app.map": Link("gone/app.map")},
        M_SMALL.stdout, 1, lambda d: create_error(full(d, "app.map"), errno.ENOENT),
        {"app.js": M_SMALL.js}),
]

# Rows run as nobody: the case directory and its files belong to nobody.
PERMISSION_ROWS = [
    row("read-only file", {"app.js": File(cp1252(crlf(SMALL_JS)), 0o444)},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.EACCES), {}),
    row("read-only file, earlier map kept",
        {"app.js": File(cp1252(crlf(SMALL_JS)), 0o444), "app.map": OLD_MAP},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.EACCES), {}),
    # No temporary file can be made: the writable file is written in place,
    # the map cannot be created.
    row("read-only directory", {"app.js": cp1252(crlf(SMALL_JS)), ".": Dir(0o555)},
        M_SMALL.stdout, 1, lambda d: create_error(full(d, "app.map"), errno.EACCES),
        {"app.js": M_SMALL.js}, under_wasi=REFUSED_UNDER_WASI),
    row("read-only directory and file",
        {"app.js": File(cp1252(crlf(SMALL_JS)), 0o444), ".": Dir(0o555)},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.EACCES), {}),
    row("read-only directory, writable earlier map",
        {"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP * 500, ".": Dir(0o555)},
        M_SMALL.stdout, 0, lambda d: b"", {"app.js": M_SMALL.js, "app.map": M_SMALL.map},
        under_wasi=REFUSED_UNDER_WASI),
    row("read-only map", {"app.js": cp1252(crlf(SMALL_JS)), "app.map": File(OLD_MAP, 0o444)},
        M_SMALL.stdout, 1, lambda d: create_error(full(d, "app.map"), errno.EACCES),
        {"app.js": M_SMALL.js}),
    # In place only where that cannot lose the file: a file beyond the size
    # limit, or one that finds no room on the disk, is refused untouched.
    row("read-only directory, file beyond the size limit",
        {"app.js": cp1252(crlf(BIG_JS)), ".": Dir(0o555)},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.EFBIG), {},
        fsize_kib=100, under_wasi=REFUSED_UNDER_WASI),
    row("read-only directory, no room for the longer file",
        {"app.js": LF_FILL, ".": Dir(0o555)},
        cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.ENOSPC), {},
        disk_kib=256, under_wasi=REFUSED_UNDER_WASI),
]

CONSOLE_ROWS = [
    # The first console line fails: nothing is read or written. Under WASI,
    # Node opens /dev/null in place of a closed standard output before the
    # module starts: the run goes on as on the null device.
    row("stdout closed", {"app.js": cp1252(crlf(SMALL_JS))},
        b"", 1, lambda d: io_error("I/O error 105"), {}, stdout="closed",
        under_wasi=dict(rc=0, err=lambda d: b"",
                        changed={"app.js": M_SMALL.js, "app.map": M_SMALL.map})),
    row("stdout closed, usage line", {}, b"", 1, lambda d: io_error("I/O error 105"), {},
        args=[], stdout="closed", under_wasi=dict(rc=2, err=lambda d: b"")),
    # The buffered log fits; its final write fails after both files are done.
    row("stdout on /dev/full", {"app.js": cp1252(crlf(SMALL_JS))},
        b"", 1, lambda d: io_error("Disk full"), {"app.js": M_SMALL.js, "app.map": M_SMALL.map},
        stdout="full"),
    row("stdout a pipe without reader", {"app.js": cp1252(crlf(SMALL_JS))},
        b"", 1, lambda d: io_error("I/O error 32"), {"app.js": M_SMALL.js, "app.map": M_SMALL.map},
        stdout="gone"),
    # The reader takes 10 bytes and exits while the log (several buffers,
    # written during the scan) is still coming: the scan fails after the
    # JavaScript file was saved, so no map is written.
    row("stdout | head -c 10", {"app.js": cp1252(crlf(PIPE_JS))},
        M_PIPE.stdout[:10], 1, lambda d: io_error("I/O error 32"), {"app.js": M_PIPE.js},
        stdout="head"),
    row("stdout | head -c 10, earlier map kept",
        {"app.js": cp1252(crlf(PIPE_JS)), "app.map": OLD_MAP},
        M_PIPE.stdout[:10], 1, lambda d: io_error("I/O error 32"), {"app.js": M_PIPE.js},
        stdout="head"),
]

# A quiet run scans a file of 1 MiB or more while it saves it: a save that
# fails leaves nothing of the scan (no warning, no map) and the file as it
# was, as when the scan follows the save; with room enough the warnings come.
def one_line(kind, message):
    """The one-line report of a failing app.js in a run with options."""
    return ("orvelle: app.js: %s: %s\n" % (kind, message)).encode()


def quiet_rows():
    """The rows of a quiet run on a file of 1.4 MB. Made when their test
    runs: held from the start, the file and its model would count in the
    peak memory of every run that the memory tests measure, which includes
    this process's size when it starts them."""
    lines = filler_lines(20000) + ['mappit_1("a.src:0");'] * 2 + marked_lines(10)
    model = Model(lines, exact=True)
    args = ["-q", "-W", "app.js"]
    js = cp1252(crlf(lines))
    warnings = b"".join(b"app.js:%d: warning: marker line number is below 1\n" % n
                        for n in (20002, 20003))
    too_large = one_line("EWriteError", "Stream write error: " + os_text(errno.EFBIG))
    no_space = one_line("EWriteError", "Stream write error: " + os_text(errno.ENOSPC))
    return [
        row("js after whole chunks", {"app.js": js}, b"", 1, lambda d: too_large, {},
            args=args, fsize_kib=512),
        row("js after whole chunks, earlier map kept", {"app.js": js, "app.map": OLD_MAP}, b"",
            1, lambda d: too_large, {}, args=args, fsize_kib=512),
        row("no space for the new file", {"app.js": js}, b"", 1, lambda d: no_space, {},
            args=args, disk_kib=2048),
        row("room enough", {"app.js": js}, b"", 0, lambda d: warnings,
            {"app.js": model.js, "app.map": model.map}, args=args, fsize_kib=16384),
    ]


class TableTests(FaultTest):

    def check_rows(self, rows, as_nobody=False):
        prefix, owner = self.nobody_prefix() if as_nobody else ([], None)
        for r in rows:
            if WASI:
                r = dict(r, **r["under_wasi"])
            with self.subTest(r["name"]):
                files = dict(r["files"])
                dir_mode = files.pop(".").mode if "." in files else 0o755
                parent = self.small_disk(r["disk_kib"]) if r["disk_kib"] else None
                d = self.new_dir(files, owner=owner, dir_mode=dir_mode, parent=parent)
                before = snapshot(d)
                rc, out, err = self.run_tool(d, r["args"], prefix=prefix, **r["how"])
                expected = changed_files(before, r["changed"])
                os.chmod(d, 0o755)   # let the snapshot read a locked directory
                self.assertOutcome(
                    {"exit code": rc, "stderr": err, "stdout": out, "files": snapshot(d)},
                    {"exit code": r["rc"], "stderr": r["err"](d), "stdout": r["out"],
                     "files": expected})

    def test_disk_full(self):
        self.check_rows(DISK_FULL_ROWS)

    def test_no_space_left(self):
        self.check_rows(NO_SPACE_ROWS)

    def test_paths(self):
        self.check_rows(PATH_ROWS)

    def test_permissions(self):
        self.check_rows(PERMISSION_ROWS, as_nobody=True)

    def test_console(self):
        self.check_rows(CONSOLE_ROWS)

    def test_quiet_run_scanning_while_saving(self):
        self.check_rows(quiet_rows())

    def test_model_matches_a_clean_run(self):
        # The model behind the rows above agrees with the tool on a clean run.
        for name, lines in [("marked", SMALL_JS), ("control names", control_name_lines(20, 3)),
                            ("unreadable", unreadable_marker_lines(5)),
                            ("reference kept", ["//# sourceMappingURL=x.map"] + SMALL_JS[:4])]:
            with self.subTest(name):
                m = Model(lines)
                d = self.new_dir({"app.js": cp1252(crlf(lines))})
                rc, out, err = self.run_tool(d, ["app.js"])
                self.assertOutcome(
                    {"exit code": rc, "stderr": err, "stdout": out, "files": snapshot(d)},
                    {"exit code": 0, "stderr": b"", "stdout": m.stdout,
                     "files": {"app.js": ("file", 0o644, m.js), "app.map": ("file", 0o644, m.map)}})


# ---------------------------------------------------------------------------
# SIGKILL while saving a large file.
# ---------------------------------------------------------------------------

class KillTests(FaultTest):
    """A signal at a random moment of a run on a large file. The file must be
    exactly the old or exactly the new bytes afterwards, and the map absent
    or complete. SIGKILL cannot be handled, so its temporary files may stay
    behind (they are counted and removed); SIGTERM and SIGINT end the run
    through the tool's handler, which removes them."""

    @classmethod
    def setUpClass(cls):
        cls.old = cp1252(crlf(marked_lines(420000)))   # about 23 MB

    def clean_run(self, d, args=("app.js",)):
        """Runs once without a signal: the new bytes of app.js and app.map, and
        the moments at which the temporary file appears and app.js is
        replaced (None when the polling missed them)."""
        path = os.path.join(d, "app.js")
        ino = os.stat(path).st_ino
        start = time.monotonic()
        proc = subprocess.Popen(tool() + list(args), cwd=d, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        t_temp = t_rename = None
        while proc.poll() is None:
            now = time.monotonic() - start
            if t_temp is None and any(TEMP_NAME.match(n) for n in os.listdir(d)):
                t_temp = now
            if t_rename is None and os.stat(path).st_ino != ino:
                t_rename = now
            time.sleep(0.0005)
        total = time.monotonic() - start
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual((proc.wait(), err), (0, b""))
        with open(path, "rb") as f:
            new = f.read()
        with open(os.path.join(d, "app.map"), "rb") as f:
            new_map = f.read()
        self.assertNotEqual(new, self.old)
        return new, new_map, total, t_temp or 0.0, t_rename or total

    def kill_at_random(self, sig, tries, seed, args=("app.js",), together=False):
        """Signals `tries` runs of `args` at random moments. With `together`
        the moments span the whole run, and a new app.js must have its new
        map beside it."""
        d = self.new_dir({"app.js": self.old})
        path = os.path.join(d, "app.js")
        new, new_map, total, t_temp, t_rename = self.clean_run(d, args)
        # Kill moments: half inside the save of app.js, half anywhere from
        # the start to a little after its replacement (with `together`, to a
        # little after the end of the clean run).
        end = 1.05 * total if together else 1.2 * t_rename
        rng = random.Random(seed)
        counts = {"old": 0, "new": 0, "stray temporary files": 0}
        budget = time.monotonic() + 90
        done = 0
        while done < tries and time.monotonic() < budget:
            done += 1
            with open(path, "wb") as f:
                f.write(self.old)
            for name in os.listdir(d):
                if name != "app.js":
                    os.unlink(os.path.join(d, name))
            if rng.random() < 0.5:
                delay = rng.uniform(0.9 * t_temp, 1.1 * t_rename)
            else:
                delay = rng.uniform(0, end)
            proc = subprocess.Popen(tool() + list(args), cwd=d, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(delay)
            proc.send_signal(sig)
            rc = proc.wait()
            self.assertIn(rc, (0, -sig), "try %d: exit status" % done)
            with open(path, "rb") as f:
                now = f.read()
            if now == self.old:
                counts["old"] += 1
            elif now == new:
                counts["new"] += 1
            else:
                self.fail("try %d (signal after %.3f s): app.js is neither the old nor the new "
                          "file (%d bytes)" % (done, delay, len(now)))
            if together and now == new:
                self.assertIn("app.map", os.listdir(d),
                              "try %d (signal after %.3f s): the new app.js has no map" % (
                                  done, delay))
            for name in os.listdir(d):
                if name == "app.map":
                    with open(os.path.join(d, name), "rb") as f:
                        self.assertTrue(f.read() == new_map, "try %d: app.map is partial" % done)
                elif TEMP_NAME.match(name):
                    counts["stray temporary files"] += 1
                elif name != "app.js":
                    self.fail("try %d: unexpected entry %r" % (done, name))
        self.assertGreaterEqual(done, min(tries, 20), "too few tries in the time budget")
        sys.stderr.write(
            "\n%s: %d tries, %s; clean run %.3f s, temporary file at %.3f s, replaced at %.3f s\n"
            % (signal.Signals(sig).name, done, ", ".join("%d %s" % (v, k) for k, v in counts.items()),
               total, t_temp, t_rename))
        return counts

    def test_end_request_with_files_side_by_side(self):
        # -j: the files are saved by several threads in turn; SIGTERM or
        # SIGINT at any moment lets the saves in flight finish and ends the
        # run: every file old or new, a new one with its whole map beside
        # it, no temporary file left.
        old = cp1252(crlf(marked_lines(40000)))
        names = ["f%d.js" % i for i in range(8)]
        args = tool() + ["-q", "-j4"] + names
        d = self.new_dir({name: old for name in names})
        start = time.monotonic()
        self.assertEqual(subprocess.run(args, cwd=d).returncode, 0)
        total = time.monotonic() - start
        new = {}
        for name in os.listdir(d):
            with open(os.path.join(d, name), "rb") as f:
                new[name] = f.read()
        rng = random.Random(28)
        for attempt in range(16):
            sig = (signal.SIGTERM, signal.SIGINT)[attempt % 2]
            for name in os.listdir(d):
                os.unlink(os.path.join(d, name))
            for name in names:
                with open(os.path.join(d, name), "wb") as f:
                    f.write(old)
            proc = subprocess.Popen(args, cwd=d, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, 1.05 * total))
            proc.send_signal(sig)
            self.assertIn(proc.wait(), (0, -sig), "try %d: exit status" % attempt)
            entries = sorted(os.listdir(d))
            self.assertTrue(set(entries) <= set(new), "try %d: %r" % (attempt, entries))
            for name in names:
                with open(os.path.join(d, name), "rb") as f:
                    now = f.read()
                mapname = name[:-3] + ".map"
                if now == new[name]:
                    self.assertIn(mapname, entries, "try %d: %s has no map" % (attempt, name))
                else:
                    self.assertEqual(now, old, "try %d: %s is neither old nor new" % (attempt, name))
                if mapname in entries:
                    with open(os.path.join(d, mapname), "rb") as f:
                        self.assertEqual(f.read(), new[mapname], "try %d: partial map" % attempt)

    def test_sigkill_while_saving(self):
        self.assertGreaterEqual(len(self.old), 20 << 20)
        self.kill_at_random(signal.SIGKILL, KILL_TRIES, seed=6)

    def test_sigterm_and_sigint_leave_no_temporary_file(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(sig).name):
                counts = self.kill_at_random(sig, max(10, KILL_TRIES // 4), seed=int(sig))
                self.assertEqual(counts["stray temporary files"], 0)

    def test_a_saved_file_gets_its_map_before_the_run_ends(self):
        # SIGINT, SIGTERM and SIGHUP at any moment of a run that logs (it
        # scans after the save) and of a quiet one (it scans while saving):
        # once app.js is in place, the run writes its map before it ends.
        for args in (("app.js",), ("-q", "app.js")):
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                with self.subTest(args=args, signal=signal.Signals(sig).name):
                    counts = self.kill_at_random(sig, max(10, KILL_TRIES // 4),
                                                 seed=int(sig) + len(args), args=args,
                                                 together=True)
                    self.assertEqual(counts["stray temporary files"], 0)


# ---------------------------------------------------------------------------
# A run held still (SIGSTOP) while its temporary file exists: signals, other
# writers and a renamed directory meet the save at a known moment.
# ---------------------------------------------------------------------------

def same_size_with_mtime_put_back(path):
    st = os.stat(path)
    time.sleep(0.02)   # a later tick of the file system's clock
    with open(path, "r+b") as f:
        f.write(b"X")
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class HeldRunTests(FaultTest):
    """Each case starts the tool on a large file, stops it as soon as the
    temporary file of app.js appears (before its rename), does something,
    and lets the tool go on."""

    COUNT = 300000      # about 20 MB: a save of some milliseconds
    OLD = write_filler(None, COUNT)
    NEW = write_filler(None, COUNT, reference=True)

    def case_dir(self, rel="app.js"):
        d = self.new_dir({})
        os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
        write_filler(os.path.join(d, rel), self.COUNT)
        return d

    def held_run(self, d, args=("app.js",), js_dir=None, prefix=()):
        """Starts the tool in d and stops it while the temporary file of app.js
        exists in js_dir (default d) and app.js is not yet replaced. Returns the
        stopped process (its stdout and stderr are pipes)."""
        js_dir = js_dir or d
        path = os.path.join(js_dir, "app.js")
        for _ in range(20):
            ino = os.stat(path).st_ino
            proc = subprocess.Popen(list(prefix) + tool() + list(args), cwd=d,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=no_core_dump)
            while proc.poll() is None:
                if any(TEMP_NAME.match(n) and n.startswith(".app.js.") for n in os.listdir(js_dir)):
                    proc.send_signal(signal.SIGSTOP)
                    wait_until_stopped(proc)
                    break
            if (proc.poll() is None and os.stat(path).st_ino == ino
                    and any(n.startswith(".app.js.") for n in os.listdir(js_dir))):
                return proc
            # Too late (the file was already in place): put it back, try again.
            proc.kill()
            proc.communicate()
            for name in os.listdir(js_dir):
                if name != "app.js":
                    os.unlink(os.path.join(js_dir, name))
            write_filler(path, self.COUNT)
        self.fail("never caught the temporary file of app.js")

    def finish(self, proc):
        proc.send_signal(signal.SIGCONT)
        out, err = proc.communicate(timeout=300)
        return proc.returncode, out, err

    def test_every_ending_signal_removes_the_temporary_file(self):
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                    signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGHUP,
                    signal.SIGABRT, signal.SIGSEGV, signal.SIGRTMIN):
            with self.subTest(signal.Signals(sig).name):
                skip_under_wasi(self, WASI_CRASH_SIGNAL, sig == signal.SIGSEGV)
                skip_under_wasi(self, WASI_REALTIME_SIGNAL, sig == signal.SIGRTMIN)
                d = self.case_dir()
                proc = self.held_run(d)
                proc.send_signal(sig)
                rc, out, err = self.finish(proc)
                self.assertOutcome({"exit code": rc, "stderr": err, "files": snapshot(d, True)},
                                   {"exit code": -sig, "stderr": b"",
                                    "files": {"app.js": ("file", 0o644, self.OLD)}})

    def test_change_by_another_writer_is_kept(self):
        # Whatever another program does to app.js between the read and the
        # rename, its version stays and the run fails with a report.
        def append(path, keep):
            os.write(keep, b"appended();\r\n")

        def replace(path, keep):
            with open(path + ".new", "wb") as f:
                f.write(b"compiled();\r\n")
            os.rename(path + ".new", path)

        def truncate(path, keep):
            os.truncate(path, 100)

        def same_size(path, keep):
            time.sleep(0.02)   # a later tick of the file system's clock
            with open(path, "r+b") as f:
                f.write(b"X")

        def same_size_mtime_put_back(path, keep):
            # As `rsync -t` or `cp -p` leave it: only the change time tells.
            same_size_with_mtime_put_back(path)

        for change in (append, replace, truncate, same_size, same_size_mtime_put_back):
            with self.subTest(change.__name__):
                d = self.case_dir()
                path = os.path.join(d, "app.js")
                # Opened before the run with O_APPEND, as a compiler might.
                keep = os.open(path, os.O_WRONLY | os.O_APPEND)
                self.addCleanup(os.close, keep)
                proc = self.held_run(d)
                change(path, keep)
                theirs = {k: v for k, v in snapshot(d, True).items() if not TEMP_NAME.match(k)}
                rc, out, err = self.finish(proc)
                self.assertOutcome(
                    {"exit code": rc, "stdout": out, "stderr": err, "files": snapshot(d, True)},
                    {"exit code": 1, "stdout": cp1252(crlf(HEAD_ADDED)),
                     "stderr": report("EFCreateError", 'Cannot create file "%s". Another program '
                                      "changed the file while it was being rewritten; its "
                                      "version is kept" % path),
                     "files": theirs})

    def test_renamed_directory_still_gets_its_file(self):
        # The file is replaced in the directory under its new name; the map,
        # named through the old one, cannot be made; nothing is left behind.
        skip_under_wasi(self, WASI_DIRECTORY_BY_PATH)
        d = self.case_dir("sub/app.js")
        proc = self.held_run(d, ["sub/app.js"], js_dir=os.path.join(d, "sub"))
        os.rename(os.path.join(d, "sub"), os.path.join(d, "moved"))
        rc, out, err = self.finish(proc)
        self.assertOutcome(
            {"exit code": rc, "stdout": out, "stderr": err, "files": snapshot(d, True)},
            {"exit code": 1, "stdout": cp1252(crlf(HEAD_ADDED)),
             "stderr": create_error(full(d, "sub/app.map"), errno.ENOENT),
             "files": {"moved": ("dir", 0o755),
                       "moved/app.js": ("file", 0o644, self.NEW)}})


# ---------------------------------------------------------------------------
# Where no temporary file can be made or removed again: immutable and
# append-only directories (chattr), read-only directories with signals.
# ---------------------------------------------------------------------------

class LockedDirectoryTests(FaultTest):

    def locked_dir(self, files, flag):
        """A case directory with the attribute flag ("i" or "a") set; skips
        where the file system or the user cannot set it."""
        d = self.new_dir(files)
        support.set_attribute(self, d, flag)
        return d

    def check_locked(self, flag, files, args, out, rc, err, changed, **how):
        d = self.locked_dir(files, flag)
        before = snapshot(d)
        actual_rc, actual_out, actual_err = self.run_tool(d, args, **how)
        expected = changed_files(before, changed)
        self.assertOutcome(
            {"exit code": actual_rc, "stderr": actual_err, "stdout": actual_out,
             "files": snapshot(d)},
            {"exit code": rc, "stderr": err(d), "stdout": out, "files": expected})

    def test_immutable_directory(self):
        # Its files are rewritten in place, but only when nothing can be lost;
        # under WASI, which has no rewrite in place, each is refused untouched.
        refused = (cp1252(crlf(HEAD_ADDED)), 1, lambda d: in_place_refusal(full(d, "app.js")),
                   {})
        with self.subTest("rewritten"):
            self.check_locked("i", {"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP},
                              ["app.js"], *(refused if WASI else (
                                  M_SMALL.stdout, 0, lambda d: b"",
                                  {"app.js": M_SMALL.js, "app.map": M_SMALL.map})))
        too_large = refused if WASI else (
            cp1252(crlf(HEAD_ADDED)), 1, lambda d: create_error(full(d, "app.js"), errno.EFBIG), {})
        with self.subTest("beyond the size limit"):
            self.check_locked("i", {"app.js": cp1252(crlf(BIG_JS))}, ["app.js"], *too_large,
                              fsize_kib=100)
        with self.subTest("beyond the size limit, SIGXFSZ at its default"):
            self.check_locked("i", {"app.js": cp1252(crlf(BIG_JS))}, ["app.js"], *too_large,
                              fsize_kib=100, xfsz="default")

    def test_append_only_directory_keeps_no_temporary_file(self):
        skip_under_wasi(self, WASI_DIRECTORY_FLAGS)
        with self.subTest("earlier map"):
            self.check_locked("a", {"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP},
                              ["app.js"], M_SMALL.stdout, 0, lambda d: b"",
                              {"app.js": M_SMALL.js, "app.map": M_SMALL.map})
        with self.subTest("no earlier map"):
            # A new file could never be removed again: it is not made.
            self.check_locked("a", {"app.js": cp1252(crlf(SMALL_JS))}, ["app.js"],
                              M_SMALL.stdout, 1,
                              lambda d: create_error(full(d, "app.map"), errno.EPERM),
                              {"app.js": M_SMALL.js})

    def test_signal_during_an_in_place_rewrite_waits_for_its_end(self):
        # SIGTERM the moment the file starts to change: the rewrite completes
        # first, then the map (which cannot be made in the read-only
        # directory) is tried, and then the signal ends the run. On a busy
        # machine the run may finish before the signal is sent (its map cannot
        # be made in the read-only directory); such an attempt still shows the
        # whole rewrite and is repeated, up to a bound.
        skip_under_wasi(self, WASI_NO_IN_PLACE)
        prefix, owner = self.nobody_prefix()
        count = 300000
        new = write_filler(None, count, reference=True)
        signalled = 0
        for attempt in range(20):
            if signalled == 3:
                break
            with self.subTest(attempt=attempt):
                d = self.new_dir({"app.js": b""}, owner=owner)
                path = os.path.join(d, "app.js")
                write_filler(path, count)
                os.chmod(d, 0o555)
                mtime = os.stat(path).st_mtime_ns
                proc = subprocess.Popen(list(prefix) + tool() + ["app.js"], cwd=d,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                while proc.poll() is None and os.stat(path).st_mtime_ns == mtime:
                    pass
                finished_first = proc.poll() is not None
                proc.send_signal(signal.SIGTERM)
                err = proc.communicate()[1]
                if finished_first:
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn(b"app.map", err)
                else:
                    signalled += 1
                    self.assertEqual((proc.returncode, err), (-signal.SIGTERM, b""))
                self.assertTrue(file_digest(path) == new, "app.js is not the complete rewrite "
                                "(%d bytes)" % os.path.getsize(path))
                self.assertEqual(sorted(os.listdir(d)), ["app.js"])
        self.assertGreater(signalled, 0, "no run was still going when the file began to change")


class InPlaceTests(FaultTest):
    """The rewrite in place of a file in a read-only directory (the tool runs
    as nobody): only on file systems that keep the room they reserve, and
    only while the file's name still leads to the file written."""

    COUNT = 300000      # about 20 MB: collecting the new content takes a while
    NEW = write_filler(None, COUNT, reference=True)

    def mount(self, kind):
        """A fresh file system of `kind` ("ramfs", or "btrfs" or "xfs" on a
        sparse loop image), mounted in the case base; skips where it cannot
        be mounted."""
        if kind in ("btrfs", "xfs"):
            if os.geteuid() != 0 or shutil.which("mkfs." + kind) is None:
                self.skipTest("needs root and mkfs.%s (btrfs-progs, xfsprogs)" % kind)
            fd, image = tempfile.mkstemp(dir=self.base, suffix=".img")
            with os.fdopen(fd, "wb") as f:
                f.truncate(320 << 20)   # the least that mkfs.xfs takes
            subprocess.run(["mkfs." + kind, "-q", image], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            m = support.mount_dir(self, self.base, "-o", "loop", image)
        else:
            m = support.mount_dir(self, self.base, "-t", kind, "-o", "mode=755", kind)
        os.chmod(m, 0o755)
        return m

    def assertRefused(self, d, prefix, why):
        """A run on app.js in d refuses the rewrite in place for `why` and
        leaves every file as it was. WASI cannot tell what the file system
        keeps: it gives the same reason for every file."""
        if WASI:
            why = IN_PLACE_REFUSAL.split(", and ", 1)[1]
        before = snapshot(d)
        rc, out, err = self.run_tool(d, ["app.js"], prefix=prefix)
        self.assertOutcome(
            {"exit code": rc, "stdout": out, "stderr": err, "files": snapshot(d)},
            {"exit code": 1, "stdout": cp1252(crlf(HEAD_ADDED)),
             "stderr": report("EFCreateError", 'Cannot create file "%s". No temporary file can '
                              "be made beside it, and %s" % (full(d, "app.js"), why)),
             "files": before})

    def test_refused_where_reserved_room_is_no_promise(self):
        # Copy-on-write (btrfs) and every file system that is not ext4, XFS
        # or tmpfs (ramfs here): refused with the reason, touching nothing.
        prefix, owner = self.nobody_prefix()
        for kind in ("ramfs", "btrfs"):
            with self.subTest(kind):
                d = self.new_dir({"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP},
                                 owner=owner, dir_mode=0o555, parent=self.mount(kind))
                self.assertRefused(d, prefix, "its file system does not keep the room "
                                   "reserved for a rewrite in place")

    def test_xfs_only_for_a_file_that_shares_no_blocks(self):
        # A reflinked copy shares the file's blocks: its first write would
        # need new room, which nothing reserved.
        prefix, owner = self.nobody_prefix()
        files = {"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP}
        with self.subTest("no shared blocks: rewritten"):
            d = self.new_dir(files, owner=owner, dir_mode=0o555, parent=self.mount("xfs"))
            if WASI:   # no rewrite in place: refused untouched
                self.assertRefused(d, prefix, None)
            else:
                rc, out, err = self.run_tool(d, ["app.js"], prefix=prefix)
                self.assertOutcome(
                    {"exit code": rc, "stdout": out, "stderr": err, "files": snapshot(d)},
                    {"exit code": 0, "stdout": M_SMALL.stdout, "stderr": b"",
                     "files": {"app.js": ("file", 0o644, M_SMALL.js),
                               "app.map": ("file", 0o644, M_SMALL.map)}})
        with self.subTest("blocks shared with a copy: refused"):
            d = self.new_dir(files, owner=owner, parent=self.mount("xfs"))
            p = subprocess.run(["cp", "--reflink=always", "app.js", "copy.js"], cwd=d,
                               stderr=subprocess.PIPE)
            if p.returncode != 0:
                self.skipTest("no reflink copy here: %s" % p.stderr.decode(errors="replace"))
            os.chmod(d, 0o555)
            self.assertRefused(d, prefix, "it shares blocks with another file, so a rewrite "
                               "in place has no room reserved")

    def held_in_place_run(self, d, prefix, writing):
        """Starts the tool on app.js in d and stops it once it holds the file
        open for writing: before the rewrite starts, or with `writing` once
        the file's content has started to change. With `writing` the file
        must still be open once the process has stopped: the run closes it
        before its last check of the name, which must still lie ahead.
        Returns the stopped process."""
        path = os.path.join(d, "app.js")
        for _ in range(20):
            mtime = os.stat(path).st_mtime_ns
            proc = subprocess.Popen(list(prefix) + tool() + ["app.js"], cwd=d,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=no_core_dump)
            while proc.poll() is None:
                if writing:
                    caught = os.stat(path).st_mtime_ns != mtime
                else:
                    caught = holds_for_writing(proc.pid, path)
                if caught:
                    proc.send_signal(signal.SIGSTOP)
                    wait_until_stopped(proc)
                    break
            started = os.stat(path).st_mtime_ns != mtime
            if proc.poll() is None and started == writing and holds_for_writing(proc.pid, path):
                return proc
            proc.kill()
            proc.communicate()
            write_filler(path, self.COUNT)
        self.fail("never caught the tool holding app.js for its rewrite")

    def test_other_writer_during_the_rewrite_is_kept(self):
        # Whatever another program does to the file or its name while the
        # tool holds it open, that program's file stays as it made it, the
        # run fails with the report and no map is written.
        skip_under_wasi(self, WASI_NO_IN_PLACE)
        prefix, owner = self.nobody_prefix()

        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(b"compiled();\r\n")
            os.rename(path + ".new", path)

        def remove(path):
            os.unlink(path)

        cases = [("replaced before the rewrite", replace, False),
                 ("removed before the rewrite", remove, False),
                 ("same size, mtime put back", same_size_with_mtime_put_back, False),
                 ("replaced during the rewrite", replace, True)]
        for name, change, writing in cases:
            with self.subTest(name):
                d = self.new_dir({"app.js": b""}, owner=owner)
                path = os.path.join(d, "app.js")
                write_filler(path, self.COUNT)
                os.chmod(d, 0o555)
                proc = self.held_in_place_run(d, prefix, writing)
                change(path)
                theirs = snapshot(d, True)
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=300)
                self.assertOutcome(
                    {"exit code": proc.returncode, "stdout": out, "stderr": err,
                     "files": snapshot(d, True)},
                    {"exit code": 1, "stdout": cp1252(crlf(HEAD_ADDED)),
                     "stderr": report("EFCreateError", 'Cannot create file "%s". Another program '
                                      "changed the file while it was being rewritten; its "
                                      "version is kept" % path),
                     "files": theirs})


def wait_until_stopped(proc):
    """Waits until `proc` is stopped by a signal, or has ended."""
    while proc.poll() is None:
        try:
            with open("/proc/%d/stat" % proc.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                    return
        except OSError:
            return   # the process is gone
        time.sleep(0.0005)


def holds_for_writing(pid, path):
    """True when process `pid` has `path` open for reading and writing."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                    for line in info:
                        if line.startswith("flags:") and int(line.split()[1], 8) & 3 == os.O_RDWR:
                            return True
    except OSError:
        pass   # the process or the descriptor is gone
    return False


# ---------------------------------------------------------------------------
# What the file carries besides its bytes, long paths, refused renames.
# ---------------------------------------------------------------------------

class FileNatureTests(FaultTest):

    def test_acl_and_extended_attributes_are_kept(self):
        for tool in ("setfacl", "getfacl", "setfattr", "getfattr"):
            if shutil.which(tool) is None:
                self.skipTest("needs %s (packages acl and attr)" % tool)
        prefix, owner = self.nobody_prefix()
        if not prefix:
            self.skipTest("needs root to run the write as nobody")
        d = self.new_dir({"app.js": cp1252(crlf(SMALL_JS)), "app.map": OLD_MAP})
        for name in ("app.js", "app.map"):
            p = subprocess.run(["setfacl", "-m", "u:nobody:rw-", name], cwd=d,
                               stderr=subprocess.PIPE)
            if p.returncode != 0:
                self.skipTest("no ACLs here: %s" % p.stderr.decode(errors="replace"))
            subprocess.run(["setfattr", "-n", "user.origin", "-v", "build", name], cwd=d,
                           check=True)

        def attributes():
            return [subprocess.run(cmd + ["app.js", "app.map"], cwd=d, stdout=subprocess.PIPE,
                                   check=True).stdout
                    for cmd in (["getfacl", "-n"], ["getfattr", "-d", "-m", "-"])]

        before = attributes()
        self.assertIn(b"user.origin", before[1])
        rc, out, err = self.run_tool(d, ["app.js"])
        self.assertEqual((rc, out, err), (0, M_SMALL.stdout, b""))
        if WASI:
            # WASI can read neither: both new files have none, no ACL entry
            # for a named user and no extended attribute.
            acls, xattrs = attributes()
            self.assertEqual((re.findall(rb"^user:[^:]+:.*$", acls, re.M), xattrs), ([], b""))
            return
        self.assertEqual(attributes(), before)
        # nobody may still write them, as the ACL says.
        for name in ("app.js", "app.map"):
            p = subprocess.run(prefix + ["sh", "-c", "printf x >> " + name], cwd=d,
                               stderr=subprocess.PIPE)
            self.assertEqual((p.returncode, p.stderr), (0, b""), name)

    def test_paths_at_the_system_limit(self):
        # A path of up to 4,095 bytes works although the temporary file's
        # name is longer: it is made relative to the directory.
        skip_under_wasi(self, WASI_PATH_FROM_ROOT)
        for length in (4087, 4095):
            with self.subTest(length=length):
                d = self.new_dir({})
                dirs = length - len("/app.js")
                rest = (dirs - 1) // 201          # "/" and 200 bytes each after the first
                parts = ["d" * (dirs - 201 * rest)] + ["e" * 200] * rest
                rel = "/".join(parts) + "/app.js"
                self.assertEqual(len(rel), length)
                # Made step by step: the whole path from / is beyond the limit.
                self.addCleanup(shutil.rmtree, os.path.join(d, parts[0]))
                fd = os.open(d, os.O_RDONLY)
                for part in parts:
                    os.mkdir(part, dir_fd=fd)
                    inner = os.open(part, os.O_RDONLY, dir_fd=fd)
                    os.close(fd)
                    fd = inner
                self.addCleanup(os.close, fd)
                out_fd = os.open("app.js", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.write(out_fd, cp1252(crlf(SMALL_JS)))
                os.close(out_fd)
                rc, out, err = self.run_tool(d, [rel])

                def read(name):
                    f = os.open(name, os.O_RDONLY, dir_fd=fd)
                    try:
                        return os.read(f, 1 << 20)
                    finally:
                        os.close(f)

                self.assertOutcome(
                    {"exit code": rc, "stdout": out, "stderr": err,
                     "files": sorted(os.listdir(fd)), "app.js": read("app.js"),
                     "app.map": read("app.map")},
                    {"exit code": 0, "stdout": M_SMALL.stdout, "stderr": b"",
                     "files": ["app.js", "app.map"], "app.js": M_SMALL.js, "app.map": M_SMALL.map})

    def test_refused_rename_names_its_reason(self):
        # A sticky directory lets nobody write root's file but not replace it.
        prefix, owner = self.nobody_prefix()
        if not prefix:
            self.skipTest("needs root to run as nobody")
        d = self.new_dir({"app.js": File(cp1252(crlf(SMALL_JS)), 0o666)}, dir_mode=0o1777)
        before = snapshot(d)
        rc, out, err = self.run_tool(d, ["app.js"], prefix=prefix)
        self.assertOutcome(
            {"exit code": rc, "stdout": out, "stderr": err, "files": snapshot(d)},
            {"exit code": 1, "stdout": cp1252(crlf(HEAD_ADDED)),
             "stderr": create_error(full(d, "app.js"), errno.EPERM), "files": before})


# ---------------------------------------------------------------------------
# Files of 2 GiB and more.
# ---------------------------------------------------------------------------

class HugeFileTests(FaultTest):

    def test_sparse_file_is_refused_unread(self):
        for size in (2 ** 31, 2 ** 32 + 7):
            with self.subTest(size=size):
                d = self.new_dir({"app.js": b""})
                try:
                    os.truncate(os.path.join(d, "app.js"), size)
                except OSError as e:
                    self.skipTest("no sparse file of %d bytes here: %s" % (size, e))
                before = snapshot(d)
                proc = subprocess.Popen(tool() + ["app.js"], cwd=d, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                out, err = proc.stdout.read(), proc.stderr.read()
                proc.stdout.close()
                proc.stderr.close()
                _, status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
                self.assertEqual(
                    (proc.returncode, out, err, snapshot(d)),
                    (1, cp1252(crlf(HEAD_KEPT)),
                     open_error(full(d, "app.js"), errno.EFBIG), before))
                # Linux reports kilobytes: the file was never read into memory.
                self.assertLess(usage.ru_maxrss, 100 * 1024)

    def test_sources_content_keeps_its_memory_and_never_blocks(self):
        # Sources of 1 GiB and of 2 GiB and more (sparse), a pipe without a
        # writer and a link to /dev/zero: none is read, the run ends at once
        # and its peak memory stays far below any of them.
        d = self.new_dir({"app.js": b""})
        names = ["one.src", "two.src", "fifo.src", "zero.src"]
        with open(os.path.join(d, "app.js"), "wb") as f:
            f.write(crlf(['mappit_1("%s:1");' % n for n in names]).encode("ascii"))
        try:
            for name, size in (("one.src", 2 ** 30), ("two.src", 2 ** 31 + 5)):
                with open(os.path.join(d, name), "wb") as f:
                    f.truncate(size)
        except OSError as e:
            self.skipTest("no sparse file here: %s" % e)
        os.mkfifo(os.path.join(d, "fifo.src"))
        os.symlink("/dev/zero", os.path.join(d, "zero.src"))
        proc = subprocess.Popen(tool() + ["-q", "-W", "--sources-content", "app.js"], cwd=d,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        guard = threading.Timer(60, proc.kill)
        guard.start()
        try:
            out, err = proc.stdout.read(), proc.stderr.read()
            proc.stdout.close()
            proc.stderr.close()
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            guard.cancel()
        why = ["larger than 64 MiB", "larger than 64 MiB", "not a regular file",
               "it lies outside the directory of the sources"]
        warnings = "".join('app.js:%d: warning: cannot read source %s from "%s": %s; its'
                           " sourcesContent is null\n" % (i + 2, n, n, w)
                           for i, (n, w) in enumerate(zip(names, why)))
        self.assertEqual((os.waitstatus_to_exitcode(status), out, err),
                         (0, b"", warnings.encode("ascii")))
        with open(os.path.join(d, "app.map"), "rb") as f:
            self.assertIn(b'"sourcesContent": [ \r\nnull\r\n,\r\nnull\r\n,\r\nnull\r\n,'
                          b'\r\nnull\r\n\r\n]', f.read())
        # Linux reports kilobytes.
        self.assertLess(usage.ru_maxrss, 100 * 1024)


class SourcesContentBoundTests(FaultTest):

    def test_the_texts_of_one_map_are_bounded(self):
        # Three sources of 50 MiB: the first two fit within the 128 MiB that
        # one map's texts may take, the third is null with a warning. An
        # inline map so made is a file that the next run reads again.
        names = ["a.src", "b.src", "c.src"]
        d = self.new_dir({"app.js": crlf(['mappit_1("%s:1");' % n for n in names]).encode()})
        for n in names:
            with open(os.path.join(d, n), "wb") as f:
                f.write(n[0].encode() * (50 << 20))
        warning = ('app.js:4: warning: cannot read source c.src from "c.src": the texts of the'
                   " map would take more than 128 MiB; its sourcesContent is null\n").encode()
        js = crlf(['mappit_1("%s:1");' % n for n in names]).encode()
        for options in (["--inline"], ["--inline"], []):
            with self.subTest(options=options):
                if not options:   # the file as it was, without its inline map
                    with open(os.path.join(d, "app.js"), "wb") as f:
                        f.write(js)
                p = subprocess.run(tool() + ["-q", "-W", "--standard", "--sources-content"]
                                   + options + ["app.js"], cwd=d, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", warning))
        with open(os.path.join(d, "app.map"), "rb") as f:
            content = f.read()
        self.assertEqual(content.count(b"a" * 1000) > 0, True)
        self.assertIn(b'"\r\n,\r\nnull\r\n\r\n]', content)


# ---------------------------------------------------------------------------
# Memory: a run that cannot get its memory fails before its file is replaced.
# ---------------------------------------------------------------------------

class MemoryLimitTests(FaultTest):

    def setUp(self):
        super().setUp()
        # AddressSanitizer reserves its shadow memory, terabytes of address
        # space, at the start: under any of these limits such a build dies
        # before it runs.
        skip_under_wasi(self, WASI_ADDRESS_SPACE)
        with open(ORVELLE, "rb") as binary:
            if b"__asan_init" in binary.read():
                self.skipTest("an AddressSanitizer build cannot start under ulimit -v")

    def test_a_run_out_of_memory_leaves_its_file_as_it_was(self):
        # Under `ulimit -v` at every few MiB from too little for the file to
        # more than enough, each run either completes, or fails with the
        # EOutOfMemory report and leaves both files exactly as they were:
        # before the file is replaced, the scan (on the second thread for -q
        # and -W) has ended without failing, or has taken the most memory
        # that its rest can need. One source named on 1.5 million lines, and
        # 200 sources in 20 MB.
        one = "".join('mappit_1("a.src:%d"); x();\n' % (i + 1) for i in range(1500000))
        many = "".join('mappit_1("source_%03d.src:%d"); var v = %d; // filler filler\n'
                       % (i % 200, i + 1, i) for i in range(300000))
        # That room is the most that the scan could need, far above what it
        # takes, so the limits reach high.
        for name, text, quiet_limits, log_limits in (
                ("one source", one, range(40000, 260000, 12000), range(60000, 260000, 16000)),
                ("200 sources", many, range(20000, 150000, 8000), range(30000, 150000, 10000))):
            js = text.encode("ascii")
            clean = self.new_dir({"app.js": js})
            rc, _, _ = self.run_tool(clean, ["-q", "app.js"])
            self.assertEqual(rc, 0)
            done = snapshot(clean)
            del text
            for args, limits in ((["-q", "app.js"], quiet_limits),
                                 (["-q", "-W", "app.js"], quiet_limits), (["app.js"], log_limits)):
                outcomes = set()
                for kib in limits:
                    with self.subTest(name, args=args, vmem_kib=kib):
                        d = self.new_dir({"app.js": js, "app.map": OLD_MAP})
                        before = snapshot(d)
                        cmd = ["bash", "-c", 'ulimit -v %d; exec "$@" >/dev/null' % kib, "bash",
                               ] + tool() + args
                        p = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE, timeout=300)
                        failed = (one_line("EOutOfMemory", "Out of memory") if "-q" in args
                                  else report("EOutOfMemory", "Out of memory"))
                        if p.returncode == 0:
                            self.assertEqual((p.stderr, snapshot(d)), (b"", done))
                        else:
                            self.assertEqual((p.returncode, p.stderr, snapshot(d)),
                                             (1, failed, before))
                        outcomes.add(p.returncode)
                        shutil.rmtree(d)
                # The limits cover both outcomes.
                self.assertEqual(outcomes, {0, 1}, (name, args))


def main():
    global ORVELLE, KILL_TRIES, RUNNER, WASI
    parser = argparse.ArgumentParser(add_help=False)
    support.add_binary_option(parser)
    parser.add_argument("--runner", default=None)
    parser.add_argument("--platform", choices=("posix", "wasi"), default=None)
    parser.add_argument("--kill-tries", type=int, default=100)
    opts, rest = parser.parse_known_args()
    ORVELLE = support.binary_or_none(opts.orvelle)
    KILL_TRIES = opts.kill_tries
    if ORVELLE is None:
        return 2
    WASI = (opts.platform or ("wasi" if ORVELLE.lower().endswith(".wasm") else "posix")) == "wasi"
    runner = opts.runner
    if runner is None:
        runner = shlex.join(["node", WASI_RUNNER]) if WASI else ""
    RUNNER = shlex.split(runner)
    if WASI and shutil.which(RUNNER[0]) is None:
        print("%s is not installed (Debian: nodejs)" % RUNNER[0], file=sys.stderr)
        return 2
    return support.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
