"""What the suites that run the built tool on real files share
(tests/e2e/e2e_test.py, tests/faults/faults_test.py, tests/win/win_test.py):
the one model of the bytes the tool writes and of the tree it leaves, and the
set-up of the runs.

- Expected bytes: the code pages (`ansi`, `ansi_lossy`, `from_ansi`, `oem`),
  CR LF lines (`crlf`), the console lines of a rewrite (`head_lines`), the
  reference line (`reference_line`), the map's layout (`map_lines`), the
  failure report (`report_text`, `mask_address`) and the system's error texts
  (`os_text`, `open_error_message`, `create_error_message`).
- Trees: a fresh temporary tree per test (`TempTreeCase`), removed after it
  whatever its case directories were left as (read-only, owned by nobody);
  the case files (`write_tree`: bytes, `File`, `Dir`, `Sparse`, `Link`)
  handed to nobody for the runs that drop root's privileges
  (`TempTreeCase.nobody_prefix`); `snapshot`, every entry of a tree as it is
  compared after a run, and `changed_tree`, the tree a run must leave.
- Runs: the command line names the binary under test; under Wine, one
  throwaway prefix for the whole suite (`Wine`) and Wine's spelling of a Unix
  path (`windows_path`).

A suite imports this module by putting this folder on sys.path from its own
location:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), "support"))
    import orvelle_test_support as support

Python standard library only.
"""

import glob
import grp
import hashlib
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The command prefix that runs a program as nobody.
SETPRIV = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


# What a tree that a suite sets up holds at a path (see write_tree): bytes
# for a file of mode 644, or one of these.

class Link:
    """A symbolic link to `target` in a tree that a suite sets up."""

    def __init__(self, target):
        self.target = target


class File:
    """A file holding `data`, of mode 644 unless `mode` says otherwise."""

    def __init__(self, data, mode=None):
        self.data, self.mode = data, mode


class Dir:
    """A directory, of `mode` when one is given."""

    def __init__(self, mode=None):
        self.mode = mode


class Sparse:
    """A file of `size` bytes that takes no room (a hole from end to end)."""

    def __init__(self, size):
        self.size = size


DIR = Dir()


def write_tree(d, files, owner=None):
    """Puts `files` (relative path, text or bytes -> bytes, File, Dir, Sparse
    or Link) into the directory `d`, missing directories included; the key
    "." gives the mode of `d` itself. Everything goes to `owner` (a pair of
    user and group ids) when one is given; the modes are set last, deepest
    first, so that a read-only directory could still be filled. Skips the
    test where the file system refuses a sparse file."""
    modes = []
    for rel, value in files.items():
        if rel == ".":
            modes.append((d, value.mode))
            continue
        path = os.path.join(d, os.fsdecode(rel))
        if isinstance(value, Dir):
            os.makedirs(path, exist_ok=True)
            modes.append((path, value.mode))
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(value, Link):
            os.symlink(value.target, path)
        elif isinstance(value, Sparse):
            with open(path, "wb"):
                pass
            try:
                os.truncate(path, value.size)
            except OSError as e:
                raise unittest.SkipTest("no sparse file of %d bytes here: %s" % (value.size, e))
        else:
            data = value.data if isinstance(value, File) else value
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
            if isinstance(value, File):
                modes.append((path, value.mode))
    if owner is not None:
        chown_tree(d, owner)
    for path, mode in sorted(modes, key=lambda m: -len(m[0])):
        if mode is not None:
            os.chmod(path, mode)


def changed_tree(before, changed, entry):
    """The tree expected after a run: the snapshot `before` with each path of
    `changed` (text or bytes) removed where its value is None and otherwise
    set to entry(its path, its value)."""
    expected = dict(before)
    for rel, value in (changed or {}).items():
        rel = os.fsdecode(rel)
        if value is None:
            expected.pop(rel, None)
        else:
            expected[rel] = entry(rel, value)
    return expected


def nobody_ids():
    """The user and group ids of nobody and nogroup, or None without them."""
    try:
        return pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
    except KeyError:
        return None


def chown_tree(root, owner):
    """Gives `root` and everything below it (links themselves, not their
    targets) to `owner`, a pair of user and group ids."""
    for dirpath, dirnames, filenames in os.walk(root):
        os.lchown(dirpath, *owner)
        for name in dirnames + filenames:
            os.lchown(os.path.join(dirpath, name), *owner)


def walk_tree(root):
    """Every entry below `root`, links not followed: (its path relative to
    root, its full path, its lstat)."""
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            yield os.path.relpath(full, root), full, os.lstat(full)


