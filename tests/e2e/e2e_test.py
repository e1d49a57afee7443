#!/usr/bin/env python3
"""End-to-end tests for the orvelle command-line tool.

Every case runs the built binary in a fresh temporary directory (which is also
its current directory) and compares, byte for byte: standard output, standard
error (the hexadecimal address of a failure report is masked), the exit code
and every entry left in the directory afterwards (names, kinds, bytes, link
targets).

Run from the repository root:

    python3 tests/e2e/e2e_test.py --orvelle build/orvelle
    python3 tests/e2e/e2e_test.py --orvelle build/orvelle -k Encoding -v

Options:
    --orvelle PATH   the binary under test (default: build/orvelle of the repo)
    --runner CMD     command prefix put before the binary, e.g. "wine"
    --platform NAME  posix or windows; by default windows for a binary whose
                     name ends in .exe, posix otherwise
    everything else is handed to unittest (-v, -k PATTERN, test names, ...).

The Windows program runs under Wine (Debian's wine and wine64 packages):

    python3 tests/e2e/e2e_test.py --orvelle build-windows/orvelle.exe

The suite then makes a throwaway WINEPREFIX, starts it once and keeps its
wineserver until the end (the Wine set-up of tests/win/win_test.py: en-US,
code pages 1252 and 437, English system messages). The expectations are the
same for both programs except where Windows itself decides: full paths
(Z:\...), system message texts and codes, the code page's best fit on the
console and the locale's idea of equal names. Cases that only exist on POSIX
(byte names, permission bits, resource limits, POSIX devices) are skipped
there, each with its reason.

Only the standard library is used. Cases that need a privilege drop (files the
tool may not read or write) use `setpriv` to run as nobody when the suite runs
as root, and are skipped when that is not possible. The exit code is 0 only
when every test passed.
"""

import argparse
import errno
import grp
import json
import ntpath
import os
import pwd
import re
import resource
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ORVELLE = None      # absolute path of the binary under test
RUNNER = []         # command prefix, e.g. ["wine"]
PLATFORM = None     # the platform flavour, see PosixPlatform
ENV = None          # the environment of the binary (None: our own)


# ---------------------------------------------------------------------------
# Platform flavour: everything that differs between the POSIX build and a
# later Windows build run through a runner lives here.
# ---------------------------------------------------------------------------

class PosixPlatform:
    """Conventions of the POSIX build."""

    posix = True

    # The line end of the tool's own texts (help, version, messages and
    # warnings on standard error); the log and the files keep CR LF.
    eol = "\n"
    # The characters that end the directory part of a path.
    separators = "/"

    def module_name(self, binary):
        # The failure report names the program file without its directory.
        return os.path.basename(binary)

    def full_path(self, cwd, arg):
        # The path as given, joined to the current directory, with "." and
        # ".." segments and repeated slashes resolved textually; symbolic
        # links are not followed.
        path = arg if arg.startswith("/") else cwd + "/" + arg
        return os.path.normpath(path)

    def error_code(self, code):
        # The number that a report of an I/O error shows.
        return code

    def os_text(self, code):
        # The strerror text with its trailing periods and blanks removed.
        return re.sub(r"[.\x00-\x20]+$", "", os.strerror(code))

    def spell(self, arg):
        # How a relative path with "/" separators is typed on the command line.
        return arg

    def console_bytes(self, text):
        # Standard output: Windows-1252, one "?" for each character it lacks.
        return ansi(text)

    def report_bytes(self, text):
        # The failure report on standard error.
        return ansi(text)


class WindowsPlatform:
    """Conventions of orvelle.exe under Wine (en-US: ANSI code page 1252,
    OEM code page 437, Wine's English system messages)."""

    posix = False

    eol = "\r\n"
    separators = "\\:/"

    # What Windows says where the POSIX build meets the errno on the left:
    # the error code and Wine's text for it (FormatMessageW, trailing period
    # removed).
    ERRORS = {
        errno.EACCES: (5, "Access denied"),
        errno.EISDIR: (5, "Access denied"),     # a directory where a file must go
        errno.EFBIG: (223, ""),                 # Wine has no text for this one
        errno.EPIPE: (233, None),               # a pipe without a reader (Wine)
        errno.ENOENT: (2, "File not found"),
    }

    # The system's best fit of code page 1252 for the characters the suite
    # writes to the console; any other character it lacks becomes "?".
    BEST_FIT = {
        "\u0101": "a",     # a with macron
        "\u0130": "I",     # capital I with dot above
        "\u0131": "i",     # dotless i
        "\u03a3": "S",     # capital sigma
        "\u03a9": "O",     # capital omega
        "\u03b1": "a",     # alpha
        "\u03c3": "s",     # sigma
        "\u212a": "K",     # Kelvin sign
    }

    def module_name(self, binary):
        return "orvelle.exe"

    def full_path(self, cwd, arg):
        # GetFullPathNameW: "/" and "\" both separate, "." and ".." and
        # repeated separators are resolved textually, and Wine's drive Z: is
        # the Unix root.
        if arg.startswith("/"):
            return ntpath.normpath("Z:" + arg)
        if ntpath.isabs(arg):
            return ntpath.normpath(arg)
        return ntpath.normpath(windows_path(cwd) + "\\" + arg)

    def error_code(self, code):
        return self.ERRORS[code][0]

    def os_text(self, code):
        return self.ERRORS[code][1]

    def spell(self, arg):
        # An absolute path is typed with its drive; relative paths keep "/",
        # which the tool takes as a separator on every platform.
        return windows_path(arg) if arg.startswith("/") else arg

    def console_bytes(self, text):
        # WideCharToMultiByte with default flags: best fit, else "?" for each
        # UTF-16 code unit (so a surrogate pair gives two).
        out = bytearray()
        for c in text:
            if c in _ENC1252:
                out.append(_ENC1252[c])
            elif c in self.BEST_FIT:
                out += self.BEST_FIT[c].encode("ascii")
            else:
                out += b"??" if ord(c) > 0xFFFF else b"?"
        return bytes(out)

    def report_bytes(self, text):
        # The failure report is in the OEM code page.
        return text.encode("cp437", "replace")


def windows_path(unix_path):
    """Wine's drive Z: is the Unix root."""
    return "Z:" + unix_path.replace("/", "\\")


# ---------------------------------------------------------------------------
# Text helpers: console bytes, file bytes, expected logs and maps.
# ---------------------------------------------------------------------------

# Windows-1252 with its five unassigned bytes passed through as U+0081,
# U+008D, U+008F, U+0090 and U+009D, so that every byte decodes and encodes
# back unchanged.
_DEC1252 = []
for _b in range(256):
    try:
        _DEC1252.append(bytes([_b]).decode("cp1252"))
    except UnicodeDecodeError:
        _DEC1252.append(chr(_b))
_ENC1252 = {c: b for b, c in enumerate(_DEC1252)}


def ansi(text):
    """Text in Windows-1252; every character it lacks becomes one '?'."""
    return bytes(_ENC1252.get(c, 0x3F) for c in text)


def from_ansi(data):
    return "".join(_DEC1252[b] for b in data)


BOM = {
    "ansi": b"",
    "utf8": b"\xef\xbb\xbf",
    "utf16le": b"\xff\xfe",
    "utf16be": b"\xfe\xff",
}
_CODEC = {"utf8": "utf-8", "utf16le": "utf-16-le", "utf16be": "utf-16-be"}


def encode(text, enc):
    """File bytes of a text in one of the four file encodings, mark included."""
    if enc == "ansi":
        return ansi(text)
    return BOM[enc] + text.encode(_CODEC[enc], "surrogatepass")


def crlf(lines):
    return "".join(line + "\r\n" for line in lines)


def reference_url(name):
    """The map's name as the reference line gives it: control characters,
    space, '#', '%', '?', ':' and '\' as %XX, and the two characters that
    end a line of JavaScript (U+2028, U+2029) as their UTF-8 bytes in %XX."""
    out = []
    for c in name:
        if ord(c) < 0x20 or c in "\x7f #%?:\\":
            out.append("%%%02X" % ord(c))
        elif c in "\u2028\u2029":
            out.append("".join("%%%02X" % b for b in c.encode("utf-8")))
        else:
            out.append(c)
    return "".join(out)


def url(mapname="app.map"):
    return "//# sourceMappingURL=" + reference_url(mapname)


def js_out(lines, enc="ansi", mapname="app.map", added=True):
    """The JavaScript file as the tool writes it back."""
    return encode(crlf(([url(mapname)] if added else []) + list(lines)), enc)


def map_out(sources, mappings, enc="ansi", mapname="app.map", root="source", content=None,
            file=None):
    """The map file. `sources`, `mapname`, `root` and `file` are given exactly
    as they must appear between the quotes in the file (that is, already
    JSON-escaped); `content` lists the JSON values of "sourcesContent" (a
    quoted string or null) when there is one; "file" names the map unless
    `file` is given. `enc` "standard" is UTF-8 without a mark."""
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
    if enc == "standard":
        return crlf(lines).encode("utf-8")
    return encode(crlf(lines), enc)


def console(lines):
    """Standard output: each line ended by CR LF, in Windows-1252."""
    return PLATFORM.console_bytes(crlf(lines))


def HEAD(mapname="app.map", added=True):
    """The first console lines of every run that got to the rewrite."""
    lines = ["creating MAP file : " + mapname]
    if added:
        # The message carries its own CR before the line end.
        lines.append("adding map information to javascript file\r")
    return lines


def REF(src, num, prefix='mappit_1("'):
    """Console lines of a readable marker: an empty line and the reference."""
    return ["", "REFERENCE: %s : %s : @0 : %s" % (src, num, prefix)]


def NEW(src):
    return ["adding source file: " + src]


def FIRST(js, num):
    """Encoder lines of the first mapped line of a file (source index 0)."""
    return ["0 file last offset 0 = 0",
            "Encode 1 %d jsposn 0 file index 0 offset %d column 0" % (js, num - 1)]


RANGE_ERROR = ["ERangeError: EncodeBase64VLQ"]
NO_MAPPING = "No mapping for the Unicode character exists in the target multi-byte code page"

USAGE = "orvelle z:\\sourcemap\\test.js"
OPTIONS = ["--help", "--version", "--quiet", "--warnings", "--strict", "--source-root=",
           "--sources-content", "--standard"]
BAD_EXT = "Fileextension must be .js"


# ---------------------------------------------------------------------------
# Directory fixtures and snapshots.
# ---------------------------------------------------------------------------

class File:
    def __init__(self, data, mode=None):
        self.data, self.mode = data, mode


class Dir:
    def __init__(self, mode=None):
        self.mode = mode


class Link:
    def __init__(self, target):
        self.target = target


class Sparse:
    def __init__(self, size):
        self.size = size


DIR = Dir()
BIG = 16 << 20      # files above this size are compared by size and mtime