def remove_tree(path):
    """Removes `path` and everything in it, after giving its directories back
    to us (read-only directories, foreign owners)."""
    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            if not os.path.islink(p):
                os.chmod(p, 0o755)
    os.chmod(path, 0o755)
    shutil.rmtree(path, ignore_errors=True)


class TempTreeCase(unittest.TestCase):
    """A test with a fresh temporary directory, `self.base`, that holds its
    case directories and goes away with everything in it when the test ends."""

    temp_prefix = "orvelle-test-"

    def setUp(self):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix=self.temp_prefix))
        os.chmod(self.base, 0o755)   # nobody must reach the case directories
        self.addCleanup(remove_tree, self.base)

    def tool_command(self):
        """The command that runs the tool under test (each suite names it)."""
        raise NotImplementedError

    def nobody_prefix(self):
        """The command prefix that drops root's privileges, and the owner
        that the case files get; ([], None) when not running as root. Skips
        the test where nobody cannot run the tool (no setpriv, no user
        nobody, a binary that nobody may not reach)."""
        if os.geteuid() != 0:
            return [], None
        owner = nobody_ids()
        if shutil.which("setpriv") is None or owner is None:
            self.skipTest("needs setpriv and the user nobody")
        # Without arguments the tool shows its usage and ends with exit code 2.
        probe = subprocess.run(SETPRIV + self.tool_command(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="/")
        if probe.returncode != 2:
            self.skipTest("nobody cannot run %s" % " ".join(self.tool_command()))
        return SETPRIV, owner


def add_binary_option(parser):
    """The --orvelle option: the binary under test, build/orvelle by default."""
    parser.add_argument("--orvelle", default=os.path.join(REPO, "build", "orvelle"))


def binary_or_none(path):
    """The absolute path of the binary under test, or None (said on standard
    error) when there is none."""
    path = os.path.abspath(path)
    if not os.path.isfile(path):
        print("no binary at %s (build it first, or pass --orvelle PATH)" % path, file=sys.stderr)
        return None
    return path


def run_tests(rest):
    """Runs the tests of the calling script with the arguments left to
    unittest; returns the exit code: 0 only when every test passed."""
    program = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


# ---------------------------------------------------------------------------
# Code pages.
# ---------------------------------------------------------------------------

# Windows-1252 as the tool reads and writes it on every system: its five
# unassigned bytes 81, 8D, 8F, 90 and 9D stand for the C1 controls U+0081,
# U+008D, U+008F, U+0090 and U+009D (as Windows' own table has them), so that
# every byte decodes and encodes back unchanged. Python's "cp1252" codec
# refuses those five bytes and is therefore not this code page.
_DEC1252 = []
for _b in range(256):
    try:
        _DEC1252.append(bytes([_b]).decode("cp1252"))
    except UnicodeDecodeError:
        _DEC1252.append(chr(_b))
_ENC1252 = {c: b for b, c in enumerate(_DEC1252)}


def ansi(text):
    """Text in Windows-1252, the tool's code page for files without a
    byte-order mark and for its console. Strict: a character the code page
    lacks raises ValueError (an expectation that needs the tool's "?" for it
    says so with ansi_lossy)."""
    try:
        return bytes(_ENC1252[c] for c in text)
    except KeyError as e:
        raise ValueError("not in Windows-1252: %r in %r" % (e.args[0], text)) from None


def ansi_lossy(text, missing=lambda c: b"?"):
    """Text in Windows-1252 as a conversion that cannot fail writes it: each
    character the code page lacks becomes missing(character) (one "?" by
    default, as the POSIX build writes it to the console)."""
    out = bytearray()
    for c in text:
        b = _ENC1252.get(c)
        if b is None:
            out += missing(c)
        else:
            out.append(b)
    return bytes(out)


def from_ansi(data):
    """The text of Windows-1252 bytes: the inverse of ansi."""
    return "".join(_DEC1252[b] for b in data)


def oem(text):
    """Text in code page 437, the OEM code page of Wine's en-US, in which
    the Windows program writes its failure report. Strict, like ansi."""
    return text.encode("cp437")


# ---------------------------------------------------------------------------
# What a run writes: console lines, the reference line, the map, reports.
# ---------------------------------------------------------------------------

def crlf(lines):
    """The lines, each ended by CR LF (the tool's line end in its log and in
    every file it writes)."""
    return "".join(line + "\r\n" for line in lines)


def head_lines(mapname="app.map", added=True, inline_in=None):
    """The first console lines of every run that got to the rewrite; `added`
    when the file gets its reference line; `inline_in` names the file when
    its map goes inline (--inline) instead of into `mapname`."""
    lines = ["creating inline MAP in : " + inline_in if inline_in else
             "creating MAP file : " + mapname]
    if added:
        # The message carries its own CR before the line end.
        lines.append("adding map information to javascript file\r")
    return lines


def reference_url(name, enc="ansi"):
    """The map's name as the reference line gives it: control characters,
    space, '#', '%', '?', ':' and '\' as %XX, and the two characters that
    end a line of JavaScript (U+2028, U+2029) as their UTF-8 bytes in %XX;
    in a Windows-1252 file (`enc` "ansi") also the characters whose bytes
    are those."""
    if enc == "ansi":
        for sep in "\u2028\u2029":
            name = name.replace(from_ansi(sep.encode("utf-8")), sep)
    out = []
    for c in name:
        if ord(c) < 0x20 or c in "\x7f #%?:\\":
            out.append("%%%02X" % ord(c))
        elif c in "\u2028\u2029":
            out.append("".join("%%%02X" % b for b in c.encode("utf-8")))
        else:
            out.append(c)
    return "".join(out)


def reference_line(mapname="app.map", enc="ansi"):
    """The line the tool puts in front of a file that names no map."""
    return "//# sourceMappingURL=" + reference_url(mapname, enc)


def map_lines(sources, mappings, mapname="app.map", root="source", content=None, file=None):
    """The lines of the map file (the layout of the tool's map writer).
    `sources`, `mapname`, `root` and `file` are given exactly as they must
    appear between the quotes in the file (that is, already JSON-escaped);
    `content` lists the JSON values of "sourcesContent" (a quoted string or
    null) when there is one; "file" names the map unless `file` is given.
    A list with elements ends with an empty line."""
    lines = ["{ ", '"version": 3,', '"file" : "%s",' % (file or mapname),
             '"sourceRoot" : "%s", ' % root, ' "sources": [ ']
    for i, name in enumerate(sources):
        lines.append('"%s"' % name)
        lines.append("," if i < len(sources) - 1 else "")
    lines.append("],")
    if content is not None:
        lines.append(' "sourcesContent": [ ')
        for i, value in enumerate(content):
            lines.append(value)
            lines.append("," if i < len(content) - 1 else "")
        lines.append("],")
    lines += ['"mappings": "%s"' % mappings, "}"]
    return lines


# The address that a failure report shows: 00000000 from the POSIX build;
# the Windows program shows a real one, which mask_address replaces.
REPORT_ADDRESS = "00000000"
MASKED_ADDRESS = "XXXXXXXX"


def report_text(kind, message, module, address=REPORT_ADDRESS):
    """The failure report of the tool named `module` (its file name), as
    text: a full stop is added to a message that lacks one."""
    dot = "." if message and not message.endswith(".") else ""
    return "Exception %s in module %s at %s.\r\n%s%s\r\n\r\n" % (
        kind, module, address, message, dot)


def mask_address(report):
    """Report bytes with the address of each failure report masked."""
    return re.sub(rb" at [0-9A-F]{8}\.\r\n", b" at " + MASKED_ADDRESS.encode() + b".\r\n",
                  report)


def os_text(code):
    """The POSIX build's text for an errno: strerror with its trailing
    periods and blanks removed."""
    return re.sub(r"[.\x00-\x20]+$", "", os.strerror(code))


def open_error_message(full, text):
    """The message of EFOpenError for the full path `full`."""
    return 'Cannot open file "%s". %s' % (full, text)


def create_error_message(full, text):
    """The message of EFCreateError for the full path `full`."""
    return 'Cannot create file "%s". %s' % (full, text)


# ---------------------------------------------------------------------------
# Snapshots of a tree.
# ---------------------------------------------------------------------------

def file_digest(path):
    """The SHA-256 of a file's bytes, read a block at a time."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def snapshot(root, modes=False, digests=False, big=16 << 20):
    """Every entry below root, keyed by relative path: ("link", target),
    ("dir",), ("special", its type) for a FIFO, a socket or a device, and
    ("file", bytes); with `modes` the permission bits follow
    the kind of a directory or file, ("dir", mode), ("file", mode, bytes).
    A file is given by its SHA-256 instead of its bytes with `digests`, and
    by ("big file", size, mtime) when larger than `big` bytes (too large to
    hold twice), or ("unreadable file", size, mtime) when this process may
    not read it (not running as root)."""
    result = {}
    for rel, full, st in walk_tree(root):
        mode = (stat.S_IMODE(st.st_mode),) if modes else ()
        if stat.S_ISLNK(st.st_mode):
            result[rel] = ("link", os.readlink(full))
        elif stat.S_ISDIR(st.st_mode):
            result[rel] = ("dir",) + mode
        elif not stat.S_ISREG(st.st_mode):   # a FIFO or a socket: never opened
            result[rel] = ("special", stat.S_IFMT(st.st_mode)) + mode
        elif digests:
            result[rel] = ("file",) + mode + (file_digest(full),)
        elif st.st_size > big:
            result[rel] = ("big file", st.st_size, st.st_mtime_ns)
        else:
            try:
                with open(full, "rb") as f:
                    result[rel] = ("file",) + mode + (f.read(),)
            except PermissionError:
                result[rel] = ("unreadable file", st.st_size, st.st_mtime_ns)
    return result


# ---------------------------------------------------------------------------
# File systems and attributes that only root may set up.
# ---------------------------------------------------------------------------

def mount_dir(case, parent, *args):
    """A fresh directory below `parent` with a file system of its own,
    mounted by `mount ARGS... DIR` (a tmpfs of 64 KiB: "-t", "tmpfs", "-o",
    "size=64k", "tmpfs") and unmounted when the test `case` ends; skips the
    test where it cannot be mounted (not root, no mount, refused)."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        case.skipTest("mounting a file system needs root")
    m = tempfile.mkdtemp(dir=parent)
    p = subprocess.run(["mount", *args, m], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        case.skipTest("cannot mount %s: %s" % (" ".join(args),
                                               p.stdout.decode(errors="replace").strip()))
    case.addCleanup(subprocess.run, ["umount", "-l", m])
    return m


def set_attribute(case, path, flag):
    """Sets the attribute `flag` of `path` (chattr: "i" immutable, "a"
    append only) until the test `case` ends; skips the test where the file
    system or the user cannot set it."""
    if shutil.which("chattr") is None:
        case.skipTest("needs chattr")
    p = subprocess.run(["chattr", "+" + flag, path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if p.returncode != 0:
        case.skipTest("cannot chattr +%s here: %s" % (flag, p.stdout.decode(errors="replace")))
    case.addCleanup(subprocess.run, ["chattr", "-" + flag, path])


# ---------------------------------------------------------------------------
# Wine.
# ---------------------------------------------------------------------------

def windows_path(unix_path):
    """The Windows spelling of an absolute Unix path: Wine's drive Z: is the
    Unix root."""
    return "Z:" + unix_path.replace("/", "\\")


class Wine:
    """A throwaway Wine prefix with a wineserver that lives for the suite:
    the en-US locale (ANSI code page 1252, OEM code page 437, English system
    messages), whatever the machine's own."""

    def __init__(self):
        # Real path: expected Z:\ paths are spelt from it.
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="orvelle-wine-"))
        self.env = dict(os.environ)
        for name in list(self.env):
            if name.startswith("LC_") or name in ("LANG", "LANGUAGE"):
                del self.env[name]
        # Wine takes the C locale for en-US: code pages 1252 and 437 and English
        # message texts, whatever the machine's own locale. UTF-8 lets Wine
        # spell non-ASCII file names as Python does.
        self.env.update(WINEPREFIX=os.path.join(self.root, "prefix"), WINEDEBUG="-all",
                        LC_ALL="C.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)

    def start(self):
        # A persistent wineserver spares every run the server's start-up.
        os.mkdir(self.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        # The services that wineboot leaves running inherit its channels: a
        # pipe would never see its end, so messages go to a file.
        with tempfile.TemporaryFile(dir=self.root) as log:
            for _ in range(3):  # a first start has been seen to fail once
                boot = subprocess.run(["wine", "wineboot", "-i"], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=log)
                if boot.returncode == 0:
                    return
            log.seek(0)
            sys.exit("%s: wineboot failed:\n%s" % (os.path.basename(sys.argv[0]),
                                                   log.read().decode(errors="replace")))

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        # The server's socket directory is named after the prefix's device and
        # inode and outlives the server.
        st = os.stat(self.env["WINEPREFIX"])
        name = "server-%x-%x" % (st.st_dev, st.st_ino)
        for server in glob.glob("/tmp/*wine-*/" + name):
            shutil.rmtree(server, ignore_errors=True)
            try:
                os.rmdir(os.path.dirname(server))
            except OSError:
                pass  # still used by another prefix
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, args, cwd, stdout=subprocess.PIPE, preexec_fn=None, env=None):
        def once():
            return subprocess.run(["wine", *args], cwd=cwd, env={**self.env, **(env or {})},
                                  stdin=subprocess.DEVNULL, stdout=stdout,
                                  stderr=subprocess.PIPE, timeout=120, preexec_fn=preexec_fn)

        proc = once()
        # Under Wine a process is, rarely, started without its standard
        # handles, or without its standard output alone: it then ends with
        # exit code 1 and nothing on standard output (a report of the refused
        # output on standard error, at most). Such a run is repeated once; a
        # run that fails so every time still fails the test.
        if proc.returncode == 1 and not proc.stdout and stdout == subprocess.PIPE:
            proc = once()
        return proc