def _key(name):
    return os.fsdecode(name)


def snapshot(root):
    """Every entry below root: kind and content, keyed by relative path."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                result[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                result[rel] = ("dir",)
            elif st.st_size > BIG:
                result[rel] = ("big file", st.st_size, st.st_mtime_ns)
            else:
                try:
                    with open(full, "rb") as f:
                        result[rel] = ("file", f.read())
                except PermissionError:     # not running as root
                    result[rel] = ("unreadable file", st.st_size, st.st_mtime_ns)
    return result


def _entry(value):
    if isinstance(value, bytes):
        return ("file", value)
    if isinstance(value, File):
        return ("file", value.data)
    if isinstance(value, Dir):
        return ("dir",)
    if isinstance(value, Link):
        return ("link", value.target)
    raise TypeError(value)


def is_text(arg):
    """True for an argument that Windows can be handed: text or UTF-8 bytes."""
    if isinstance(arg, str):
        return True
    try:
        arg.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def mask_address(report):
    return re.sub(rb" at [0-9A-F]{8}\.\r\n", b" at XXXXXXXX.\r\n", report)


def lines_of(data):
    # Equal lists mean equal bytes (keepends), but a mismatch diffs by line.
    return data.splitlines(keepends=True)


# ---------------------------------------------------------------------------
# Base class.
# ---------------------------------------------------------------------------

class E2E(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="orvelle-e2e-"))
        os.chmod(self.base, 0o755)
        self.addCleanup(self._remove, self.base)

    @staticmethod
    def _remove(path):
        # Give the tree back to us (read-only directories, foreign owners).
        for dirpath, dirnames, _ in os.walk(path):
            for d in dirnames:
                p = os.path.join(dirpath, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        os.chmod(path, 0o755)
        shutil.rmtree(path, ignore_errors=True)

    # -- fixtures ----------------------------------------------------------

    def new_dir(self, files, owner=None):
        """A fresh case directory holding `files` (relative path -> content).
        The key "." sets the mode of the case directory itself."""
        d = tempfile.mkdtemp(dir=self.base)
        os.chmod(d, 0o755)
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
                    self.skipTest("no sparse file of %d bytes here: %s" % (value.size, e))
            else:
                data = value.data if isinstance(value, File) else value
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, 0o644)
                if isinstance(value, File) and value.mode is not None:
                    modes.append((path, value.mode))
        if owner is not None:
            uid, gid = owner
            for dirpath, dirnames, filenames in os.walk(d):
                os.lchown(dirpath, uid, gid)
                for n in dirnames + filenames:
                    os.lchown(os.path.join(dirpath, n), uid, gid)
        # Directory modes last, deepest first, so that files could be made.
        for path, mode in sorted(modes, key=lambda m: -len(m[0])):
            if mode is not None:
                os.chmod(path, mode)
        return d

    # -- running -----------------------------------------------------------

    def run_tool(self, cwd, args, prefix=(), stdout=subprocess.PIPE,
                 fsize=None, umask=0o022, close_stdout=False):
        cmd = list(prefix) + RUNNER + [ORVELLE] + list(args)

        def limit():
            if fsize is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
            if close_stdout:
                os.close(1)

        def once():
            proc = subprocess.run(cmd, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE,
                                  timeout=120, umask=umask, preexec_fn=limit)
            return proc.returncode, proc.stdout or b"", proc.stderr

        result = once()
        # The tool never ends with exit code 1 without a word on either
        # channel. Under Wine that comes, rarely, from a process that was
        # started without its standard handles; such a run says nothing about
        # the tool and is repeated once.
        if (isinstance(PLATFORM, WindowsPlatform) and result[0] == 1 and not result[1]
                and not result[2] and stdout == subprocess.PIPE):
            result = once()
        return result

    def report(self, kind, message):
        """The failure report on standard error."""
        dot = "." if message and not message.endswith(".") else ""
        text = "Exception %s in module %s at 00000000.\r\n%s%s\r\n\r\n" % (
            kind, PLATFORM.module_name(ORVELLE), message, dot)
        return PLATFORM.report_bytes(text)

    def open_error(self, cwd, rel, code):
        return self.report("EFOpenError", 'Cannot open file "%s". %s' % (
            PLATFORM.full_path(cwd, rel), PLATFORM.os_text(code)))

    def create_error(self, cwd, rel, code):
        return self.report("EFCreateError", 'Cannot create file "%s". %s' % (
            PLATFORM.full_path(cwd, rel), PLATFORM.os_text(code)))

    def run_in(self, d, args, out, rc=0, err=b"", changed=None, **run_opts):
        """Run in directory d and compare everything with what is expected.
        `out` is a list of console lines or raw bytes; `err` bytes or a
        function of d; `changed` maps relative paths to their new content
        (None: must be gone); every other entry must stay as it was."""
        before = snapshot(d)
        args = [PLATFORM.spell(a.format(dir=d)) if isinstance(a, str) else a for a in args]
        actual_rc, actual_out, actual_err = self.run_tool(d, args, **run_opts)
        expected_files = dict(before)
        for rel, value in (changed or {}).items():
            if value is None:
                expected_files.pop(_key(rel), None)
            else:
                expected_files[_key(rel)] = _entry(value)
        if callable(err):
            err = err(d)
        if isinstance(out, list):
            out = console(out)
        actual = {
            "exit code": actual_rc,
            "stdout": lines_of(actual_out),
            "stderr": lines_of(mask_address(actual_err)),
            "files": snapshot(d),
        }
        expected = {
            "exit code": rc,
            "stdout": lines_of(out),
            "stderr": lines_of(mask_address(err)),
            "files": expected_files,
        }
        self.assertEqual(actual, expected)
        return d

    def check(self, files, args, out, rc=0, err=b"", changed=None, owner=None, **run_opts):
        d = self.new_dir(files, owner=owner)
        return self.run_in(d, args, out, rc=rc, err=err, changed=changed, **run_opts)

    def check_js(self, data, js_lines, log, sources, mappings, enc="ansi", added=True):
        """One run on app.js holding `data`: the file is rewritten as
        `js_lines` (after the added reference line, if any) and app.map is
        written with `sources` and `mappings`."""
        return self.check(
            {"app.js": data}, ["app.js"], HEAD(added=added) + log,
            changed={"app.js": js_out(js_lines, enc, added=added),
                     "app.map": map_out(sources, mappings, enc)})

    def check_lines(self, lines, log, sources, mappings):
        """check_js for a Windows-1252 file of CR LF lines."""
        return self.check_js(ansi(crlf(lines)), lines, log, sources, mappings)


# ---------------------------------------------------------------------------
# Command line.
# ---------------------------------------------------------------------------

class CommandLineTests(E2E):
    # A directory with a bit of everything; a refused argument touches none
    # of it.
    FIXTURE = {
        "app.js": b"x;\r\n",
        "TEST.JS": b"x;\r\n",
        "test.Js": b"x;\r\n",
        "test.js.bak": b"x;\r\n",
        "x.js/inner.js": b"x;\r\n",
        "dir.js/readme": b"",
        "dangling.js": Link("nowhere.js"),
        "dirlink.js": Link("x.js"),
        "loop.js": Link("loop.js"),
        "notdir.txt": b"",
    }

    def test_refused_arguments(self):
        # Missing argument, wrong extension (tested before existence) and no
        # existing file: one line on stdout, exit code 2, nothing touched.
        cases = [
            ([], USAGE),
            ([""], USAGE),
            (["", ""], USAGE),
            (["TEST.JS"], BAD_EXT),
            (["test.Js"], BAD_EXT),
            (["test.js.bak"], BAD_EXT),
            (["app.js "], BAD_EXT),
            (["app"], BAD_EXT),
            (["dir\\"], BAD_EXT),
            (["x."], BAD_EXT),
            (["dir.js\\readme"], BAD_EXT),
            (["dir.js/readme"], BAD_EXT),
            (["missing.txt"], BAD_EXT),
            (["missing.js"], "Could not find missing.js"),
            (["./missing.js"], "Could not find ./missing.js"),
            (["missing.js", "app.js"], "Could not find missing.js"),
            (["x.js"], "Could not find x.js"),
            (["dangling.js"], "Could not find dangling.js"),
            (["dirlink.js"], "Could not find dirlink.js"),
            (["loop.js"], "Could not find loop.js"),
            (["sub/a.js"], "Could not find sub/a.js"),
            (["sub\\a.js"], "Could not find sub\\a.js"),
            (["notdir.txt/a.js"], "Could not find notdir.txt/a.js"),
            (["a" * 300 + ".js"], "Could not find " + "a" * 300 + ".js"),
            # POSIX shows a byte argument as it came. A Windows argument is
            # UTF-16 (Wine reads the bytes as UTF-8), shown in code page 1252.
            ([b"m\xe4ssing.js"], b"Could not find m\xe4ssing.js\r\n"),
            ([b"m\xc3\xa4ssing.js"], b"Could not find m\xc3\xa4ssing.js\r\n"
             if PLATFORM.posix else console(["Could not find m\xe4ssing.js"])),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                if not PLATFORM.posix and not all(map(is_text, args)):
                    self.skipTest("Windows arguments are text, not bytes")
                out = line if isinstance(line, bytes) else [line]
                self.check(self.FIXTURE, args, out, rc=2)

    def test_help_and_version(self):
        # Only as the first argument: the help starts with the usage line, the
        # version comes from the build; both end the run with exit code 0 and
        # touch nothing. Anywhere else, or spelt otherwise, they are names.
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(orvelle VERSION (\S+)", f.read()).group(1)
        version_line = ansi("orvelle " + version + PLATFORM.eol)
        self.check(self.FIXTURE, ["-V"], version_line)
        self.check(self.FIXTURE, ["--version", "app.js"], version_line)
        self.check(self.FIXTURE, ["-q", "--version", "app.js"], version_line)
        for flag in ("-h", "--help"):
            with self.subTest(flag=flag):
                d = self.new_dir(self.FIXTURE)
                before = snapshot(d)
                rc, out, err = self.run_tool(d, [flag])
                self.assertEqual((rc, err, snapshot(d)), (0, b"", before))
                lines = lines_of(out)
                self.assertEqual(lines[0], ansi(USAGE + PLATFORM.eol))
                self.assertIn(ansi("Exit codes (with several files, the highest of theirs):"
                                   + PLATFORM.eol), out)
                # One line for every option, each ending as the help's lines do.
                for option in OPTIONS:
                    self.assertEqual(sum(1 for line in lines
                                         if re.match(rb"\s+(-\w, )?" + re.escape(option.encode()),
                                                     line)), 1, option)
                self.assertTrue(all(line.endswith(PLATFORM.eol.encode()) for line in lines))
                if PLATFORM.posix:
                    self.assertNotIn(b"\r", out)
        for args, line in [(["--HELP"], BAD_EXT), (["-v"], BAD_EXT), (["--help.js"], "Could not find --help.js")]:
            with self.subTest(args=args):
                self.check(self.FIXTURE, args, [line], rc=2)

    def test_accepted_arguments(self):
        # The directory part ends at the last separator: "/" on POSIX, where
        # "\" and ":" are characters of a name, and "\", ":" or "/" on
        # Windows. The map goes beside the JavaScript file and the reference
        # line names the map without any directory (a ":" or "\" in its name
        # escaped as %3A and %5C).
        posix = PLATFORM.posix
        cases = [
            # args, file path, map path, map name
            (["app.js", "other.js"], "app.js", "app.map", "app.map"),
            (["", "app.js"], "app.js", "app.map", "app.map"),
            (["sub/app.js"], "sub/app.js", "sub/app.map", "app.map"),
            (["./sub//app.js"], "sub/app.js", "sub/app.map", "app.map"),
            (["sub/../app.js"], "app.js", "app.map", "app.map"),
            (["my dir/app.js"], "my dir/app.js", "my dir/app.map", "app.map"),
            (["{dir}/sub/app.js"], "sub/app.js", "sub/app.map", "app.map"),
            # A file named "c:app.js" on POSIX; app.js in the current
            # directory of drive Z: (Wine's drive of the Unix root) on Windows.
            (["c:app.js"], "c:app.js", "c:app.map", "c:app.map"),
            (["Z:app.js"], "app.js", "app.map", "app.map"),
            (["a:b.js"], "a:b.js", "a:b.map", "a:b.map"),
            (["sub/x:y\\z.js"], "sub/x:y\\z.js", "sub/x:y\\z.map", "x:y\\z.map"),
            # A file named "sub\app.js" on POSIX; app.js in sub on Windows.
            (["sub\\app.js"], *(("sub\\app.js", "sub\\app.map", "sub\\app.map") if posix
                                else ("sub/app.js", "sub/app.map", "app.map"))),
            # The extension's "." may come before a "\" on POSIX.
            (["sub\\a.b\\app.js"], *(("sub\\a.b\\app.js", "sub\\a.b\\app.map", "sub\\a.b\\app.map")
                                     if posix else ("sub/a.b/app.js", "sub/a.b/app.map", "app.map"))),
            (["x.y/app.min.js"], "x.y/app.min.js", "x.y/app.min.map", "app.min.map"),
            ([".js"], ".js", ".map", ".map"),
        ]
        for args, js, mp, name in cases:
            with self.subTest(args=args):
                if posix and args == ["Z:app.js"]:
                    self.skipTest("a drive on Windows only")
                if not posix and args == ["c:app.js"]:
                    self.skipTest("c: is a drive on Windows, not part of a name")
                if not posix and ":" in args[0] and args != ["Z:app.js"]:
                    self.skipTest("no file name holds \":\" on Windows")
                files = {js: b"x;", "sub/": DIR}
                self.check(files, args, HEAD(name),
                           changed={js: js_out(["x;"], mapname=name),
                                    mp: map_out([], "A;A;", mapname=name.replace("\\", "\\\\"))})

    def test_link_to_file_is_written_through(self):
        # The link stays a link; its target gets the new content; the map
        # goes beside the link, named after the link.
        files = {"l.js": Link("t/real.js"), "t/real.js": b"x;"}
        self.check(files, ["l.js"], HEAD("l.map"),
                   changed={"t/real.js": js_out(["x;"], mapname="l.map"),
                            "l.map": map_out([], "A;A;", mapname="l.map")})

    def test_relative_link_in_subdirectory(self):
        # A relative link target is taken from the link's own directory.
        files = {"sub/l.js": Link("../t/real.js"), "t/real.js": b"x;"}
        self.check(files, ["sub/l.js"], HEAD("l.map"),
                   changed={"t/real.js": js_out(["x;"], mapname="l.map"),
                            "sub/l.map": map_out([], "A;A;", mapname="l.map")})

    def test_link_to_another_file_system(self):
        # The replacement is made beside the link's target, so a target on
        # another file system is written too, and nothing is left behind.
        shm = "/dev/shm"
        if not os.path.isdir(shm) or os.stat(shm).st_dev == os.stat(self.base).st_dev:
            self.skipTest("no second file system at /dev/shm")
        other = tempfile.mkdtemp(dir=shm, prefix="orvelle-e2e-")
        self.addCleanup(shutil.rmtree, other, True)
        with open(os.path.join(other, "real.js"), "wb") as f:
            f.write(b"x;")
        with open(os.path.join(other, "real.map"), "wb") as f:
            f.write(b"old")
        self.check({"app.js": Link(other + "/real.js"), "app.map": Link(other + "/real.map")},
                   ["app.js"], HEAD())
        self.assertEqual(snapshot(other), {"real.js": ("file", js_out(["x;"])),
                                           "real.map": ("file", map_out([], "A;A;"))})

    def test_existing_map_link_is_written_through(self):
        files = {"app.js": b"x;", "app.map": Link("t/real.map"), "t/real.map": b"old"}
        self.check(files, ["app.js"], HEAD(),
                   changed={"app.js": js_out(["x;"]),
                            "t/real.map": map_out([], "A;A;")})

    def test_map_leading_to_the_javascript_file_is_refused(self):
        # A map path that leads to the JavaScript file (a link to it, a hard
        # link, or both names linked to one file elsewhere) would replace
        # it: the run fails before either file is written.
        def refused(rel):
            return lambda d: self.report("EFCreateError", 'Cannot create file "%s". It leads '
                                         "to the JavaScript file itself" %
                                         PLATFORM.full_path(d, rel))

        cases = [
            ("link", {"app.js": b"var a = 1;\n", "app.map": Link("app.js")}, "app.js"),
            ("both linked elsewhere", {"lib/app.js": b"var a = 1;\n",
                                       "dist/app.js": Link("../lib/app.js"),
                                       "dist/app.map": Link("../lib/app.js")}, "dist/app.js"),
        ]
        for name, files, arg in cases:
            with self.subTest(name):
                self.check(files, [arg], ["creating MAP file : app.map"], rc=1,
                           err=refused(arg[:-3] + ".map"))
        with self.subTest("hard link"):
            d = self.new_dir({"app.js": b"var a = 1;\n"})
            os.link(os.path.join(d, "app.js"), os.path.join(d, "app.map"))
            self.run_in(d, ["app.js"], ["creating MAP file : app.map"], rc=1,
                        err=refused("app.map"))

    def test_byte_names(self):
        # Any byte path works on POSIX; names are Windows-1252 text inside the
        # tool, and a file without a mark gets the name's bytes back as they
        # are. A file with a UTF-8 or UTF-16 mark gets the characters that the
        # bytes spell as UTF-8 (the reference and "file"), or, for bytes that
        # are not UTF-8, their Windows-1252 characters. Windows names are
        # UTF-16 text (Wine keeps them in UTF-8 on disk): the same bytes name
        # "äpp.js" there. The console shows the name as it came.
        posix = PLATFORM.posix
        cases = [
            # file, map, encoding, map name in the files, map name on the console
            (b"\xe4pp.js", b"\xe4pp.map", "ansi", "äpp.map", b"\xe4pp.map"),
            (b"\xe4pp.js", b"\xe4pp.map", "utf8", "äpp.map", b"\xe4pp.map"),
            (b"\xc3\xa4pp.js", b"\xc3\xa4pp.map", "ansi", "Ã¤pp.map" if posix else "äpp.map",
             b"\xc3\xa4pp.map" if posix else b"\xe4pp.map"),
            (b"\xc3\xa4pp.js", b"\xc3\xa4pp.map", "utf8", "äpp.map",
             b"\xc3\xa4pp.map" if posix else b"\xe4pp.map"),
            (b"\xc3\xa4pp.js", b"\xc3\xa4pp.map", "utf16le", "äpp.map",
             b"\xc3\xa4pp.map" if posix else b"\xe4pp.map"),
            (b"\xf0\x9f\x98\x80 \xe2\x82\xac.js", b"\xf0\x9f\x98\x80 \xe2\x82\xac.map", "utf16be",
             "\U0001f600 €.map", b"\xf0\x9f\x98\x80 \xe2\x82\xac.map" if posix else b"?? \x80.map"),
            # Overlong and truncated sequences are no UTF-8.
            (b"\xc0\xafx\xc3.js", b"\xc0\xafx\xc3.map", "utf8", "À¯xÃ.map", b"\xc0\xafx\xc3.map"),
            # A line break of JavaScript inside the name stays in the reference.
            (b"a\xe2\x80\xa8b.js", b"a\xe2\x80\xa8b.map", "utf8", "a\u2028b.map",
             b"a\xe2\x80\xa8b.map" if posix else b"a?b.map"),
        ]
        for js, mp, enc, name, shown in cases:
            with self.subTest(name=js, enc=enc):
                if not posix and not is_text(js):
                    self.skipTest("Windows names are text, not bytes")
                out = (b"creating MAP file : " + shown
                       + b"\r\nadding map information to javascript file\r\r\n")
                self.check({js: encode("x;", enc)}, [js], out,
                           changed={js: js_out(["x;"], enc, mapname=name),
                                    mp: map_out([], "A;A;", enc, mapname=name)})


# ---------------------------------------------------------------------------
# JavaScript rewrite: reference line, line breaks, encodings.
# ---------------------------------------------------------------------------

class RewriteTests(E2E):

    def test_line_breaks(self):
        # CR, LF and CR LF each end a line, LF CR ends two, a break at the
        # very end adds no line; the file is written back with CR LF after
        # every line. Each line gets one unmapped group.
        cases = [
            (b"a\rb", ["a", "b"]),
            (b"a\nb", ["a", "b"]),
            (b"a\n\rb", ["a", "", "b"]),
            (b"a\r\r\nb", ["a", "", "b"]),
            (b"a\r\n\r\nb", ["a", "", "b"]),
            (b"a\rb\nc\r\nd", ["a", "b", "c", "d"]),
            (b"a", ["a"]),
            (b"a\r", ["a"]),
            (b"a\r\n\r\n", ["a", ""]),
            (b"a\n\n", ["a", ""]),
            (b"\r\n", [""]),
            (b"\n\n", ["", ""]),
            (b"\r", [""]),
            (b"a\x0bb\x0cc\x85d", ["a\x0bb\x0cc\u2026d"]),
        ]
        for data, lines in cases:
            with self.subTest(data=data):
                self.check_js(data, lines, [], [], "A;" * (len(lines) + 1))

    def test_empty_and_mark_only_files(self):
        # The added line is the only line; the map has the file's encoding
        # and mark.
        for enc in ("ansi", "utf8", "utf16le", "utf16be"):
            with self.subTest(enc=enc):
                self.check_js(BOM[enc], [], [], [], "A;", enc=enc)

    def test_mark_recognition(self):
        # Only EF BB BF, FF FE and FE FF are marks; shorter prefixes are
        # Windows-1252 text. An odd last byte after a UTF-16 mark is ignored.
        cases = [
            (b"\xef\xbb", "ansi", ["ï»"]),
            (b"\xff", "ansi", ["ÿ"]),
            (b"\xfe", "ansi", ["þ"]),
            (b"\xff\xfeA\x00B", "utf16le", ["A"]),
            (b"\xff\xfe\x00\x00A\x00", "utf16le", ["\x00A"]),
            (b"\xfe\xff\x00A\x00\r\x00\n", "utf16be", ["A"]),
            (b"\xef\xbb\xbf\xef\xbb\xbfx", "utf8", ["\ufeffx"]),
            (b"\xfe\xff\xff\xfe", "utf16be", ["\ufffe"]),
        ]
        for data, enc, lines in cases:
            with self.subTest(data=data):
                self.check_js(data, lines, [], [], "A;" * (len(lines) + 1), enc=enc)

    def test_undecodable_files(self):
        # Invalid UTF-8 after the UTF-8 mark and exactly one byte after a
        # UTF-16 mark fail the load: report, exit code 1, nothing written.
        cases = [
            b"\xef\xbb\xbf\xc3\x28",
            b"\xef\xbb\xbfa\xff",
            b"\xef\xbb\xbf\xc0\x80",
            b"\xef\xbb\xbf\xed\xa0\x80",
            b"\xef\xbb\xbf\xf4\x90\x80\x80",
            b"\xef\xbb\xbfx\xe2\x82",
            b"\xff\xfeA",
            b"\xfe\xffA",
        ]
        for data in cases:
            with self.subTest(data=data):
                self.check({"app.js": data}, ["app.js"], HEAD(added=False), rc=1,
                           err=self.report("EEncodingError", NO_MAPPING))

    def test_windows_1252_file_round_trips_every_byte(self):
        # Without a mark every byte sequence (control characters, 80..FF,
        # the unassigned 81 8D 8F 90 9D) is written back unchanged, and the
        # console and the map show the same bytes.
        high = from_ansi(bytes(range(0x80, 0x100)))
        low = from_ansi(bytes(b for b in range(1, 0x20) if b not in (10, 13)))
        name = from_ansi(b"\x80\x81\x8d\x8f\x90\x9d\xe4\xff.src")
        marker = 'mappit_1("%s:2")' % name
        prefixed = from_ansi(b"\x81\x8d\x8f\x90\x9d\xe4\xff12") + marker
        lines = [high, low, marker, prefixed]
        log = (REF(name, 2) + NEW(name) + FIRST(3, 2)
               + REF(name, 2, from_ansi(b"\x81\x8d\x8f\x90\x9d\xe4\xff12m"))
               + ["0 file last offset 1 = 1",
                  "Encode 1 4 jsposn 0 file index 0 offset 0 column 0"])
        self.check_lines(lines, log, [name], "A;A;A;A,AACA;A,AAAA;")

    def test_unicode_files_keep_every_character(self):
        # UTF-8 and UTF-16 files keep characters that Windows-1252 lacks, in
        # the file and in the map; the console shows one "?" for each such
        # character (a surrogate pair is one character). The reference line
        # shows the first 10 UTF-16 code units of the line.
        lines = [
            "// Grüße, € – ж 😀 \u2028 \u0085",
            'mappit_1("жÄ😀\u0081€ā.src:2"); s = "naïve";',
            '😀ж😀жmappit_1("ß.src:4")',
            'a😀😀😀😀😀mappit_1("ß.src:5")',
        ]
        log = (REF("жÄ😀\u0081€ā.src", 2) + NEW("жÄ😀\u0081€ā.src") + FIRST(2, 2)
               + REF("ß.src", 4, "😀ж😀жmapp") + NEW("ß.src")
               + ["1 file last offset 1 = 0",
                  "Encode 1 3 jsposn 0 file index 1 offset 2 column 0"]
               # 1 + 4 pairs + a lone high surrogate: a and five "?".
               + REF("ß.src", 5, "a😀😀😀😀\ud83d")
               + ["1 file last offset 3 = 3",
                  "Encode 1 4 jsposn 0 file index 1 offset 1 column 0"])
        for enc in ("utf8", "utf16le", "utf16be"):
            with self.subTest(enc=enc):
                self.check_js(encode("\n".join(lines), enc), lines, log,
                              ["жÄ😀\u0081€ā.src", "ß.src"], "A;A;A,AACA;A,ACEA;A,AACA;", enc=enc)

    def test_unpaired_surrogate_in_utf16(self):
        # UTF-16 text is not validated: an unpaired surrogate is kept in the
        # file and the map, and shown as one "?" on the console.
        lines = ['mappit_1("\udc00.src:1")']
        self.check_js(encode(lines[0], "utf16le"), lines,
                      REF("\udc00.src", 1) + NEW("\udc00.src") + FIRST(1, 1),
                      ["\udc00.src"], "A;A,AAAA;", enc="utf16le")

    def test_many_and_long_lines(self):
        self.check_lines(["x;"] * 100000, [], [], "A;" * 100001)
        self.check_lines(["x" * 1000000, 'mappit_1("a.src:1")'],
                         REF("a.src", 1) + NEW("a.src") + FIRST(2, 1), ["a.src"], "A;A;A,AAAA;")

    def test_large_file_logs_as_a_small_one(self):
        # Over 1 MiB of text, with far more log than a quarter of the file:
        # the log that waits for the save and the log after it keep their order.
        count = 30000
        lines = ['mappit_1("a.src:%d"); // a line of some length to fill the file' % n
                 for n in range(1, count + 1)]
        log = REF("a.src", 1) + NEW("a.src") + FIRST(1, 1)
        for n in range(2, count + 1):
            log += REF("a.src", n) + ["0 file last offset %d = %d" % (n - 2, n - 2),
                                      "Encode 1 %d jsposn 0 file index 0 offset 1 column 0" % n]
        self.check_lines(lines, log, ["a.src"], "A;A,AAAA;" + "A,AACA;" * (count - 1))

    def test_existing_map_is_replaced_whole(self):
        self.check({"app.js": b"x;", "app.map": b"j" * 10000}, ["app.js"], HEAD(),
                   changed={"app.js": js_out(["x;"]), "app.map": map_out([], "A;A;")})

    def test_nul_inside_lines(self):
        # U+0000 is an ordinary character: kept in the file, written raw on
        # the console, escaped in the map.
        lines = ["a\x00b", 'mappit_1("s\x00.src:1")']
        self.check_lines(lines, REF("s\x00.src", 1) + NEW("s\x00.src") + FIRST(2, 1),
                         ["s\\u0000.src"], "A;A;A,AAAA;")

    def test_existing_reference(self):
        # "sourceMappingURL" anywhere in the text (case-sensitive) means no
        # added line and no message; the file is still rewritten with CR LF.
        cases = [
            (b"a;\n//# sourceMappingURL=other.map\nb;",
             ["a;", "//# sourceMappingURL=other.map", "b;"], False, "A;A;A;"),
            (b'var s = "sourceMappingURL";', ['var s = "sourceMappingURL";'], False, "A;"),
            (b"var xsourceMappingURLy;\r", ["var xsourceMappingURLy;"], False, "A;"),
            (b'mappit_1("x") // sourceMappingURL', ['mappit_1("x") // sourceMappingURL'], False, "A;"),
            (b"//# sourcemappingurl=app.map", ["//# sourcemappingurl=app.map"], True, "A;A;"),
            (b"sourceMappingUR\nL", ["sourceMappingUR", "L"], True, "A;A;A;"),
        ]
        for data, lines, added, mappings in cases:
            with self.subTest(data=data):
                self.check({"app.js": data}, ["app.js"], HEAD(added=added),
                           changed={"app.js": js_out(lines, added=added),
                                    "app.map": map_out([], mappings)})

    def test_reference_in_unicode_file(self):
        lines = ["//# sourceMappingURL=x.map", "ж;"]
        self.check({"app.js": encode("\n".join(lines), "utf16le")}, ["app.js"],
                   HEAD(added=False),
                   changed={"app.js": js_out(lines, "utf16le", added=False),
                            "app.map": map_out([], "A;A;", "utf16le")})

    def test_mapped_reference_line(self):
        # A marker on line 0 (the text already names sourceMappingURL).
        lines = ['mappit_1("a.src:1") // sourceMappingURL']
        self.check({"app.js": ansi(lines[0])}, ["app.js"],
                   HEAD(added=False) + REF("a.src", 1) + NEW("a.src") + FIRST(0, 1),
                   changed={"app.js": js_out(lines, added=False),
                            "app.map": map_out(["a.src"], "A,AAAA;")})

    def test_running_twice(self):
        # The second run adds no second reference line, leaves the file
        # as it is and writes the same map again.
        lines = ["var a;", 'mappit_1("main.src:3"); a = 1;']
        log = REF("main.src", 3) + NEW("main.src") + FIRST(2, 3)
        js = js_out(lines)
        mp = map_out(["main.src"], "A;A;A,AAEA;")
        d = self.check({"app.js": b"var a;\nmappit_1(\"main.src:3\"); a = 1;"}, ["app.js"],
                       HEAD() + log, changed={"app.js": js, "app.map": mp})
        self.run_in(d, ["app.js"], HEAD(added=False) + log)

    def test_permission_bits(self):
        # A replaced file keeps its permission bits; a new map gets 0666
        # less the umask.
        if not PLATFORM.posix:
            self.skipTest("POSIX permission bits")
        for umask, js_mode, map_mode, new_map_mode in [(0o022, 0o640, 0o600, 0o644),
                                                       (0o027, 0o755, None, 0o640)]:
            with self.subTest(umask=oct(umask)):
                files = {"app.js": File(b"x;", js_mode)}
                changed = {"app.js": js_out(["x;"]), "app.map": map_out([], "A;A;")}
                if map_mode is not None:
                    files["app.map"] = File(b"old", map_mode)
                d = self.check(files, ["app.js"], HEAD(), changed=changed, umask=umask)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, "app.js")).st_mode), js_mode)
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(d, "app.map")).st_mode),
                                 map_mode if map_mode is not None else new_map_mode)


# ---------------------------------------------------------------------------
# Marker scan, source registry and the map file.
# ---------------------------------------------------------------------------

class ScanTests(E2E):

    def test_typical_run(self):
        # The tool's typical run: two sources, four lines (one added).
        lines = ["var a;", 'mappit_1("main.src:3"); a = 1;', 'mappit_1("util.src:8"); f();']
        log = [
            "", 'REFERENCE: main.src : 3 : @0 : mappit_1("',
            "adding source file: main.src",
            "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 2 column 0",
            "", 'REFERENCE: util.src : 8 : @0 : mappit_1("',
            "adding source file: util.src",
            "1 file last offset 2 = 0",
            "Encode 1 3 jsposn 0 file index 1 offset 5 column 0",
        ]
        d = self.check_lines(lines, log, ["main.src", "util.src"], "A;A;A,AAEA;A,ACKA;")
        # The whole map, spelled out once.
        with open(os.path.join(d, "app.map"), "rb") as f:
            self.assertEqual(f.read(), (
                b'{ \r\n"version": 3,\r\n"file" : "app.map",\r\n'
                b'"sourceRoot" : "source", \r\n "sources": [ \r\n'
                b'"main.src"\r\n,\r\n"util.src"\r\n\r\n],\r\n'
                b'"mappings": "A;A;A,AAEA;A,ACKA;"\r\n}\r\n'))

    def test_whole_file(self):
        # An unreadable marker (no ":") gets the unmapped group like any
        # other line, so line k of "mappings" is line k of the file.
        lines = ["var a = 1;", 'mappit_1("main.src:1"); a = 2;', 'mappit_1("main.src");',
                 'mappit_1("util.src:7"); b();', "}"]
        log = [
            "", 'REFERENCE: main.src : 1 : @0 : mappit_1("',
            "adding source file: main.src",
            "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 0 column 0",
            "", 'REFERENCE: util.src : 7 : @0 : mappit_1("',
            "adding source file: util.src",
            "1 file last offset 0 = 0",
            "Encode 1 4 jsposn 0 file index 1 offset 6 column 0",
        ]
        self.check_lines(lines, log, ["main.src", "util.src"], "A;A;A,AAAA;A;A,ACMA;A;")

    def test_mapping_state(self):
        # Relative fields against the previous mapped line, whatever its
        # source; the first one counts from line 1. Line 0 is the added one.
        cases = [
            (["x;", "y;"], [], [], "A;A;A;"),
            (['mappit_1("a.src:1")'],
             REF("a.src", 1) + NEW("a.src") + FIRST(1, 1), ["a.src"], "A;A,AAAA;"),
            (["x;", "x;", "x;", 'mappit_1("a.src:10")'],
             REF("a.src", 10) + NEW("a.src") + FIRST(4, 10), ["a.src"], "A;A;A;A;A,AASA;"),
            (['mappit_1("a.src:1")', 'mappit_1("b.src:1")', 'mappit_1("a.src:2")', "x;",
              'mappit_1("b.src:7")'],
             REF("a.src", 1) + NEW("a.src") + FIRST(1, 1)
             + REF("b.src", 1) + NEW("b.src")
             + ["1 file last offset 0 = 0", "Encode 1 2 jsposn 0 file index 1 offset 0 column 0"]
             + REF("a.src", 2)
             + ["0 file last offset 0 = 0", "Encode 1 3 jsposn 0 file index 0 offset 1 column 0"]
             + REF("b.src", 7)
             + ["1 file last offset 1 = 0", "Encode 1 5 jsposn 0 file index 1 offset 5 column 0"],
             ["a.src", "b.src"], "A;A,AAAA;A,ACAA;A,ADCA;A;A,ACKA;"),
            (['mappit_1("a.src:10")', 'mappit_1("a.src:3")'],
             REF("a.src", 10) + NEW("a.src") + FIRST(1, 10)
             + REF("a.src", 3)
             + ["0 file last offset 9 = 9", "Encode 1 2 jsposn 0 file index 0 offset -7 column 0"],
             ["a.src"], "A;A,AASA;A,AAPA;"),
            (['mappit_1("a.src:1073741824")'],
             REF("a.src", 1073741824) + NEW("a.src") + FIRST(1, 1073741824),
             ["a.src"], "A;A,AA+/////BA;"),
            (["x;", 'mappit_1("x")', "x;", 'mappit_1("a.src:3")'],
             REF("a.src", 3) + NEW("a.src") + FIRST(4, 3), ["a.src"], "A;A;A;A;A,AAEA;"),
        ]
        for lines, log, sources, mappings in cases:
            with self.subTest(lines=lines):
                self.check_lines(lines, log, sources, mappings)

    def test_encoding_failure(self):
        # A first marker naming line 1073741825 cannot be encoded: the source
        # stays registered and listed, the line gets "A;", the state is
        # unchanged for the next marker.
        lines = ['mappit_1("a.src:1073741825")', "x;", 'mappit_1("a.src:2")',
                 'mappit_1("b.src:1073741826")', 'mappit_1("b.src:3")']
        log = (REF("a.src", 1073741825) + NEW("a.src") + RANGE_ERROR
               + REF("a.src", 2) + FIRST(3, 2)
               + REF("b.src", 1073741826) + NEW("b.src") + RANGE_ERROR
               + REF("b.src", 3)
               + ["1 file last offset 1 = 0", "Encode 1 5 jsposn 0 file index 1 offset 1 column 0"])
        self.check_lines(lines, log, ["a.src", "b.src"], "A;A;A;A,AACA;A;A,ACCA;")

    def test_marker_forms(self):
        # What a line is taken for: (line, console lines, group of the line).
        # Lines without a readable marker get "A;"; a marker with ":" but no
        # number of at least 1 shows one empty console line.
        cases = [
            ('mappit_1("main.src:12");', REF("main.src", 12) + NEW("main.src") + FIRST(1, 12), "A,AAWA;"),
            ('  x = 1; mappit_1("lib/util.src:7") // note',
             REF("lib/util.src", 7, "  x = 1; m") + NEW("lib/util.src") + FIRST(1, 7), "A,AAMA;"),
            ('f(); mappit_1("main.src:$10")',
             REF("main.src", 16, "f(); mappi") + NEW("main.src") + FIRST(1, 16), "A,AAeA;"),
            ('mappit_1("main.src:3") + g("q")', REF("main.src", 3) + NEW("main.src") + FIRST(1, 3), "A,AAEA;"),
            ('mappit_1("main.src:12"); mappit_1("util.src:3");',
             REF("main.src", 12) + NEW("main.src") + FIRST(1, 12), "A,AAWA;"),
            ('mappit_1 mappit_1("main.src:3")',
             REF("main.src", 3, "mappit_1 m") + NEW("main.src") + FIRST(1, 3), "A,AAEA;"),
            ('mappit_1(":5")', REF("", 5) + NEW("") + FIRST(1, 5), "A,AAIA;"),
            ('mappit_1("%s:1")' % ("n" * 3000), REF("n" * 3000, 1) + NEW("n" * 3000) + FIRST(1, 1),
             "A,AAAA;"),
            ('mappit_1("main.src:2147483647")', REF("main.src", 2147483647) + NEW("main.src") + RANGE_ERROR, "A;"),
            ("var a = 1;", [], "A;"),
            ('MAPPIT_1("main.src:5")', [], "A;"),
            ('mappit_1( "main.src:5")', [], "A;"),
            ('mappit_1("main.src");', [], "A;"),
            ('mappit_1("main.src:12"', [], "A;"),
            ('mappit_1("")', [], "A;"),
            ('mappit_1(")', [], "A;"),
            ('mappit_1("a")+b("c:5")', [], "A;"),
            ('mappit_1("x") mappit_1("a.src:1")', [], "A;"),
            ('mappit_1("C:\\src\\main.src:12");', [""], "A;"),
            ('mappit_1("main.src:0");', [""], "A;"),
            ('mappit_1("main.src:-4");', [""], "A;"),
            ('mappit_1("main.src:12 ");', [""], "A;"),
            ('mappit_1("main.src:3", "x")', [""], "A;"),
            ('mappit_1("main.src:2147483648")', [""], "A;"),
        ]
        for line, log, group in cases:
            with self.subTest(line=line):
                sources = [s[len("adding source file: "):] for s in log
                           if s.startswith("adding source file: ")]
                self.check_lines([line], log, sources, "A;" + group)

    def test_number_rule(self):
        # The text after the first ":": leading blanks, one sign, decimal
        # within 32 bits or a hexadecimal prefix with up to eight significant
        # digits read as two's complement, nothing after the digits.
        mapped = [
            ("12", 12, "A,AAWA;"), ("0012", 12, "A,AAWA;"),
            ("00000000000000000012", 12, "A,AAWA;"), ("   12", 12, "A,AAWA;"),
            ("+12", 12, "A,AAWA;"), ("$10", 16, "A,AAeA;"), ("x10", 16, "A,AAeA;"),
            ("X10", 16, "A,AAeA;"), ("0x10", 16, "A,AAeA;"), ("0X10", 16, "A,AAeA;"),
            ("$0000000010", 16, "A,AAeA;"), ("  +$a", 10, "A,AASA;"), ("0xA", 10, "A,AASA;"),
            ("-$FFFFFFFF", 1, "A,AAAA;"), ("-0xFFFFFFF4", 12, "A,AAWA;"),
            ("+0x10", 16, "A,AAeA;"), ("$aBc", 2748, "A,AA2rFA;"),
            ("-$00000000FFFFFFFF", 1, "A,AAAA;"),
            ("1073741824", 1073741824, "A,AA+/////BA;"),
        ]
        # Read, but too far from the previous line to be encoded.
        failing = [("2147483647", 2147483647), ("$7FFFFFFF", 2147483647),
                   ("1073741825", 1073741825), ("-0x80000001", 2147483647)]
        unreadable = ["", "0", "-4", "-0", "12 ", "\t12", "- 5", "+-5", "++5", "1.0", "1e3",
                      "12)", "12a", "2147483648", "-2147483649", "-2147483648", "$", "0x", "x",
                      "$FFFFFFFF", "$80000000", "-0x80000000", "$100000000", "$-5", "0x-5",
                      "0b101", "$G", "1 2", "٣", "-x10", "$00000000FFFFFFFF"]
        for text, num, group in mapped:
            with self.subTest(number=text):
                self.check_lines(['mappit_1("m.src:%s")' % text],
                                 REF("m.src", num) + NEW("m.src") + FIRST(1, num),
                                 ["m.src"], "A;" + group)
        for text, num in failing:
            with self.subTest(number=text):
                self.check_lines(['mappit_1("m.src:%s")' % text],
                                 REF("m.src", num) + NEW("m.src") + RANGE_ERROR,
                                 ["m.src"], "A;A;")
        for text in unreadable:
            with self.subTest(number=text):
                self.check_js(encode('mappit_1("m.src:%s")' % text, "utf8"),
                              ['mappit_1("m.src:%s")' % text], [""], [], "A;A;", enc="utf8")

    def test_case_insensitive_registry(self):
        # A later spelling that equals a registered name (same UTF-16 length,
        # simple case folding) gets the registered index; the first spelling
        # is the one listed.
        same = [("Main.src", "MAIN.SRC"), ("äb.src", "ÄB.src"), ("σα.src", "ΣΑ.src"),
                ("ς.src", "Σ.src"), ("k.src", "\u212a.src"), ("ǅ.src", "Ǆ.src"), ("", "")]
        different = [("main.src", "Main.src "), ("Main.src", "Main.sr"),
                     ("straße.src", "STRASSE.src"),
                     ("a.src", "b.src"), ("i.src", "ı.src"), ("i.src", "İ.src")]
        # Beyond that the user's locale decides. Case folding pairs the
        # Deseret letters; Windows' sorting tables (CompareStringW under
        # Wine's en-US) do not, but take sharp s for "ss" and the ligature
        # for "ff".
        locale = [("𐐨.src", "𐐀.src"), ("ßff.src", "ssﬀ.src")]
        (same if PLATFORM.posix else different).append(locale[0])
        (different if PLATFORM.posix else same).append(locale[1])
        for first, second, is_same in ([(a, b, True) for a, b in same]
                                       + [(a, b, False) for a, b in different]):
            with self.subTest(first=first, second=second):
                lines = ['mappit_1("%s:1")' % first, 'mappit_1("%s:2")' % second]
                log = REF(first, 1) + NEW(first) + FIRST(1, 1) + REF(second, 2)
                if is_same:
                    log += ["0 file last offset 0 = 0",
                            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0"]
                    sources, mappings = [first], "A;A,AAAA;A,AACA;"
                else:
                    log += NEW(second) + ["1 file last offset 0 = 0",
                                          "Encode 1 2 jsposn 0 file index 1 offset 1 column 0"]
                    sources, mappings = [first, second], "A;A,AAAA;A,ACCA;"
                self.check_js(encode("\r\n".join(lines), "utf8"), lines, log,
                              sources, mappings, enc="utf8")

    def test_first_match_among_several(self):
        lines = ['mappit_1("a.src:1")', 'mappit_1("b.src:1")', 'mappit_1("B.SRC:2")',
                 'mappit_1("A.Src:3")', 'mappit_1("c.src:1")']
        log = (REF("a.src", 1) + NEW("a.src") + FIRST(1, 1)
               + REF("b.src", 1) + NEW("b.src")
               + ["1 file last offset 0 = 0", "Encode 1 2 jsposn 0 file index 1 offset 0 column 0"]
               + REF("B.SRC", 2)
               + ["1 file last offset 0 = 0", "Encode 1 3 jsposn 0 file index 1 offset 1 column 0"]
               + REF("A.Src", 3)
               + ["0 file last offset 1 = 0", "Encode 1 4 jsposn 0 file index 0 offset 1 column 0"]
               + REF("c.src", 1) + NEW("c.src")
               + ["2 file last offset 2 = 0", "Encode 1 5 jsposn 0 file index 2 offset -2 column 0"])
        self.check_lines(lines, log, ["a.src", "b.src", "c.src"],
                         "A;A,AAAA;A,ACAA;A,AACA;A,ADCA;A,AEFA;")

    def test_json_escaping(self):
        # "file" and "sources" values are escaped as JSON requires and
        # nothing else: '"', '\' and U+0000..U+001F; "/", DEL and non-ASCII
        # stay as they are. The console shows the names unescaped.
        names = [('a"b.src', 'a\\"b.src'),
                 ("src\\main.src", "src\\\\main.src"),
                 ("t\tb\bf\fx\x01\x1f.src", "t\\tb\\bf\\fx\\u0001\\u001f.src"),
                 ("lib/é\x7f.src", "lib/é\x7f.src")]
        # Every marker names line 1, so only the source index moves.
        lines = ['mappit_1("%s:1")' % raw for raw, _ in names]
        log = []
        for i, (raw, _) in enumerate(names):
            log += REF(raw, 1) + NEW(raw) + [
                "%d file last offset 0 = 0" % i,
                "Encode 1 %d jsposn 0 file index %d offset 0 column 0" % (i + 1, i)]
        self.check_lines(lines, log, [esc for _, esc in names],
                         "A;A,AAAA;A,ACAA;A,ACAA;A,ACAA;")

    def test_json_escaping_of_file_name(self):
        if not PLATFORM.posix:
            self.skipTest("such file names exist on POSIX only")
        name = 'q"t\t\x01'
        self.check({name + ".js": b"x;"}, [name + ".js"], HEAD(name + ".map"),
                   changed={name + ".js": js_out(["x;"], mapname=name + ".map"),
                            name + ".map": map_out([], "A;A;", mapname='q\\"t\\t\\u0001.map')})

    def test_names_that_a_url_would_misread(self):
        # The reference is a URL that reads back as the map's name: a line
        # break cannot end the comment line and start code, and a space, "#",
        # "%", "?", ":" or "\" cannot cut the URL short or change it. The
        # console and "file" keep the name as it is.
        if not PLATFORM.posix:
            self.skipTest("such file names exist on POSIX only")
        cases = [
            ("x\nalert(1);", "x%0Aalert(1);.map"),
            ("a\rb", "a%0Db.map"),
            ("a\n\rb", "a%0A%0Db.map"),
            ("my app#1?v=2:%41\\x", "my%20app%231%3Fv=2%3A%2541%5Cx.map"),
            ("t\t\x01\x7f", "t%09%01%7F.map"),
        ]
        for name, reference in cases:
            with self.subTest(name=name):
                escaped = json.dumps(name + ".map", ensure_ascii=False)[1:-1]
                data = encode(crlf(["//# sourceMappingURL=" + reference, "x;"]), "ansi")
                self.check({name + ".js": b"x;"}, [name + ".js"], HEAD(name + ".map"),
                           changed={name + ".js": data,
                                    name + ".map": map_out([], "A;A;", mapname=escaped)})

    def test_map_layout_by_source_count(self):
        # No source: "]," follows the sources line at once; one source: its
        # line and an empty line; more: a "," line between each two.
        for count in (0, 1, 3):
            with self.subTest(sources=count):
                lines = ['mappit_1("s%d.src:1")' % i for i in range(count)] or ["x;"]
                log = []
                for i in range(count):
                    log += REF("s%d.src" % i, 1) + NEW("s%d.src" % i) + [
                        "%d file last offset 0 = 0" % i,
                        "Encode 1 %d jsposn 0 file index %d offset 0 column 0" % (i + 1, i)]
                mappings = "A;" + "".join(["A,AAAA;", "A,ACAA;", "A,ACAA;"][:count]) if count else "A;A;"
                self.check_lines(lines, log, ["s%d.src" % i for i in range(count)], mappings)


# ---------------------------------------------------------------------------
# Failures: report, exit code 1, nothing lost, nothing left behind.
# ---------------------------------------------------------------------------

class ExampleTests(E2E):

    def test_bundled_example_gives_its_map(self):
        # The example the README runs, with the map it is documented to give.
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        with open(os.path.join(root, "app.js"), "rb") as f:
            js = f.read()
        with open(os.path.join(root, "app.map"), "rb") as f:
            expected_map = f.read()
        d = self.new_dir({"app.js": js})
        rc, _, err = self.run_tool(d, ["app.js"])
        self.assertEqual((rc, err), (0, b""))
        with open(os.path.join(d, "app.map"), "rb") as f:
            self.assertEqual(f.read(), expected_map)


class FaultTests(E2E):

    def test_directory_where_the_map_belongs(self):
        # The JavaScript file is rewritten; the map cannot be created. The
        # message names the full path, resolved textually (a link is named,
        # not followed).
        cases = [
            ({"app.js": b"x;", "app.map/keep": b"k"}, "app.js", "app.js", "app.map"),
            ({"app.js": b"x;", "app.map/keep": b"k", "sub/": DIR},
             "./sub//../app.js", "app.js", "app.map"),
            ({"app.js": b"x;", "app.map/": DIR}, "{dir}//./app.js", "app.js", "app.map"),
            ({"real/app.js": b"x;", "real/app.map/": DIR, "lnk": Link("real")},
             "lnk/app.js", "real/app.js", "lnk/app.map"),
        ]
        for files, arg, js, shown in cases:
            with self.subTest(arg=arg):
                self.check(files, [arg], HEAD(), rc=1,
                           err=lambda d: self.create_error(d, shown, errno.EISDIR),
                           changed={js: js_out(["x;"])})

    def test_huge_file(self):
        # 2 GiB or more: a clear open failure, nothing written.
        for size in (2 ** 31, 2 ** 32 + 10):
            with self.subTest(size=size):
                self.check({"app.js": Sparse(size)}, ["app.js"], HEAD(added=False), rc=1,
                           err=lambda d: self.open_error(d, "app.js", errno.EFBIG))

    def test_failed_writes_keep_the_earlier_file(self):
        # A write that the system refuses (file size limit) fails with the
        # write error; the earlier file stays byte-identical and no
        # temporary file is left.
        if not PLATFORM.posix:
            # Windows has no file size limit; under Wine its SIGXFSZ ends Wine.
            self.skipTest("needs RLIMIT_FSIZE")
        js = b"x;" * 40
        self.check({"app.js": js}, ["app.js"], HEAD(), rc=1, fsize=50,
                   err=self.report("EWriteError", "Stream write error"))
        # The JavaScript file fits, the map does not.
        self.check({"app.js": b"", "app.map": b"old map"}, ["app.js"], HEAD(), rc=1, fsize=64,
                   err=self.report("EWriteError", "Stream write error"),
                   changed={"app.js": js_out([])})

    def test_refused_console_output(self):
        # A standard output that refuses the log is a failure too, also at
        # the final write of a buffered log: report and exit code 1. A
        # closed standard output fails at the first line, before any file
        # is read.
        done = {"app.js": js_out(["x;"]), "app.map": map_out([], "A;A;")}
        cases = [
            ("full", ["app.js"], "Disk full", done),
            ("full", [], "Disk full", {}),
            ("broken pipe", ["app.js"], "I/O error %d" % PLATFORM.error_code(errno.EPIPE), done),
            ("closed", ["app.js"], "I/O error 105", {}),
            ("closed", [], "I/O error 105", {}),
        ]
        for kind, args, message, changed in cases:
            with self.subTest(stdout=kind, args=args):
                if kind == "full" and not PLATFORM.posix:
                    # Windows has no such device; Wine takes it for a console.
                    self.skipTest("/dev/full is a POSIX device")
                d = self.new_dir({"app.js": b"x;"})
                before = snapshot(d)
                if kind == "full":
                    with open("/dev/full", "wb") as full:
                        rc, _, err = self.run_tool(d, args, stdout=full)
                elif kind == "broken pipe":
                    r, w = os.pipe()
                    os.close(r)
                    try:
                        rc, _, err = self.run_tool(d, args, stdout=w)
                    finally:
                        os.close(w)
                else:
                    rc, _, err = self.run_tool(d, args, stdout=None, close_stdout=True)
                expected_files = dict(before)
                expected_files.update((k, ("file", v)) for k, v in changed.items())
                self.assertEqual(
                    (rc, lines_of(mask_address(err)), snapshot(d)),
                    (1, lines_of(mask_address(self.report("EInOutError", message))), expected_files))


class PermissionTests(E2E):
    """Files and directories the tool may not read or write. As root the
    binary runs as nobody through setpriv in a directory owned by nobody."""

    def setUp(self):
        super().setUp()
        if not PLATFORM.posix:
            self.skipTest("POSIX permissions")
        self.prefix, self.owner = [], None
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is missing")
            try:
                self.owner = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
            except KeyError:
                self.skipTest("no user nobody / group nogroup")
            self.prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
            d = self.new_dir({}, owner=self.owner)
            rc, out, _ = self.run_tool(d, [], prefix=self.prefix)
            if out != console([USAGE]):
                self.skipTest("nobody cannot run %s" % ORVELLE)

    def check_as_nobody(self, files, out, rc=0, err=b"", changed=None, args=("app.js",)):
        return self.check(files, list(args), out, rc=rc, err=err, changed=changed,
                          owner=self.owner, prefix=self.prefix)

    def test_unreadable_file(self):
        self.check_as_nobody({"app.js": File(b"x;", 0o200)}, HEAD(added=False), rc=1,
                             err=lambda d: self.open_error(d, "app.js", errno.EACCES))

    def test_link_to_unreadable_file(self):
        self.check_as_nobody({"l.js": Link("app.js"), "app.js": File(b"x;", 0o200)},
                             ["Could not find l.js"], rc=2, args=["l.js"])

    def test_directory_without_search_permission(self):
        # The attribute query fails with "permission denied"; a listing of
        # the directory still finds the file, whose open then fails. Without
        # read permission either, the file cannot be found.
        self.check_as_nobody({"locked/app.js": b"x;", "locked/": Dir(0o600)},
                             HEAD(added=False), rc=1, args=["locked/app.js"],
                             err=lambda d: self.open_error(d, "locked/app.js", errno.EACCES))
        self.check_as_nobody({"locked/x.js/": DIR, "locked/": Dir(0o600)},
                             ["Could not find locked/x.js"], rc=2, args=["locked/x.js"])
        self.check_as_nobody({"locked/app.js": b"x;", "locked/": Dir(0o000)},
                             ["Could not find locked/app.js"], rc=2, args=["locked/app.js"])

    def test_read_only_file(self):
        self.check_as_nobody({"app.js": File(b"x;", 0o444)}, HEAD(), rc=1,
                             err=lambda d: self.create_error(d, "app.js", errno.EACCES))

    def test_read_only_map(self):
        self.check_as_nobody({"app.js": b"x;", "app.map": File(b"old", 0o444)}, HEAD(), rc=1,
                             err=lambda d: self.create_error(d, "app.map", errno.EACCES),
                             changed={"app.js": js_out(["x;"])})

    def test_read_only_directory(self):
        # No temporary file can be made: a writable file is written in place,
        # a new map cannot be created.
        self.check_as_nobody({"app.js": b"x;", ".": Dir(0o555)}, HEAD(), rc=1,
                             err=lambda d: self.create_error(d, "app.map", errno.EACCES),
                             changed={"app.js": js_out(["x;"])})
        # A longer earlier map shows that the in-place write truncates.
        self.check_as_nobody({"app.js": b"x;", "app.map": b"old" * 1000, ".": Dir(0o555)}, HEAD(),
                             changed={"app.js": js_out(["x;"]), "app.map": map_out([], "A;A;")})


# ---------------------------------------------------------------------------
# Options: quiet runs, warnings, the map's forms and several files.
# ---------------------------------------------------------------------------

def tool_text(lines):
    """Lines of the tool's own on standard error (the failure report aside):
    the OEM code page, the system's line end."""
    return PLATFORM.report_bytes("".join(line + PLATFORM.eol for line in lines))


def USAGE_ERROR(message):
    return tool_text(["orvelle: " + message, "Try 'orvelle --help'."])


# A file with two sources; its log, its default and its standard mappings.
TWO = ["var a;", 'mappit_1("main.src:3"); a = 1;', 'mappit_1("util.src:8"); f();']
TWO_LOG = (REF("main.src", 3) + NEW("main.src") + FIRST(2, 3)
           + REF("util.src", 8) + NEW("util.src")
           + ["1 file last offset 2 = 0", "Encode 1 3 jsposn 0 file index 1 offset 5 column 0"])
TWO_MAPPINGS = "A;A;A,AAEA;A,ACKA;"
TWO_STANDARD = "A;A;AAEA;ACKA;"
TWO_SOURCES = ["main.src", "util.src"]


class OptionTests(E2E):

    def two(self, enc="ansi"):
        return encode(crlf(TWO), enc)

    def test_command_line_forms(self):
        # Options come first; the first argument that is none ends them, and
        # so does "--". Before any option, an argument is a file name as it
        # always was; after one, an unknown option is a usage error that
        # touches nothing.
        files = {"app.js": self.two(), "-x.js": self.two()}
        done = {"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)}
        x_done = {"-x.js": js_out(TWO, mapname="-x.map"),
                  "-x.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="-x.map")}
        cases = [
            (["-q", "--x", "app.js"], b"", 2, USAGE_ERROR("unknown option '--x'"), {}),
            (["--standard", "-v", "app.js"], b"", 2, USAGE_ERROR("unknown option '-v'"), {}),
            (["-W", "-qW", "app.js"], b"", 2, USAGE_ERROR("unknown option '-qW'"), {}),
            (["-q", "--quiet=1", "app.js"], b"", 2, USAGE_ERROR("unknown option '--quiet=1'"), {}),
            (["-q", "--source-root", "app.js"], b"", 2, USAGE_ERROR(
                "option '--source-root' needs a value: --source-root=TEXT"), {}),
            (["--x", "app.js"], [BAD_EXT], 2, b"", {}),
            (["--source-root", "app.js"], [BAD_EXT], 2, b"", {}),
            (["--", "app.js"], [BAD_EXT], 2, b"", {}),
            (["-x.js"], HEAD("-x.map") + TWO_LOG, 0, b"", x_done),
            (["-q", "--", "-x.js"], b"", 0, b"", x_done),
            (["-q", "app.js", "-W"], b"", 2, tool_text(["orvelle: -W: " + BAD_EXT]), done),
            (["-q", "--", "--", "app.js"], b"", 2, tool_text(["orvelle: --: " + BAD_EXT]), done),
            (["-q", "-"], b"", 2, tool_text(["orvelle: -: " + BAD_EXT]), {}),
        ]
        for args, out, rc, err, changed in cases:
            with self.subTest(args=args):
                self.check(files, args, out, rc=rc, err=err, changed=changed)

    def test_quiet(self):
        # No log at all; the three complaints go to standard error; a failure
        # is reported as always.
        files = {"app.js": self.two(), "sub/app.js": self.two(), "sub/app.map/": DIR}
        done = {"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)}
        cases = [
            (["-q", "app.js"], 0, b"", done),
            (["--quiet", "app.js"], 0, b"", done),
            (["-q"], 2, tool_text(["orvelle: no file given"]), {}),
            (["-q", "app.txt"], 2, tool_text(["orvelle: app.txt: " + BAD_EXT]), {}),
            (["-q", "missing.js"], 2, tool_text(["orvelle: Could not find missing.js"]), {}),
            (["-q", "sub/app.js"], 1,
             lambda d: self.create_error(d, "sub/app.map", errno.EISDIR),
             {"sub/app.js": js_out(TWO)}),
        ]
        for args, rc, err, changed in cases:
            with self.subTest(args=args):
                self.check(files, args, b"", rc=rc, err=err, changed=changed)
        # Nothing is written to standard output, so a closed one is no failure.
        d = self.new_dir({"app.js": self.two()})
        rc, _, err = self.run_tool(d, ["-q", "app.js"], stdout=None, close_stdout=True)
        self.assertEqual((rc, err, snapshot(d)["app.map"]), (0, b"", ("file", done["app.map"])))

    def test_options_keep_the_log_and_complaints(self):
        # Without -q an option leaves the log and the complaints on standard
        # output as they are.
        self.check({"app.js": self.two()}, ["-W", "app.js"], HEAD() + TWO_LOG,
                   changed={"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)})
        self.check({}, ["-W"], [USAGE], rc=2)
        self.check({}, ["-W", "a.txt", "b.js"], [BAD_EXT, "Could not find b.js"], rc=2)

    def test_several_files(self):
        # Every file in order, each with its own log; a complaint or a failure
        # does not stop the others, and the exit code is the highest.
        files = {"a.js": self.two(), "b.js": encode(crlf(["x;"]), "utf8"),
                 "c.js": self.two(), "c.map/": DIR}
        a = {"a.js": js_out(TWO, mapname="a.map"), "a.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="a.map")}
        b = {"b.js": js_out(["x;"], "utf8", mapname="b.map"),
             "b.map": map_out([], "A;A;", "utf8", mapname="b.map")}
        c = {"c.js": js_out(TWO, mapname="c.map")}
        c_failure = lambda d: self.create_error(d, "c.map", errno.EISDIR)
        cases = [
            (["-W", "a.js", "b.js"], HEAD("a.map") + TWO_LOG + HEAD("b.map"), 0, b"", {**a, **b}),
            (["-W", "c.js", "a.js"], HEAD("c.map") + TWO_LOG + HEAD("a.map") + TWO_LOG, 1,
             c_failure, {**a, **c}),
            (["-W", "x.txt", "c.js", "b.js"], [BAD_EXT] + HEAD("c.map") + TWO_LOG + HEAD("b.map"),
             2, c_failure, {**b, **c}),
            (["-q", "a.js", "missing.js", "b.js"], [], 2,
             tool_text(["orvelle: Could not find missing.js"]), {**a, **b}),
            # Without options only the first argument counts.
            (["a.js", "b.js"], HEAD("a.map") + TWO_LOG, 0, b"", a),
        ]
        for args, out, rc, err, changed in cases:
            with self.subTest(args=args):
                self.check(files, args, out, rc=rc, err=err, changed=changed)

    def test_warnings(self):
        # One line on standard error for each problem, at the line of the
        # rewritten file; the log and both files are those of a plain run.
        lines = ['mappit_1("a.src")', 'mappit_1("")', 'mappit_1("a.src:1)', 'mappit_1("a.src:x")',
                 'mappit_1("a.src:0")', 'mappit_1("a.src:-5")', 'mappit_1("a.src:1073741825")',
                 'mappit_1("mappit_1(\\"a.src:1\\")")', "x;"]
        # A number that is not one gets its empty log line, as always.
        log = (["", "", ""] + REF("a.src", 1073741825) + NEW("a.src") + RANGE_ERROR + [""])
        warnings = [
            "app.js:2: warning: marker has no ':' between the source name and the line number",
            "app.js:3: warning: marker names no source and line",
            "app.js:4: warning: marker has no closing '\")'",
            "app.js:5: warning: marker line number is not a whole number",
            "app.js:6: warning: marker line number is below 1",
            "app.js:7: warning: marker line number is below 1",
            "app.js:8: warning: line delta too large to encode; the line is left unmapped",
            "app.js:9: warning: marker line number is not a whole number",
        ]
        changed = {"app.js": js_out(lines), "app.map": map_out(["a.src"], "A;" * 10)}
        self.check({"app.js": ansi(crlf(lines))}, ["-W", "app.js"], HEAD() + log,
                   err=tool_text(warnings), changed=changed)
        self.check({"app.js": ansi(crlf(lines))}, ["--warnings", "app.js"], HEAD() + log,
                   err=tool_text(warnings), changed=changed)
        self.check({"app.js": ansi(crlf(lines))}, ["--strict", "-q", "app.js"], b"", rc=1,
                   err=tool_text(warnings), changed=changed)

    def test_warnings_about_the_file(self):
        # A reference to some other map (no line added) and an odd last byte
        # after a UTF-16 mark (dropped) are worth a warning; a reference to
        # the file's own map is not.
        other = ["x;", "//# sourceMappingURL=other.map", "//# sourceMappingURL=more.map"]
        own = ["x;", "//# sourceMappingURL=dist/app.map"]
        cases = [
            (ansi(crlf(other)), js_out(other, added=False), map_out([], "A;A;A;"),
             ["app.js:2: warning: sourceMappingURL names another map than app.map;"
              " no reference line added"], False),
            (ansi(crlf(own)), js_out(own, added=False), map_out([], "A;A;"), [], False),
            (encode("x;\r\ny", "utf16le") + b"\x00", js_out(["x;", "y"], "utf16le"),
             map_out([], "A;A;A;", "utf16le"),
             ["app.js:3: warning: odd last byte after the UTF-16 mark dropped"], True),
            (encode("x;", "utf16be") + b"\x00", js_out(["x;"], "utf16be"),
             map_out([], "A;A;", "utf16be"),
             ["app.js:2: warning: odd last byte after the UTF-16 mark dropped"], True),
        ]
        for data, js, mp, warnings, added in cases:
            with self.subTest(warnings=warnings, data=data[:12]):
                self.check({"app.js": data}, ["-W", "app.js"], HEAD(added=added),
                           err=tool_text(warnings), changed={"app.js": js, "app.map": mp})
                self.check({"app.js": data}, ["--strict", "app.js"], HEAD(added=added),
                           rc=1 if warnings else 0, err=tool_text(warnings),
                           changed={"app.js": js, "app.map": mp})

    def test_strict_with_several_files(self):
        files = {"a.js": self.two(), "b.js": ansi(crlf(['mappit_1("b.src")']))}
        self.check(files, ["--strict", "-q", "a.js", "b.js"], b"", rc=1,
                   err=tool_text(["b.js:2: warning: marker has no ':' between the source name"
                                  " and the line number"]),
                   changed={"a.js": js_out(TWO, mapname="a.map"),
                            "a.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="a.map"),
                            "b.js": js_out(['mappit_1("b.src")'], mapname="b.map"),
                            "b.map": map_out([], "A;A;", mapname="b.map")})

    def test_source_root(self):
        for value, written in [("../src", "../src"), ("", ""), ("a\\b\"c", "a\\\\b\\\"c"),
                               ("a\\b", "a\\\\b"), ("source", "source"), ("x/", "x/")]:
            with self.subTest(value=value):
                if '"' in value and not PLATFORM.posix:
                    self.skipTest("a Windows command line has no escape for a double quote")
                self.check({"app.js": self.two()}, ["-q", "--source-root=" + value, "app.js"], b"",
                           changed={"app.js": js_out(TWO),
                                    "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS, root=written)})

    def test_standard_form(self):
        # UTF-8 without a mark whatever the file's encoding, one four-field
        # segment a mapped line, "file" naming the JavaScript file, "/" for
        # "\" in names, a "/" after a non-empty root; the JavaScript file as
        # without the option.
        lines = ["var \u00e4;", 'mappit_1("lib\\\u03a9.src:3"); a = 1;',
                 'mappit_1("util.src:8"); f();', 'mappit_1("util.src")']
        for enc in ("ansi", "utf8", "utf16le", "utf16be"):
            text = [l.replace("\u03a9", "O") if enc == "ansi" else l for l in lines]
            name = "lib/%s.src" % ("O" if enc == "ansi" else "\u03a9")
            with self.subTest(enc=enc):
                self.check({"app.js": encode(crlf(text), enc)}, ["-q", "--standard", "app.js"],
                           b"", changed={
                               "app.js": js_out(text, enc),
                               "app.map": map_out([name, "util.src"],
                                                  "A;A;AAEA;ACKA;A;", "standard", root="source/",
                                                  file="app.js")})
        for value, written in [("", ""), ("../src", "../src/"), ("x/", "x/"), ("a\\b", "a/b/")]:
            with self.subTest(root=value):
                self.check({"dir/app.min.js": self.two()},
                           ["-q", "--standard", "--source-root=" + value, "dir/app.min.js"], b"",
                           changed={"dir/app.min.js": js_out(TWO, mapname="app.min.map"),
                                    "dir/app.min.map": map_out(
                                        TWO_SOURCES, TWO_STANDARD, "standard",
                                        mapname="app.min.map", root=written,
                                        file="app.min.js")})

    def test_sources_content(self):
        # Each source's text from the directory (the current one by default),
        # decoded by the rules of the JavaScript file and JSON-escaped; null
        # and a warning when it cannot be read. An ANSI map holds the text as
        # ASCII with \u escapes; a Unicode one holds the characters.
        sources = {
            "src/main.src": ansi("one\r\n\"two\"\t\\ \u00e4\x01\n"),
            "src/util.src": encode("\u03a9 \U0001F600\nend", "utf8"),
        }
        plain = '"one\\r\\n\\"two\\"\\t\\\\ \\u00e4\\u0001\\n"'
        omega_ascii = '"\\u03a9 \\ud83d\\ude00\\nend"'
        omega = '"\u03a9 \U0001F600\\nend"'
        cases = [
            ("ansi", ["--sources-content=src"], [plain, omega_ascii], "ansi", {}),
            ("ansi", ["--sources-content=src/"], [plain, omega_ascii], "ansi", {}),
            ("utf8", ["--sources-content=src"], [plain.replace("\\u00e4", "\u00e4"), omega],
             "utf8", {}),
            ("utf16le", ["--sources-content=src"], [plain.replace("\\u00e4", "\u00e4"), omega],
             "utf16le", {}),
            ("ansi", ["--standard", "--sources-content=src"],
             [plain.replace("\\u00e4", "\u00e4"), omega], "standard", {}),
            # Sources in UTF-16 with either mark, and with a UTF-8 mark.
            ("ansi", ["--standard", "--sources-content=src"], ['"\u03a9\\r\\n"', '"\u00e4"'],
             "standard", {"src/main.src": encode("\u03a9\r\n", "utf16be"),
                          "src/util.src": encode("\u00e4", "utf16le")}),
            ("ansi", ["--standard", "--sources-content=src"], ['"\u03a9"', '""'], "standard",
             {"src/main.src": encode("\u03a9", "utf8"), "src/util.src": b""}),
        ]
        for enc, options, content, map_enc, more in cases:
            with self.subTest(enc=enc, options=options, more=sorted(more)):
                standard = map_enc == "standard"
                self.check({"app.js": encode(crlf(TWO), enc), **sources, **more},
                           ["-q"] + options + ["app.js"], b"",
                           changed={"app.js": js_out(TWO, enc),
                                    "app.map": map_out(
                                        TWO_SOURCES, TWO_STANDARD if standard else TWO_MAPPINGS,
                                        map_enc, root="source/" if standard else "source",
                                        content=content, file="app.js" if standard else None)})
        # The current directory by default; unreadable sources give null.
        missing = PLATFORM.os_text(errno.ENOENT)
        self.check({"app.js": self.two(), "util.src": b"u", "main.src/": DIR},
                   ["-q", "--strict", "--sources-content", "app.js"], b"", rc=1,
                   err=tool_text([
                       'app.js:3: warning: cannot read source main.src from "main.src": %s;'
                       " its sourcesContent is null" % PLATFORM.os_text(errno.EISDIR)]),
                   changed={"app.js": js_out(TWO),
                            "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS,
                                               content=["null", '"u"'])})
        self.check({"app.js": self.two(), "s/main.src": encode("x", "utf8") + b"\xff"},
                   ["-q", "-W", "--sources-content=s", "app.js"], b"",
                   err=tool_text([
                       'app.js:3: warning: cannot read source main.src from "s/main.src":'
                       " not well-formed UTF-8 after its UTF-8 mark; its sourcesContent is null",
                       'app.js:4: warning: cannot read source util.src from "s/util.src": %s;'
                       " its sourcesContent is null" % missing]),
                   changed={"app.js": js_out(TWO),
                            "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS,
                                               content=["null", "null"])})
        # Without -W the nulls come without a word.
        self.check({"app.js": self.two()}, ["-q", "--sources-content", "app.js"], b"",
                   changed={"app.js": js_out(TWO),
                            "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS,
                                               content=["null", "null"])})


# ---------------------------------------------------------------------------

def wine_prefix():
    """A throwaway Wine prefix for the whole run, set up as the Windows-only
    suite sets up its own (tests/win/win_test.py); start() starts it."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                    "win"))
    import win_test
    return win_test.Wine()


def main():
    global ORVELLE, RUNNER, PLATFORM, ENV
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--orvelle", default=os.path.join(repo, "build", "orvelle"))
    parser.add_argument("--runner", default=None)
    parser.add_argument("--platform", choices=("posix", "windows"), default=None)
    opts, rest = parser.parse_known_args()
    ORVELLE = os.path.abspath(opts.orvelle)
    windows = (opts.platform == "windows"
               or (opts.platform is None and ORVELLE.lower().endswith(".exe")))
    PLATFORM = WindowsPlatform() if windows else PosixPlatform()
    RUNNER = shlex.split(opts.runner if opts.runner is not None else "wine" if windows else "")
    if not os.path.isfile(ORVELLE):
        print("no binary at %s (build it first, or pass --orvelle PATH)" % ORVELLE, file=sys.stderr)
        return 2
    for tool in ("wine", "wineserver") if windows else ():
        if shutil.which(tool) is None:
            print("%s is not installed (Debian: wine, wine64)" % tool, file=sys.stderr)
            return 2
    wine = wine_prefix() if windows else None
    try:
        if wine is not None:
            wine.start()
            ENV = wine.env
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    finally:
        if wine is not None:
            wine.stop()
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
