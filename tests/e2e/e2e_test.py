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
    --platform NAME  posix, windows or wasi; by default windows for a binary
                     whose name ends in .exe, wasi for one ending in .wasm,
                     posix otherwise
    everything else is handed to unittest (-v, -k PATTERN, test names, ...).

The Windows program runs under Wine (Debian's wine and wine64 packages):

    python3 tests/e2e/e2e_test.py --orvelle build-windows/orvelle.exe

The suite then makes a throwaway WINEPREFIX, starts it once and keeps its
wineserver until the end (the Wine set-up of tests/support: en-US,
code pages 1252 and 437, English system messages). The expectations are the
same for both programs except where Windows itself decides: full paths
(Z:\...), system message texts and codes, the code page's best fit on the
console and the locale's idea of equal names. Cases that only exist on POSIX
(byte names, permission bits, resource limits, POSIX devices) are skipped
there, each with its reason.

The WebAssembly build runs under Node's WASI, through the npm package's
runner (node npm/orvelle/lib/wasi.js, the default --runner for a .wasm):

    python3 tests/e2e/e2e_test.py --orvelle build-wasm/orvelle.wasm

Its expectations are those of POSIX but where WASI decides (no rewrite in
place, a closed standard output that Node puts /dev/null in); cases that need
what Node or the runner keeps from the module (arguments that are not UTF-8,
two signals the runner takes) are skipped there, each with its reason.

Only the standard library is used. Cases that need a privilege drop (files the
tool may not read or write) use `setpriv` to run as nobody when the suite runs
as root, and are skipped when that is not possible. The exit code is 0 only
when every test passed.
"""

import argparse
import base64
import errno
import json
import ntpath
import os
import re
import resource
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import orvelle_test_support as support  # noqa: E402
from orvelle_test_support import (DIR, Dir, File, Link, Sparse, ansi, ansi_lossy,  # noqa: E402
                                  crlf, from_ansi, mask_address, oem, windows_path)

ORVELLE = None      # absolute path of the binary under test
RUNNER = []         # command prefix, e.g. ["wine"]
PLATFORM = None     # the platform flavour, see PosixPlatform
ENV = None          # the environment of the binary (None: our own)
# The runner of the WebAssembly build: Node's WASI, as the npm package runs it.
WASI_RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "npm", "orvelle", "lib", "wasi.js")


# ---------------------------------------------------------------------------
# Platform flavour: everything that differs between the POSIX build and a
# later Windows build run through a runner lives here.
# ---------------------------------------------------------------------------

def skip_under_wasi(case, reason, when=True):
    """Skips `case` under WASI (`when` it applies) for `reason`, one of
    WasiPlatform's."""
    if PLATFORM.wasi and when:
        case.skipTest(reason)


class PosixPlatform:
    """Conventions of the POSIX build."""

    posix = True
    wasi = False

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
        return support.os_text(code)

    def spell(self, arg):
        # How a relative path with "/" separators is typed on the command line.
        return arg

    def console_bytes(self, text):
        # Standard output: Windows-1252, one "?" for each character it lacks.
        return ansi_lossy(text)

    def report_bytes(self, text):
        # The failure report on standard error.
        return ansi_lossy(text)


class WasiPlatform(PosixPlatform):
    """Conventions of the WebAssembly build (orvelle.wasm) run by Node's WASI
    through npm/orvelle/lib/wasi.js: those of the POSIX build, but where WASI
    decides (no rewrite in place; a closed standard output is the null
    device), and with what WASI, Node or the runner keeps from the module
    skipped where a case needs it (skip_under_wasi)."""

    wasi = True

    # What WASI, Node or the runner keeps from the module, for the cases
    # that need it.
    ARGUMENT_BYTES = "Node hands the module its arguments as UTF-8 text, not bytes"

    def module_name(self, binary):
        # A module has no executable path to take its name from: the failure
        # report names the tool itself, whatever the module's file is called.
        return "orvelle"


class WindowsPlatform:
    """Conventions of orvelle.exe under Wine (en-US: ANSI code page 1252,
    OEM code page 437, Wine's English system messages)."""

    posix = False
    wasi = False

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
        return ansi_lossy(text, lambda c: self.BEST_FIT[c].encode("ascii") if c in self.BEST_FIT
                          else b"??" if ord(c) > 0xFFFF else b"?")

    def report_bytes(self, text):
        # The failure report is in the OEM code page.
        return oem(text)


# ---------------------------------------------------------------------------
# Text helpers: console bytes, file bytes, expected logs and maps.
# ---------------------------------------------------------------------------

BOM = {
    "ansi": b"",
    "utf8": b"\xef\xbb\xbf",
    "utf16le": b"\xff\xfe",
    "utf16be": b"\xfe\xff",
}
_CODEC = {"utf8": "utf-8", "utf16le": "utf-16-le", "utf16be": "utf-16-be"}


def encode(text, enc):
    """File bytes of a text in one of the four file encodings, mark included.
    In Windows-1252 a character the code page lacks becomes one "?", as the
    tool writes it (a map's name from a UTF-8 file name, under Windows)."""
    if enc == "ansi":
        return ansi_lossy(text)
    return BOM[enc] + text.encode(_CODEC[enc], "surrogatepass")


url = support.reference_line


def js_out(lines, enc="ansi", mapname="app.map", added=True, lf=False):
    """The JavaScript file as the tool writes it back (`lf`: with --lf)."""
    text = crlf(([url(mapname, enc)] if added else []) + list(lines))
    return encode(text.replace("\r\n", "\n") if lf else text, enc)


def map_out(sources, mappings, enc="ansi", mapname="app.map", root="source", content=None,
            file=None, lf=False):
    """The map file, its lines as support.map_lines gives them. `enc`
    "standard" is UTF-8 without a mark; `lf`: with --lf."""
    lines = support.map_lines(sources, mappings, mapname, root, content, file)
    text = crlf(lines).replace("\r\n", "\n") if lf else crlf(lines)
    if enc == "standard":
        return text.encode("utf-8")
    return encode(text, enc)


def console(lines):
    """Standard output: each line ended by CR LF, in Windows-1252."""
    return PLATFORM.console_bytes(crlf(lines))


# The first console lines of every run that got to the rewrite.
HEAD = support.head_lines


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
           "--sources-content", "--standard", "--encoding=", "--sources-dir=", "--inline",
           "--js-map", "--lf", "--no-reference", "--debug-id", "--ignore-list=",
           "--out-dir=", "--jobs="]
BAD_EXT = "Fileextension must be .js"


# ---------------------------------------------------------------------------
# Directory fixtures and snapshots.
# ---------------------------------------------------------------------------

BIG = 16 << 20      # files above this size are compared by size and mtime


def snapshot(root):
    """Every entry below root: kind and content, keyed by relative path."""
    return support.snapshot(root, big=BIG)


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


def lines_of(data):
    # Equal lists mean equal bytes (keepends), but a mismatch diffs by line.
    return data.splitlines(keepends=True)


# ---------------------------------------------------------------------------
# Base class.
# ---------------------------------------------------------------------------

def refuse_openat2():
    """Makes this process, and the program it becomes, see a kernel without
    openat2: a seccomp filter answers the call with ENOSYS (x86-64 only)."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)

    class SockFilter(ctypes.Structure):
        _fields_ = [("code", ctypes.c_ushort), ("jt", ctypes.c_ubyte), ("jf", ctypes.c_ubyte),
                    ("k", ctypes.c_uint)]

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.POINTER(SockFilter))]

    load, jeq, ret = 0x20, 0x15, 0x06
    allow, enosys = 0x7FFF0000, 0x00050000 | errno.ENOSYS
    program = (SockFilter * 5)(
        SockFilter(load, 0, 0, 0),          # the call's number
        SockFilter(jeq, 0, 1, 437),         # openat2
        SockFilter(ret, 0, 0, enosys),
        SockFilter(ret, 0, 0, allow),
        SockFilter(ret, 0, 0, allow))
    fprog = SockFprog(len(program), program)
    if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.byref(fprog), 0, 0) != 0:
        os._exit(97)


def has_openat2_filter():
    return sys.platform.startswith("linux") and os.uname().machine == "x86_64"


class E2E(support.TempTreeCase):
    maxDiff = None
    temp_prefix = "orvelle-e2e-"

    # -- fixtures ----------------------------------------------------------

    def new_dir(self, files, owner=None):
        """A fresh case directory holding `files` (relative path -> content).
        The key "." sets the mode of the case directory itself."""
        d = tempfile.mkdtemp(dir=self.base)
        os.chmod(d, 0o755)
        support.write_tree(d, files, owner)
        return d

    # -- running -----------------------------------------------------------

    def tool_command(self):
        return RUNNER + [ORVELLE]

    def run_tool(self, cwd, args, prefix=(), stdout=subprocess.PIPE,
                 fsize=None, umask=0o022, close_stdout=False, no_openat2=False):
        cmd = list(prefix) + self.tool_command() + list(args)

        def limit():
            if fsize is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
            if no_openat2:
                refuse_openat2()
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
        return PLATFORM.report_bytes(
            support.report_text(kind, message, PLATFORM.module_name(ORVELLE)))

    def open_error(self, cwd, rel, code):
        return self.report("EFOpenError", support.open_error_message(
            PLATFORM.full_path(cwd, rel), PLATFORM.os_text(code)))

    def create_error(self, cwd, rel, code):
        return self.report("EFCreateError", support.create_error_message(
            PLATFORM.full_path(cwd, rel), PLATFORM.os_text(code)))

    def file_failure(self, arg, kind, message):
        """The report of a failing file in a run with options: one line."""
        return tool_text(["orvelle: %s: %s: %s" % (arg, kind, message)])

    def create_failure(self, cwd, arg, rel, code):
        """file_failure for the create error of `rel`, made while running `arg`."""
        return self.file_failure(arg, "EFCreateError", support.create_error_message(
            PLATFORM.full_path(cwd, rel), PLATFORM.os_text(code)))

    def run_in(self, d, args, out, rc=0, err=b"", changed=None, **run_opts):
        """Run in directory d and compare everything with what is expected.
        `out` is a list of console lines or raw bytes; `err` bytes or a
        function of d; `changed` maps relative paths to their new content
        (None: must be gone); every other entry must stay as it was."""
        before = snapshot(d)
        args = [PLATFORM.spell(a.format(dir=d)) if isinstance(a, str) else a for a in args]
        actual_rc, actual_out, actual_err = self.run_tool(d, args, **run_opts)
        expected_files = support.changed_tree(before, changed, lambda rel, value: _entry(value))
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
                skip_under_wasi(self, WasiPlatform.ARGUMENT_BYTES, not all(map(is_text, args)))
                out = line if isinstance(line, bytes) else [line]
                self.check(self.FIXTURE, args, out, rc=2, err=file_only(args))

    def test_help_and_version(self):
        # Like any option, anywhere before "--": the help starts with the usage
        # line, the version comes from the build; both end the run with exit
        # code 0 and touch nothing. Spelt otherwise, they are names.
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(orvelle VERSION (\S+)", f.read()).group(1)
        version_line = ansi("orvelle " + version + PLATFORM.eol)
        self.check(self.FIXTURE, ["-V"], version_line)
        self.check(self.FIXTURE, ["--version", "app.js"], version_line)
        self.check(self.FIXTURE, ["-q", "--version", "app.js"], version_line)
        self.check(self.FIXTURE, ["app.js", "-qV"], version_line)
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
                self.check(self.FIXTURE, args, [line], rc=2, err=file_only(args, args[0]))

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
                self.check(files, args, HEAD(name), err=file_only(args),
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

    def test_parent_steps_go_up_from_where_a_link_leads(self):
        # A ".." step goes up from the folder that the step before it leads
        # to, as the system resolves the path, and after a step that is not
        # there, or no folder, there is nothing to go up from.
        if not PLATFORM.posix:
            self.skipTest("Windows takes \"..\" steps textually")
        files = {"app.js": b"x;", "real/app.js": b"y;", "real/deep/": DIR,
                 "lnk": Link("real/deep")}
        cases = [
            (["lnk/../app.js"], HEAD(), 0,
             {"real/app.js": js_out(["y;"]), "real/app.map": map_out([], "A;A;")}),
            (["-q", "--out-dir=lnk/../out", "app.js"], b"", 0,
             {"real/out": DIR, "real/out/app.js": js_out(["x;"]),
              "real/out/app.map": map_out([], "A;A;")}),
            (["missing/../app.js"], ["Could not find missing/../app.js"], 2, {}),
            (["app.js/../app.js"], ["Could not find app.js/../app.js"], 2, {}),
            (["real/deep/../../lnk/../app.js"], HEAD(), 0,
             {"real/app.js": js_out(["y;"]), "real/app.map": map_out([], "A;A;")}),
        ]
        for args, out, rc, changed in cases:
            with self.subTest(args=args):
                self.check(files, args, out, rc=rc, changed=changed)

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
        # are (but for those of U+2028 and U+2029, escaped). A file with a UTF-8 or UTF-16 mark gets the characters that the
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
            # A line break of JavaScript inside the name is escaped in the
            # reference, in every encoding; characters that only look like
            # its bytes in another encoding are not.
            (b"a\xe2\x80\xa8b.js", b"a\xe2\x80\xa8b.map", "utf8", "a\u2028b.map",
             b"a\xe2\x80\xa8b.map" if posix else b"a?b.map"),
            (b"a\xe2\x80\xa8b.js", b"a\xe2\x80\xa8b.map", "ansi",
             from_ansi(b"a\xe2\x80\xa8b.map") if posix else "a\u2028b.map",
             b"a\xe2\x80\xa8b.map" if posix else b"a?b.map"),
            (b"\xe2\x80\xa9.js", b"\xe2\x80\xa9.map", "ansi",
             from_ansi(b"\xe2\x80\xa9.map") if posix else "\u2029.map",
             b"\xe2\x80\xa9.map" if posix else b"?.map"),
            (b"a\xe2\x80\xa8b.js", b"a\xe2\x80\xa8b.map", "utf16le", "a\u2028b.map",
             b"a\xe2\x80\xa8b.map" if posix else b"a?b.map"),
            (b"a\xc3\xa2\xe2\x82\xac\xc2\xa8.js", b"a\xc3\xa2\xe2\x82\xac\xc2\xa8.map", "utf8",
             "a\u00e2\u20ac\u00a8.map",
             b"a\xc3\xa2\xe2\x82\xac\xc2\xa8.map" if posix else b"a\xe2\x80\xa8.map"),
        ]
        for js, mp, enc, name, shown in cases:
            with self.subTest(name=js, enc=enc):
                if not posix and not is_text(js):
                    self.skipTest("Windows names are text, not bytes")
                skip_under_wasi(self, WasiPlatform.ARGUMENT_BYTES, not is_text(js))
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
        # the log keeps its order (the quiet form of such a file scans while
        # it is saved).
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
                expected = (1, lines_of(mask_address(self.report("EInOutError", message))), changed)
                if kind == "closed" and PLATFORM.wasi:
                    # Node opens /dev/null in place of a closed standard
                    # output before the module starts: the run goes on as on
                    # the null device (without a file, the usage error).
                    expected = (0, [], done) if args else (2, [], {})
                expected_files = support.changed_tree(before, expected[2],
                                                      lambda rel, value: _entry(value))
                self.assertEqual((rc, lines_of(mask_address(err)), snapshot(d)),
                                 expected[:2] + (expected_files,))


class PermissionTests(E2E):
    """Files and directories the tool may not read or write. As root the
    binary runs as nobody through setpriv in a directory owned by nobody."""

    def setUp(self):
        super().setUp()
        if not PLATFORM.posix:
            self.skipTest("POSIX permissions")
        self.prefix, self.owner = self.nobody_prefix()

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
        if PLATFORM.wasi:
            # WASI cannot tell that a file system keeps the room it reserves:
            # the file is refused untouched, as on the POSIX systems other
            # than Linux, whatever map there is.
            refusal = ("No temporary file can be made beside it, and its file system does not"
                       " keep the room reserved for a rewrite in place")
            for extra in ({}, {"app.map": b"old" * 1000}):
                self.check_as_nobody(dict({"app.js": b"x;", ".": Dir(0o555)}, **extra), HEAD(),
                                     rc=1, err=lambda d: self.report(
                                         "EFCreateError", support.create_error_message(
                                             PLATFORM.full_path(d, "app.js"), refusal)))
            return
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


def file_only(args, no_option=None):
    """Standard error of a command line read without options: the note on a
    first argument `no_option` that looks like an option but is none, and
    the count of the ignored arguments (the empty ones are no arguments)."""
    lines = []
    if no_option is not None:
        lines.append("orvelle: '%s' is no option; options are spelt as in 'orvelle --help'"
                     % no_option)
    ignored = len([a for a in args if a]) - 1
    if ignored > 0:
        lines.append("orvelle: %d further argument%s ignored; give any option (for example -q)"
                     " to process every file" % (ignored, "" if ignored == 1 else "s"))
    return tool_text(lines)


# The warnings about the map of app.js as a whole.
EMPTY_MAP = "app.js: warning: no readable mappit_1 marker; the map is empty"
UTF16_MAP = ("app.js: warning: the map is UTF-16, which JSON readers refuse; --standard writes it"
             " in UTF-8")
MARKED_MAP = ("app.js: warning: the map starts with a byte-order mark, which JSON readers refuse;"
              " --standard writes it in UTF-8 without one")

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
        # Once an argument before "--" is a recognised option, the line is
        # read as GNU tools read theirs: options anywhere among the files,
        # combined flags, a value after "=" or as the next argument, "--"
        # ends the options. A usage error touches nothing. Without a
        # recognised option the first argument is the file, as it always was.
        files = {"app.js": self.two(), "-x.js": self.two(), "b.js": self.two()}
        done = {"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)}
        b_done = {"b.js": js_out(TWO, mapname="b.map"),
                  "b.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="b.map")}
        x_done = {"-x.js": js_out(TWO, mapname="-x.map"),
                  "-x.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="-x.map")}
        no_option = lambda arg: file_only([arg, "app.js"], arg)
        cases = [
            # Usage errors.
            (["-q", "--x", "app.js"], b"", 2, USAGE_ERROR("unknown option '--x'"), {}),
            (["app.js", "--x", "-q"], b"", 2, USAGE_ERROR("unknown option '--x'"), {}),
            (["--standard", "-v", "app.js"], b"", 2, USAGE_ERROR("unknown option '-v'"), {}),
            (["-q", "--stanard", "app.js"], b"", 2, USAGE_ERROR("unknown option '--stanard'"), {}),
            (["-q", "--stand", "app.js"], b"", 2, USAGE_ERROR("unknown option '--stand'"), {}),
            (["-W", "-qx", "app.js"], b"", 2, USAGE_ERROR("unknown option '-x' in '-qx'"), {}),
            (["-q", "-x.js"], b"", 2, USAGE_ERROR("unknown option '-x' in '-x.js'"), {}),
            (["-q", "--quiet=1", "app.js"], b"", 2,
             USAGE_ERROR("option '--quiet' takes no value"), {}),
            (["--standard=1", "app.js"], b"", 2,
             USAGE_ERROR("option '--standard' takes no value"), {}),
            (["app.js", "-q", "--source-root"], b"", 2, USAGE_ERROR(
                "option '--source-root' needs a value: --source-root=TEXT"), {}),
            (["app.js", "--sources-dir"], b"", 2, USAGE_ERROR(
                "option '--sources-dir' needs a value: --sources-dir=DIR"), {}),
            (["app.js", "--encoding"], b"", 2, USAGE_ERROR(
                "option '--encoding' needs a value: --encoding=ansi|utf-8|auto"), {}),
            (["--encoding=utf8", "app.js"], b"", 2, USAGE_ERROR(
                "option '--encoding' takes ansi, utf-8 or auto, not 'utf8'"), {}),
            (["--sources-dir", "src", "--source-root", "x", "app.js"], b"", 2, USAGE_ERROR(
                "options '--sources-dir' and '--source-root' exclude each other"), {}),
            (["-q", "--x\x1b]0;t\x07"], b"", 2, USAGE_ERROR("unknown option '--x\\x1B]0;t\\x07'"),
             {}),
            # Options anywhere, combined, with their values in both forms.
            (["-qW", "app.js"], b"", 0, b"", done),
            (["app.js", "-q"], b"", 0, b"", done),
            (["-q", "app.js", "-W", "b.js"], b"", 0, b"", {**done, **b_done}),
            (["-q", "app.js", "--", "-x.js"], b"", 0, b"", {**done, **x_done}),
            (["-q", "--", "-x.js"], b"", 0, b"", x_done),
            (["-q", "--source-root", "../src", "app.js"], b"", 0, b"",
             {**done, "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS, root="../src")}),
            (["--source-root", "-q", "app.js"], HEAD() + TWO_LOG, 0, b"",
             {**done, "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS, root="-q")}),
            (["--source-root", "app.js"], [USAGE], 2, b"", {}),
            (["-q", "app.js", "-"], b"", 2, tool_text(["orvelle: -: " + BAD_EXT]), done),
            (["-q", "--", "--", "app.js"], b"", 2, tool_text(["orvelle: --: " + BAD_EXT]), done),
            # No recognised option: the first argument is the file.
            (["--x", "app.js"], [BAD_EXT], 2, no_option("--x"), {}),
            (["--stanard", "app.js"], [BAD_EXT], 2, no_option("--stanard"), {}),
            (["-qx", "app.js"], [BAD_EXT], 2, no_option("-qx"), {}),
            (["--", "app.js"], [BAD_EXT], 2, no_option("--"), {}),
            (["--", "-q", "app.js"], [BAD_EXT], 2, file_only(["--", "-q", "app.js"], "--"), {}),
            (["-x.js"], HEAD("-x.map") + TWO_LOG, 0, b"", x_done),
        ]
        for args, out, rc, err, changed in cases:
            with self.subTest(args=args):
                if not PLATFORM.posix and any(re.search("[\x01-\x1f]", a) for a in args):
                    self.skipTest("a control character ends a Windows argument")
                self.check(files, args, out, rc=rc, err=err, changed=changed)

    def test_usage_errors_of_the_readme(self):
        # Each row of the README's table of usage errors, run as it is
        # written: its message, exit code 2, nothing touched.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "README.md"), encoding="utf-8") as f:
            readme = f.read()
        table = readme[readme.index("| command line | message |"):]
        table = table[:table.index("\n\n")]
        rows = re.findall(r"^\| `orvelle ([^`]*)` \| `(.*)` \|$", table, re.M)
        self.assertGreaterEqual(len(rows), 6)
        for line, message in rows:
            with self.subTest(line=line):
                self.check({"a.js": self.two()}, line.split(), b"", 2, USAGE_ERROR(message), {})

    def test_reading_without_options_is_explained(self):
        # Without a recognised option standard output, the files and the exit
        # code are what they always were; standard error says that a first
        # argument that looks like an option is taken for a file (unless such
        # a file exists) and how many arguments were ignored. The argument is
        # shown with its control characters as \xHH.
        files = {"app.js": self.two(), "-x.js": self.two(), "b.js": self.two()}
        done = {"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)}
        x_done = {"-x.js": js_out(TWO, mapname="-x.map"),
                  "-x.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="-x.map")}
        note = "orvelle: '%s' is no option; options are spelt as in 'orvelle --help'"
        cases = [
            (["--stanard", "app.js"], [BAD_EXT], 2,
             [note % "--stanard", "orvelle: 1 further argument ignored; give any option"
              " (for example -q) to process every file"], {}),
            (["-v"], [BAD_EXT], 2, [note % "-v"], {}),
            (["-"], [BAD_EXT], 2, [note % "-"], {}),
            (["-x.js", "app.js"], HEAD("-x.map") + TWO_LOG, 0,
             ["orvelle: 1 further argument ignored; give any option (for example -q) to"
              " process every file"], x_done),
            (["app.js", "b.js", "--", "-q"], HEAD() + TWO_LOG, 0,
             ["orvelle: 3 further arguments ignored; give any option (for example -q) to"
              " process every file"], done),
            # On POSIX an argument's bytes are Windows-1252, where 81 is U+0081.
            ([b"-\x1b[2K\x81\t", "b.js"], [BAD_EXT], 2,
             [note % "-\\x1B[2K\\x81\t", "orvelle: 1 further argument ignored; give any option"
              " (for example -q) to process every file"], {}),
            # A C1 control spelt in UTF-8 (U+0085, U+009B) is escaped as such.
            (["-\u0085a.txt"], [BAD_EXT], 2, [note % "-\\x85a.txt"], {}),
            ([b"-\xc2\x9b.txt"], [BAD_EXT], 2, [note % "-\\x9B.txt"], {}),
        ]
        for args, out, rc, err, changed in cases:
            with self.subTest(args=args):
                if not PLATFORM.posix and not all(map(is_text, args)):
                    self.skipTest("Windows arguments are text, not bytes")
                skip_under_wasi(self, WasiPlatform.ARGUMENT_BYTES, not all(map(is_text, args)))
                self.check(files, args, out, rc=rc, err=tool_text(err), changed=changed)

    def test_quiet(self):
        # No log at all; the three complaints go to standard error; a failure
        # is reported on one line that names the file.
        files = {"app.js": self.two(), "sub/app.js": self.two(), "sub/app.map/": DIR}
        done = {"app.js": js_out(TWO), "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS)}
        cases = [
            (["-q", "app.js"], 0, b"", done),
            (["--quiet", "app.js"], 0, b"", done),
            (["-q"], 2, tool_text(["orvelle: no file given"]), {}),
            (["-q", "app.txt"], 2, tool_text(["orvelle: app.txt: " + BAD_EXT]), {}),
            (["-q", "missing.js"], 2, tool_text(["orvelle: Could not find missing.js"]), {}),
            (["-q", "sub/app.js"], 1,
             lambda d: self.create_failure(d, "sub/app.js", "sub/app.map", errno.EISDIR),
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
        c_failure = lambda d: self.create_failure(d, "c.js", "c.map", errno.EISDIR)
        # b.js has no marker, and a mark that its map keeps.
        b_warnings = tool_text([w.replace("app.js", "b.js") for w in (EMPTY_MAP, MARKED_MAP)])
        cases = [
            (["-W", "a.js", "b.js"], HEAD("a.map") + TWO_LOG + HEAD("b.map"), 0, b_warnings,
             {**a, **b}),
            (["-W", "c.js", "a.js"], HEAD("c.map") + TWO_LOG + HEAD("a.map") + TWO_LOG, 1,
             c_failure, {**a, **c}),
            (["-W", "x.txt", "c.js", "b.js"], [BAD_EXT] + HEAD("c.map") + TWO_LOG + HEAD("b.map"),
             2, lambda d: c_failure(d) + b_warnings, {**b, **c}),
            (["-q", "a.js", "missing.js", "b.js"], [], 2,
             tool_text(["orvelle: Could not find missing.js"]), {**a, **b}),
            # Without options only the first argument counts.
            (["a.js", "b.js"], HEAD("a.map") + TWO_LOG, 0, file_only(["a.js", "b.js"]), a),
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
        # None of these files has a marker, which a warning says too.
        other = ["x;", "//# sourceMappingURL=other.map", "//# sourceMappingURL=more.map"]
        own = ["x;", "//# sourceMappingURL=other.map", "//@ sourceMappingURL=app.map"]
        elsewhere = ["x;", "//# sourceMappingURL=dist/app.map"]
        cases = [
            (ansi(crlf(other)), js_out(other, added=False), map_out([], "A;A;A;"),
             ["app.js:2: warning: sourceMappingURL comment names other.map, not app.map;"
              " no reference line added", EMPTY_MAP], False),
            (ansi(crlf(own)), js_out(own, added=False), map_out([], "A;A;A;"), [EMPTY_MAP], False),
            (ansi(crlf(elsewhere)), js_out(elsewhere, added=False), map_out([], "A;A;"),
             ["app.js:2: warning: sourceMappingURL comment names dist/app.map, not app.map;"
              " no reference line added", EMPTY_MAP], False),
            (encode("x;\r\ny", "utf16le") + b"\x00", js_out(["x;", "y"], "utf16le"),
             map_out([], "A;A;A;", "utf16le"),
             ["app.js:3: warning: odd last byte after the UTF-16 mark dropped", EMPTY_MAP,
              UTF16_MAP], True),
            (encode("x;", "utf16be") + b"\x00", js_out(["x;"], "utf16be"),
             map_out([], "A;A;", "utf16be"),
             ["app.js:2: warning: odd last byte after the UTF-16 mark dropped", EMPTY_MAP,
              UTF16_MAP], True),
        ]
        for data, js, mp, warnings, added in cases:
            with self.subTest(warnings=warnings, data=data[:12]):
                self.check({"app.js": data}, ["-W", "app.js"], HEAD(added=added),
                           err=tool_text(warnings), changed={"app.js": js, "app.map": mp})
                self.check({"app.js": data}, ["--strict", "app.js"], HEAD(added=added),
                           rc=1 if warnings else 0, err=tool_text(warnings),
                           changed={"app.js": js, "app.map": mp})

    def test_warnings_about_the_map(self):
        # -W says when the map maps no line (in every form) and when the
        # default form gives a map file that JSON readers refuse (the
        # JavaScript file's byte-order mark or UTF-16). The files and the log
        # are byte for byte those of the run without options.
        marked = ['mappit_1("m.src:1");']
        cases = [
            (ansi(crlf(["x;"])), [], [EMPTY_MAP]),
            (ansi(crlf(["x;"])), ["--standard"], [EMPTY_MAP]),
            (ansi(crlf(["x;"])), ["--inline"], [EMPTY_MAP]),
            (ansi(crlf(['mappit_1("m.src")'])), [],
             ["app.js:2: warning: marker has no ':' between the source name and the line number",
              EMPTY_MAP]),
            (ansi(crlf(marked)), [], []),
            (encode(crlf(marked), "utf8"), [], [MARKED_MAP]),
            (encode(crlf(["x;"]), "utf8"), [], [EMPTY_MAP, MARKED_MAP]),
            (encode(crlf(marked), "utf16le"), [], [UTF16_MAP]),
            (encode(crlf(marked), "utf16be"), [], [UTF16_MAP]),
            (encode(crlf(marked), "utf8"), ["--standard"], []),
            (encode(crlf(marked), "utf16le"), ["--standard"], []),
            (encode(crlf(marked), "utf16le"), ["--inline"], []),
            ("\n".join(marked).encode("utf-8"), ["--encoding=utf-8"], []),
        ]
        for data, options, warnings in cases:
            with self.subTest(data=data[:12], options=options):
                self.check_warned({"app.js": data}, options + ["app.js"], warnings)
                if warnings:
                    self.check_warned({"app.js": data}, options + ["app.js"], warnings,
                                      strict=True)

    def check_warned(self, files, args, warnings, strict=False):
        """Runs `args` on `files` with -W (or --strict), which must write the
        files and the log of the run without it, and `warnings` on standard
        error (exit code 1 with --strict when there are any)."""
        plain = self.new_dir(files)
        rc, out, err = self.run_tool(plain, args)
        self.assertEqual((rc, err), (0, b""))
        written = {}
        for rel, kind in snapshot(plain).items():
            if kind[0] == "file":
                with open(os.path.join(plain, os.fsdecode(rel)), "rb") as f:
                    written[os.fsdecode(rel)] = f.read()
        self.check(files, ["--strict" if strict else "-W"] + args, out,
                   rc=1 if strict and warnings else 0, err=tool_text(warnings), changed=written)

    def test_folders_that_are_not_there(self):
        # A folder that --sources-dir, --sources-content or a --source-root
        # that is a local folder path (seen from the map) names and that is
        # not there is a warning with -W, and with --strict a usage error
        # that touches nothing.
        files = {"app.js": self.two(), "dist/app.js": self.two(), "src/": DIR}
        sources_dir = ('app.js: warning: --sources-dir=scr: no such folder; "sourceRoot" leads'
                       " to no sources")
        content = ("app.js: warning: --sources-content=scr: no such folder; no source text can be"
                   " read from it")
        unread = ('app.js:%d: warning: cannot read source %s from "scr/%s": '
                  + PLATFORM.os_text(errno.ENOENT) + "; its sourcesContent is null")
        root = ('dist/app.js: warning: --source-root=../scr: no folder "dist/../scr" seen from the'
                ' map; "sourceRoot" leads to no sources')
        cases = [
            (["--sources-dir=scr", "app.js"], [sources_dir]),
            (["--sources-dir=app.js", "app.js"], [sources_dir.replace("=scr", "=app.js")]),
            (["--sources-dir=src", "app.js"], []),
            (["--sources-content=scr", "app.js"],
             [content, unread % (3, "main.src", "main.src"), unread % (4, "util.src", "util.src")]),
            (["--source-root=../scr", "dist/app.js"], [root]),
            (["--source-root=../src", "dist/app.js"], []),
            (["--source-root=src", "app.js"], []),
            (["--source-root=", "app.js"], []),
            (["--source-root=https://example.com/scr", "app.js"], []),
            (["--source-root=webpack:///scr", "app.js"], []),
            (["--source-root=//cdn.example.com/scr", "app.js"], []),
        ]
        for args, warnings in cases:
            with self.subTest(args=args):
                self.check_warned(files, ["-q"] + args, warnings)
                if warnings:
                    message = warnings[0].split(": warning: ", 1)[1]
                    self.check(files, ["-q", "--strict"] + args, b"", rc=2,
                               err=USAGE_ERROR(message), changed={})
        # --strict looks at every file's folders before it writes any: src
        # is there beside app.js, not beside dist/app.js.
        self.check(files, ["-q", "--strict", "--source-root=src", "app.js", "dist/app.js"], b"",
                   rc=2, err=USAGE_ERROR('--source-root=src: no folder "dist/src" seen from the'
                                         ' map; "sourceRoot" leads to no sources'), changed={})

    def test_strict_with_several_files(self):
        files = {"a.js": self.two(), "b.js": ansi(crlf(['mappit_1("b.src")']))}
        self.check(files, ["--strict", "-q", "a.js", "b.js"], b"", rc=1,
                   err=tool_text(["b.js:2: warning: marker has no ':' between the source name"
                                  " and the line number",
                                  "b.js: warning: no readable mappit_1 marker; the map is empty"]),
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
        lines = ["var \u00e4;", 'mappit_1("lib\\\\\u03a9.src:3"); a = 1;',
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

    def test_map_names_for_js_map_and_modules(self):
        # --js-map names the map after the whole file name; .mjs and .cjs
        # files (accepted with any option) always get that name, so that a.js
        # and a.mjs never share a map. The reference line and the default
        # form's "file" name the map; the standard form's "file" the script.
        files = {"a.js": self.two(), "a.mjs": self.two(), "a.cjs": self.two(),
                 "sub/app.min.js": self.two()}

        def mapped(js, name, **kw):
            return {js: js_out(TWO, mapname=name),
                    js[:js.rfind("/") + 1] + name: map_out(TWO_SOURCES, TWO_MAPPINGS,
                                                           mapname=name, **kw)}
        cases = [
            (["--js-map", "a.js"], HEAD("a.js.map") + TWO_LOG, 0, b"", mapped("a.js", "a.js.map")),
            (["--js-map", "sub/app.min.js"], HEAD("app.min.js.map") + TWO_LOG, 0, b"",
             mapped("sub/app.min.js", "app.min.js.map")),
            (["-q", "a.mjs", "a.cjs", "a.js"], b"", 0, b"",
             {**mapped("a.mjs", "a.mjs.map"), **mapped("a.cjs", "a.cjs.map"),
              **mapped("a.js", "a.map")}),
            (["-q", "--js-map", "a.mjs"], b"", 0, b"", mapped("a.mjs", "a.mjs.map")),
            (["-q", "--js-map", "--standard", "a.js"], b"", 0, b"",
             {"a.js": js_out(TWO, mapname="a.js.map"),
              "a.js.map": map_out(TWO_SOURCES, TWO_STANDARD, "standard", root="source/",
                                  file="a.js")}),
            # Without options, and spelt otherwise, the extension is refused.
            (["a.mjs"], [BAD_EXT], 2, b"", {}),
            (["-q", "a.MJS", "a.mjsx"], b"", 2,
             tool_text(["orvelle: a.MJS: " + BAD_EXT, "orvelle: a.mjsx: " + BAD_EXT]), {}),
        ]
        for args, out, rc, err, changed in cases:
            with self.subTest(args=args):
                self.check(files, args, out, rc=rc, err=err, changed=changed)

    def test_lf_line_ends(self):
        # --lf: LF alone after every line of the JavaScript file and of the
        # map, in every encoding and form; the log keeps CR LF.
        lines = ["var \u00e4;", 'mappit_1("main.src:3"); a = 1;', 'mappit_1("util.src:8"); f();']
        for enc in ("ansi", "utf8", "utf16le", "utf16be"):
            with self.subTest(enc=enc):
                # CR, LF and no break at the end.
                data = encode(lines[0] + "\r" + lines[1] + "\n" + lines[2], enc)
                self.check({"app.js": data}, ["--lf", "app.js"], HEAD() + TWO_LOG,
                           changed={"app.js": js_out(lines, enc, lf=True),
                                    "app.map": map_out(TWO_SOURCES, TWO_MAPPINGS, enc, lf=True)})
        self.check({"app.js": self.two()}, ["-q", "--lf", "--standard", "--js-map", "app.js"], b"",
                   changed={"app.js": js_out(TWO, mapname="app.js.map", lf=True),
                            "app.js.map": map_out(TWO_SOURCES, TWO_STANDARD, "standard",
                                                  root="source/", file="app.js", lf=True)})
        # The bytes exactly, once by hand.
        self.check({"app.js": b"x;\r\ny;"}, ["-q", "--lf", "app.js"], b"",
                   changed={"app.js": b"//# sourceMappingURL=app.map\nx;\ny;\n",
                            "app.map": b'{ \n"version": 3,\n"file" : "app.map",\n'
                                       b'"sourceRoot" : "source", \n "sources": [ \n],\n'
                                       b'"mappings": "A;A;A;"\n}\n'})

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
                       'app.js:3: warning: cannot read source main.src from "main.src":'
                       " not a regular file; its sourcesContent is null"]),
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


class ScriptReadingTests(E2E):
    """With options, markers are read as the JavaScript strings they are, a
    reference is a reference comment, and sources that differ in case stay
    apart where the file system tells them apart."""

    # A marker's text, what the map names it and the line it gives.
    ESCAPED = [
        ('mappit_1("C:\\\\proj\\\\src\\\\app.src:3");', "file:///C:/proj/src/app.src"),
        ('mappit_1("lib\\\\util.src:4");', "lib/util.src"),
        ('mappit_1("lib/util.src:5");', None),             # the same source
        ('mappit_1("caf\\u00e9.src:6");', "caf\u00e9.src"),
        ('mappit_1("a\\"b.src:7");', 'a\\"b.src'),
        ('mappit_1("\\uD800.src:1");', None),              # no valid literal
        ('mappit_1("x\\1.src:1");', None),
    ]
    ESCAPED_WARNINGS = [
        "app.js:7: warning: marker string is no valid JavaScript string: it holds a lone surrogate",
        "app.js:8: warning: marker string is no valid JavaScript string: it holds an octal escape",
    ]
    ESCAPED_MAPPINGS = "A;AAEA;ACCA;AACA;ACCA;ACCA;A;A;"

    def test_markers_are_read_as_javascript_strings(self):
        # A map that lists a source by its URL has an empty root, which goes
        # in front of every other name instead: consumers would put it in
        # front of the URL too.
        lines = [text for text, _ in self.ESCAPED]
        sources = [name if name.startswith("file:") else "source/" + name
                   for _, name in self.ESCAPED if name]
        for enc in ("utf8", "ansi"):
            with self.subTest(enc=enc):
                self.check({"app.js": encode(crlf(lines), enc)},
                           ["-q", "-W", "--standard", "app.js"], b"",
                           err=tool_text(self.ESCAPED_WARNINGS),
                           changed={"app.js": js_out(lines, enc),
                                    "app.map": map_out(sources, self.ESCAPED_MAPPINGS, "standard",
                                                       root="", file="app.js")})
        # The log names each source as the map does.
        marker = 'mappit_1("C:\\\\proj\\\\a.src:3");'
        self.check({"app.js": ansi(marker)}, ["app.js", "-W"],
                   HEAD() + REF("file:///C:/proj/a.src", 3) + NEW("file:///C:/proj/a.src")
                   + FIRST(1, 3),
                   changed={"app.js": js_out([marker]),
                            "app.map": map_out(["file:///C:/proj/a.src"], "A;A,AAEA;", root="")})
        # Without options the argument is its raw text: the drive's ":" cuts it.
        self.check({"app.js": ansi(marker)}, ["app.js"], HEAD() + [""],
                   changed={"app.js": js_out([marker]), "app.map": map_out([], "A;A;")})

    def test_a_drive_beneath_the_sources_is_named_relative_to_them(self):
        # On Windows a name beneath --sources-dir is named relative to it, and
        # --sources-content reads it as any other name; POSIX has no drives.
        d = self.new_dir({"src/app.src": b"text\n", "dist/app.js": b""})
        src = PLATFORM.full_path(d, "src")
        marker = 'mappit_1("%s:3");' % (src + "\\app.src").replace("\\", "\\\\")
        with open(os.path.join(d, "dist", "app.js"), "wb") as f:
            f.write(ansi(marker))
        if PLATFORM.posix:
            name = "file:///" + (src + "/app.src").lstrip("/")
            self.assertFalse(name.startswith("file:///C:"))
            self.skipTest("a POSIX path has no drive")
        self.run_in(d, ["-q", "-W", "--standard", "--sources-dir=src", "--sources-content",
                        "dist/app.js"], b"",
                    changed={"dist/app.js": js_out([marker]),
                             "dist/app.map": map_out(["app.src"], "A;AAEA;", "standard",
                                                     root="../src/", file="app.js",
                                                     content=['"text\\n"'])})

    def test_a_drive_url_is_read_from_its_path(self):
        # --sources-content reads a source named by its file: URL from the
        # path it names, by the rules of every other name: on POSIX a
        # relative path "C:/proj/a.src".
        if not PLATFORM.posix:
            self.skipTest("on Windows C: is a drive outside the directory of the sources")
        marker = 'mappit_1("C:\\\\proj\\\\a b.src:3");'
        self.check({"app.js": ansi(marker), "C:/proj/a b.src": b"text\n"},
                   ["-q", "--standard", "--sources-content", "app.js"], b"",
                   changed={"app.js": js_out([marker]),
                            "app.map": map_out(["file:///C:/proj/a%20b.src"], "A;AAEA;",
                                               "standard", root="", file="app.js",
                                               content=['"text\\n"'])})

    def test_only_a_reference_comment_is_a_reference(self):
        marker = 'mappit_1("a.src:1");'
        mentions = [
            ["// this runtime strips sourceMappingURL comments", marker],
            ['var s = "//# sourceMappingURL=x.map";', marker],
            ["/*# sourceMappingURL=x.map */", marker],
        ]
        for lines in mentions:
            with self.subTest(lines=lines):
                self.check({"app.js": ansi(crlf(lines))}, ["-q", "-W", "app.js"], b"",
                           changed={"app.js": js_out(lines),
                                    "app.map": map_out(["a.src"], "A;A;A,AAAA;")})
                self.check({"app.js": ansi(crlf(lines))}, ["-q", "-W", "--inline", "app.js"],
                           b"", changed={"app.js": ansi(crlf(
                               [inline_line(["a.src"], "A;A;AAAA;")] + lines))})
                # Without options any mention keeps the reference line out.
                self.check({"app.js": ansi(crlf(lines))}, ["app.js"],
                           HEAD(added=False) + REF("a.src", 1) + NEW("a.src") + FIRST(1, 1),
                           changed={"app.js": js_out(lines, added=False),
                                    "app.map": map_out(["a.src"], "A;A,AAAA;")})
        # A reference comment is read as consumers read it; one that names
        # another map is named in the warning.
        for line, warning in [
                ("  //#sourceMappingURL=app.map  ", None),
                ("//@ sourceMappingURL=app.map", None),
                ("//# sourceMappingURL=", "sourceMappingURL comment names an empty URL"),
                ("//# sourceMappingURL=data:application/json;base64,e30=",
                 "sourceMappingURL comment names an inline map (a data: URL)")]:
            with self.subTest(line=line):
                lines = [marker, line]
                err = [] if warning is None else [
                    "app.js:2: warning: " + warning + ", not app.map; no reference line added"]
                self.check({"app.js": ansi(crlf(lines))}, ["-q", "-W", "app.js"], b"",
                           err=tool_text(err),
                           changed={"app.js": js_out(lines, added=False),
                                    "app.map": map_out(["a.src"], "A,AAAA;A;")})

    def test_sources_that_differ_in_case(self):
        # Apart with options on POSIX, whose file systems tell them apart;
        # one source on Windows and in a run without options.
        lines = ['mappit_1("src/case.src:1");', 'mappit_1("src/CASE.src:2");']
        apart = map_out(["src/case.src", "src/CASE.src"], "A;AAAA;ACCA;", "standard",
                        root="source/", file="app.js")
        one = map_out(["src/case.src"], "A;AAAA;AACA;", "standard", root="source/",
                      file="app.js")
        self.check({"app.js": ansi(crlf(lines))}, ["-q", "--standard", "app.js"], b"",
                   changed={"app.js": js_out(lines), "app.map": apart if PLATFORM.posix else one})
        self.check({"app.js": ansi(crlf(lines))}, ["app.js"],
                   HEAD() + REF("src/case.src", 1) + NEW("src/case.src") + FIRST(1, 1)
                   + REF("src/CASE.src", 2)
                   + ["0 file last offset 0 = 0", "Encode 1 2 jsposn 0 file index 0 offset 1 column 0"],
                   changed={"app.js": js_out(lines),
                            "app.map": map_out(["src/case.src"], "A;A,AAAA;A,AACA;")})


class MapFieldTests(E2E):
    """--no-reference, --debug-id and --ignore-list: the fields that error
    trackers and debuggers read."""

    LINES = ["var a;", 'mappit_1("lib/a.src:3");', 'mappit_1("vendor/b.src:4");',
             'mappit_1("vendor/deep/c.src:5");']

    def map_of(self, mappings, ignore=None, debug=None, root="source/", sources=None):
        """The standard map of LINES, with "debugId" and "ignoreList" lines."""
        data = map_out(sources or ["lib/a.src", "vendor/b.src", "vendor/deep/c.src"], mappings,
                       "standard", root=root, file="app.js").decode("utf-8")
        if debug is not None:
            data = data.replace('"file" : "app.js",\r\n',
                                '"file" : "app.js",\r\n"debugId" : "%s",\r\n' % debug)
        if ignore is not None:
            data = data.replace('\r\n"mappings"', '\r\n "ignoreList": [%s],\r\n"mappings"'
                                % ", ".join(str(i) for i in ignore))
        return data.encode("utf-8")

    def test_no_reference(self):
        # The map is written; the file gets no reference line, with the line
        # ends and the encoding that the other options give it.
        for enc, extra, lf in [("ansi", [], False), ("utf8", ["--lf"], True),
                               ("utf16le", [], False)]:
            with self.subTest(enc=enc):
                self.check({"app.js": encode(crlf(self.LINES), enc)},
                           ["-q", "--standard", "--no-reference"] + extra + ["app.js"], b"",
                           changed={"app.js": js_out(self.LINES, enc, added=False, lf=lf),
                                    "app.map": self.map_of("A;AAEA;ACCA;ACCA;").replace(
                                        b"\r\n", b"\n") if lf else
                                    self.map_of("A;AAEA;ACCA;ACCA;")})
        # The log says nothing of a reference line; --inline is its opposite.
        self.check({"app.js": ansi(crlf(self.LINES))}, ["--no-reference", "--standard", "app.js"],
                   HEAD(added=False) + REF("lib/a.src", 3) + NEW("lib/a.src") + FIRST(1, 3)
                   + REF("vendor/b.src", 4) + NEW("vendor/b.src")
                   + ["1 file last offset 2 = 0",
                      "Encode 1 2 jsposn 0 file index 1 offset 1 column 0"]
                   + REF("vendor/deep/c.src", 5) + NEW("vendor/deep/c.src")
                   + ["2 file last offset 3 = 0",
                      "Encode 1 3 jsposn 0 file index 2 offset 1 column 0"],
                   changed={"app.js": js_out(self.LINES, added=False),
                            "app.map": self.map_of("A;AAEA;ACCA;ACCA;")})
        self.check({"app.js": ansi(crlf(self.LINES))}, ["--no-reference", "--inline", "app.js"],
                   b"", rc=2, err=USAGE_ERROR("options '--inline' and '--no-reference' exclude"
                                                " each other"))

    def test_ignore_list(self):
        # Over the names as the map writes them: "*" within a folder, "**"
        # across folders, "?" one character; repeatable; [] when none match.
        for patterns, ignore in [(["vendor/*"], [1]), (["vendor/**"], [1, 2]),
                                 (["**/?.src"], [0, 1, 2]), (["vendor/?.src"], [1]), (["lib/a.src", "vendor/deep/*"], [0, 2]),
                                 (["*.src"], []), (["nothing"], [])]:
            with self.subTest(patterns=patterns):
                args = ["-q", "--standard"] + ["--ignore-list=" + p for p in patterns]
                self.check({"app.js": ansi(crlf(self.LINES))}, args + ["app.js"], b"",
                           changed={"app.js": js_out(self.LINES),
                                    "app.map": self.map_of("A;A;AAEA;ACCA;ACCA;", ignore)})
        # The name with the root in front, as a map that names a URL lists it.
        drive = ['mappit_1("C:\\\\lib\\\\x.src:1");', 'mappit_1("y.src:2");']
        self.check({"app.js": ansi(crlf(drive))},
                   ["-q", "--standard", "--ignore-list", "source/*", "app.js"], b"",
                   changed={"app.js": js_out(drive),
                            "app.map": self.map_of("A;AAAA;ACCA;", [1], root="",
                                                   sources=["file:///C:/lib/x.src",
                                                            "source/y.src"])})

    def debug_run(self, d, args):
        """Runs orvelle with --debug-id in d; returns the ID in app.js."""
        rc, out, err = self.run_tool(d, ["-q", "--debug-id"] + args + ["app.js"])
        self.assertEqual((rc, err), (0, b""))
        with open(os.path.join(d, "app.js"), "rb") as f:
            text = f.read()
        ids = re.findall(rb"//# debugId=([0-9a-f-]{36})\r?\n", text)
        self.assertEqual(len(ids), 1, text)
        return ids[0].decode()

    def test_debug_id(self):
        # Next to the reference; the same in the map; a second run keeps one
        # such line and the ID; another text or other line ends another ID.
        uuid = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        d = self.new_dir({"app.js": ansi(crlf(self.LINES))})
        first = self.debug_run(d, ["--standard"])
        self.assertRegex(first, uuid)
        self.run_in(d, ["-q", "--debug-id", "--standard", "app.js"], b"", changed={})
        self.assertEqual(self.debug_run(d, ["--standard"]), first)
        with open(os.path.join(d, "app.js"), "rb") as f:
            self.assertEqual(f.read(), ansi(crlf([url(), "//# debugId=" + first] + self.LINES)))
        with open(os.path.join(d, "app.map"), "rb") as f:
            # The debug ID's line is a line of the map too.
            self.assertEqual(f.read(), self.map_of("A;A;A;AAEA;ACCA;ACCA;", debug=first))
        ids = {first}
        for files, args in [({"app.js": ansi(crlf(self.LINES + ["x;"]))}, ["--standard"]),
                            ({"app.js": ansi(crlf(self.LINES))}, ["--standard", "--lf"]),
                            ({"app.js": ansi(crlf(self.LINES))}, ["--standard", "--js-map"]),
                            ({"app.js": encode(crlf(self.LINES), "utf8")}, ["--standard"])]:
            with self.subTest(args=args, files=files):
                ids.add(self.debug_run(self.new_dir(files), args))
        self.assertEqual(len(ids), 5)
        # After "#!", with --no-reference at the reference's place, and in an
        # inline map, whose map holds the ID too; each twice.
        shebang = ["#!/usr/bin/env node"] + self.LINES
        for files, args, before in [
                ({"app.js": ansi(crlf(shebang))}, ["--standard"], ["#!/usr/bin/env node", url()]),
                ({"app.js": ansi(crlf(self.LINES))}, ["--no-reference"], []),
                ({"app.js": ansi(crlf(self.LINES))}, ["--inline"], None)]:
            with self.subTest(args=args):
                d = self.new_dir(files)
                first = self.debug_run(d, args)
                self.assertEqual(self.debug_run(d, args), first)
                with open(os.path.join(d, "app.js"), "rb") as f:
                    lines = f.read().decode("cp1252").split("\r\n")
                if before is None:
                    self.assertTrue(lines[0].startswith("//# sourceMappingURL=data:"))
                    payload = json.loads(base64.b64decode(lines[0].split("base64,")[1]))
                    self.assertEqual(payload["debugId"], first)
                    self.assertEqual(lines[1], "//# debugId=" + first)
                else:
                    rest = [l for l in shebang if l not in before] if before else self.LINES
                    self.assertEqual(lines[:-1], before + ["//# debugId=" + first] + rest)


class TrustTests(E2E):
    """What --sources-content may read, names on a terminal, option values
    spelt like names, and one call that never writes a file twice."""

    def sources_run(self, names, options, setup):
        """A run with -q -W --standard on app.js whose markers name `names`
        (one a line, line 1 each). `setup(d)` makes the files in d first.
        Returns exit code, standard error and the map's sourcesContent."""
        d = tempfile.mkdtemp(dir=self.base)
        os.chmod(d, 0o755)
        setup(d)
        lines = ['mappit_1("%s:1");' % n for n in names]
        with open(os.path.join(d, "app.js"), "wb") as f:
            f.write(ansi(crlf(lines)))
        rc, out, err = self.run_tool(d, ["-q", "-W", "--standard"] + options + ["app.js"])
        self.assertEqual(out, b"")
        with open(os.path.join(d, "app.map"), "rb") as f:
            content = json.loads(f.read().decode("utf-8"))["sourcesContent"]
        return rc, err, content

    def test_sources_content_reads_only_regular_files_beneath_its_directory(self):
        if not PLATFORM.posix:
            self.skipTest("links, pipes and devices of POSIX")
        outside = "it lies outside the directory of the sources"

        def setup(d):
            os.makedirs(os.path.join(d, "src", "sub"))
            for rel, data in [("secret.src", b"SECRET"), ("src/ok.src", b"ok"),
                              ("src/sub/deep.src", b"deep"), ("src/target.src", b"in"),
                              ("src/rooted.src", b"rooted")]:
                with open(os.path.join(d, rel), "wb") as f:
                    f.write(data)
            os.symlink("target.src", os.path.join(d, "src", "in.src"))
            os.symlink("../secret.src", os.path.join(d, "src", "link.src"))
            os.symlink(os.path.join(d, "secret.src"), os.path.join(d, "src", "abs.src"))
            os.symlink("/dev/zero", os.path.join(d, "src", "zero.src"))
            os.mkfifo(os.path.join(d, "src", "fifo.src"))
            with open(os.path.join(d, "src", "big.src"), "wb") as f:
                f.truncate((64 << 20) + 1)
            # Letters: the map holds them as they are, not as \u0000.
            with open(os.path.join(d, "src", "limit.src"), "wb") as f:
                f.write(b"a" * (64 << 20))

        cases = [  # name, its sourcesContent, why it is null
            ("ok.src", "ok", None),
            ("in.src", "in", None),
            ("sub/../sub/deep.src", "deep", None),
            ("{dir}/src/rooted.src", "rooted", None),
            # A file is read once, for its first spelling.
            ("{dir}/src/ok.src", None, "it is the file of a source before it, which is read once"),
            ("../secret.src", None, outside),
            ("sub/../../secret.src", None, outside),
            ("{dir}/secret.src", None, outside),
            ("link.src", None, outside),
            ("abs.src", None, outside),
            ("zero.src", None, outside),
            ("/dev/zero", None, outside),
            ("/proc/self/environ", None, outside),
            ("../../../../../../../../etc/passwd", None, outside),
            ("fifo.src", None, "not a regular file"),
            ("sub", None, "not a regular file"),
            ("big.src", None, "larger than 64 MiB"),
            ("missing.src", None, PLATFORM.os_text(errno.ENOENT)),
        ]
        # The absolute names need the directory, made first.
        probe = tempfile.mkdtemp(dir=self.base)
        names = [c[0].format(dir=probe) for c in cases] + ["limit.src"]

        d = probe
        os.chmod(d, 0o755)
        setup(d)
        with open(os.path.join(d, "app.js"), "wb") as f:
            f.write(ansi(crlf(['mappit_1("%s:1");' % n for n in names])))
        warnings = [
            'app.js:%d: warning: cannot read source %s from "%s": %s; its sourcesContent is null'
            % (i + 2, name, name if name.startswith("/") else "src/" + name, why)
            for i, ((_, _, why), name) in enumerate(zip(cases, names)) if why is not None]
        # With openat2 and, where a filter can take it away, without.
        for no_openat2 in (False, True) if has_openat2_filter() else (False,):
            with self.subTest(no_openat2=no_openat2):
                rc, out, err = self.run_tool(d, ["-q", "-W", "--standard",
                                                 "--sources-content=src", "app.js"],
                                             no_openat2=no_openat2)
                with open(os.path.join(d, "app.map"), "rb") as f:
                    content = json.loads(f.read().decode("utf-8"))["sourcesContent"]
                # The 64 MiB file is read: it is checked by its length only.
                self.assertEqual((rc, out, err, content[:-1], len(content[-1])),
                                 (0, b"", tool_text(warnings), [c[1] for c in cases], 64 << 20))

    def test_a_source_is_read_once_whatever_its_spelling(self):
        # Five spellings of one file, one of them through a link: its text
        # is read once, for the first; the others get null, and -W says why.
        names = ["a.src", "./a.src", ".//a.src", "sub/../a.src", "l.src"]
        lines = ['mappit_1("%s:1");' % n for n in names]
        d = self.new_dir({"app.js": ansi(crlf(lines)), "src/a.src": b"text of a\n",
                          "src/sub/": DIR, "src/l.src": Link("a.src")})
        for options in (["--inline"], []):
            with self.subTest(options=options):
                rc, out, err = self.run_tool(d, ["-q", "-W", "--standard", "--sources-content=src"]
                                             + options + ["app.js"])
                once = "it is the file of a source before it, which is read once"
                self.assertEqual((rc, out, err), (0, b"", tool_text([
                    'app.js:%d: warning: cannot read source %s from "src/%s": %s; its'
                    " sourcesContent is null" % (i + 2, n, n, once)
                    for i, n in enumerate(names) if i > 0])))
                if options:
                    import base64
                    with open(os.path.join(d, "app.js"), "rb") as f:
                        reference = f.read().split(b"\r\n")[0]
                    text = base64.b64decode(reference.split(b",")[1])
                    with open(os.path.join(d, "app.js"), "wb") as f:
                        f.write(ansi(crlf(lines)))   # as it was, for the next run
                else:
                    with open(os.path.join(d, "app.map"), "rb") as f:
                        text = f.read()
                self.assertEqual(json.loads(text.decode("utf-8"))["sourcesContent"],
                                 ["text of a\n", None, None, None, None])

    def test_sources_content_without_a_directory_is_the_current_one(self):
        if not PLATFORM.posix:
            self.skipTest("absolute names of POSIX")
        d = self.new_dir({"app.js": ansi(crlf(['mappit_1("/etc/passwd:1");',
                                               'mappit_1("a.src:1");'])),
                          "a.src": b"a"})
        rc, out, err = self.run_tool(d, ["-q", "-W", "--sources-content", "app.js"])
        self.assertEqual((rc, out, err), (0, b"", tool_text([
            'app.js:2: warning: cannot read source /etc/passwd from "/etc/passwd": it lies'
            " outside the directory of the sources; its sourcesContent is null"])))
        self.assertIn(b'"sourcesContent": [ \r\nnull\r\n,\r\n"a"\r\n', snapshot(d)["app.map"][1])

    def test_control_characters_of_names_are_escaped_on_standard_error(self):
        # "\x" and the code point in upper-case hex; TAB and every other
        # character as it is.
        esc = "\x1b]0;pwned\x07\x1b[2K\tx"
        shown = "\\x1B]0;pwned\\x07\\x1B[2K\tx"
        lines = ['mappit_1("%s.src:1");' % esc]
        done = {"app.js": js_out(lines),
                "app.map": map_out([json.dumps(esc + ".src")[1:-1]], "A;A,AAAA;",
                                   content=["null"])}
        self.check({"app.js": ansi(crlf(lines))}, ["-q", "-W", "--sources-content=s", "app.js"],
                   b"", err=tool_text([
                       "app.js: warning: --sources-content=s: no such folder; no source text can"
                       " be read from it",
                       'app.js:2: warning: cannot read source %s.src from "s/%s.src": %s;'
                       " its sourcesContent is null"
                       % (shown, shown, PLATFORM.os_text(errno.ENOENT))]), changed=done)
        if not PLATFORM.posix:
            return
        # Names given as arguments: complaints, usage errors, the one-line
        # report and the failure report without options. \x81 is a byte that
        # Windows-1252 leaves undefined: the C1 control U+0081.
        files = {"app.js": ansi(crlf(["x;"])), b"\x1b[2K\x81.js": ansi(crlf(["x;"])),
                 b"\x1b[2K\x81.map/": DIR}
        cases = [
            (["-q", b"\x1b[2Kx.txt"], 2, tool_text(["orvelle: \\x1B[2Kx.txt: " + BAD_EXT]), {}),
            (["-q", b"\x1b[2K.js"], 2, tool_text(["orvelle: Could not find \\x1B[2K.js"]), {}),
            (["-q", b"--source-rot=\x1b[2K", "app.js"], 2,
             USAGE_ERROR("unknown option '--source-rot=\\x1B[2K'"), {}),
            (["-q", b"\x1b[2K\x81.js"], 1, lambda d: self.file_failure(
                "\\x1B[2K\\x81.js", "EFCreateError", 'Cannot create file "%s/\\x1B[2K\\x81.map".'
                " %s" % (d, PLATFORM.os_text(errno.EISDIR))),
             {b"\x1b[2K\x81.js": js_out(["x;"], mapname="\x1b[2K\x81.map")}),
            ([b"\x1b[2K\x81.js"], 1, lambda d: self.report(
                "EFCreateError", 'Cannot create file "%s/\\x1B[2K\\x81.map". %s'
                % (d, PLATFORM.os_text(errno.EISDIR))),
             {b"\x1b[2K\x81.js": js_out(["x;"], mapname="\x1b[2K\x81.map")}),
        ]
        for args, rc, err, changed in cases:
            with self.subTest(args=args):
                skip_under_wasi(self, WasiPlatform.ARGUMENT_BYTES, not all(map(is_text, args)))
                d = self.new_dir(files)
                out = HEAD("\x1b[2K\x81.map") if len(args) == 1 else b""
                self.run_in(d, args, out, rc=rc, err=err, changed=changed)

    def test_terminal_log_escapes_names_and_a_pipe_gets_them_as_they_are(self):
        if not PLATFORM.posix:
            self.skipTest("a terminal of POSIX")
        import pty
        import tty
        esc = "\x1b]0;pwned\x07\x1b[2K\xe4"
        lines = ['mappit_1("%s.src:1");' % esc]
        log = HEAD() + REF(esc + ".src", 1) + NEW(esc + ".src") + FIRST(1, 1)
        d = self.new_dir({"app.js": ansi(crlf(lines))})
        # A pipe: the bytes as they are.
        self.run_in(d, ["app.js"], log, changed={"app.js": js_out(lines),
                                                 "app.map": map_out([json.dumps(
                                                     esc + ".src", ensure_ascii=False)[1:-1]],
                                                     "A;A,AAAA;")})
        # A terminal: the control characters escaped, line ends as they are.
        d = self.new_dir({"app.js": ansi(crlf(lines))})
        master, slave = pty.openpty()
        tty.setraw(slave)
        try:
            proc = subprocess.Popen(RUNNER + [ORVELLE, "app.js"], cwd=d, env=ENV,
                                    stdin=subprocess.DEVNULL, stdout=slave,
                                    stderr=subprocess.PIPE)
            os.close(slave)
            got = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:     # the terminal is gone with its last writer
                    break
                if not chunk:
                    break
                got += chunk
            err = proc.communicate(timeout=60)[1]
        finally:
            os.close(master)
        shown = "\\x1B]0;pwned\\x07\\x1B[2K\xe4"
        self.assertEqual((proc.returncode, err, lines_of(got)),
                         (0, b"", lines_of(console(HEAD() + REF(shown + ".src", 1)
                                                   + NEW(shown + ".src") + FIRST(1, 1)))))

    def test_option_values_are_spelt_like_file_names(self):
        if not PLATFORM.posix:
            self.skipTest("a POSIX argument is bytes")
        root = "../s\u00f6rc".encode("utf-8")
        two = {"ansi": OptionTests.two(self), "utf8": OptionTests.two(self, "utf8")}
        cases = [  # encoding, options, the map's bytes
            ("ansi", ["--standard"], map_out(TWO_SOURCES, TWO_STANDARD, "standard",
                                             root="../s\u00f6rc/", file="app.js")),
            ("utf8", [], map_out(TWO_SOURCES, TWO_MAPPINGS, "utf8", root="../s\u00f6rc")),
            # A map in the ANSI code page keeps the bytes.
            ("ansi", [], map_out(TWO_SOURCES, TWO_MAPPINGS, "ansi",
                                 root=from_ansi(root))),
        ]
        for enc, options, written in cases:
            with self.subTest(enc=enc, options=options):
                self.check({"app.js": two[enc]},
                           ["-q"] + options + [b"--source-root=" + root, "app.js"], b"",
                           changed={"app.js": js_out(TWO, enc), "app.map": written})

    def test_one_call_never_writes_a_file_twice(self):
        # The later file of the two that share a file is refused with the
        # create error; the others go on.
        x_lines = ["x;"]
        old_map = ansi(crlf(x_lines))
        y_done = {"x.map": js_out(x_lines, mapname="y.map"),
                  "y.map": map_out([], "A;A;", mapname="y.map")}
        a_done = {"a.js": js_out(TWO, mapname="a.map"),
                  "a.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="a.map")}

        def refused(arg, rel, other, when="written before it"):
            return lambda d: self.file_failure(arg, "EFCreateError", 'Cannot create file "%s".'
                                               " It is the same file as %s, %s in this call"
                                               % (PLATFORM.full_path(d, rel), other, when))
        files = {"x.js": OptionTests.two(self), "x.map": old_map, "a.js": OptionTests.two(self)}
        cases = [
            # x.map is y.js, named later: x.js is refused, not y.js.
            (["-q", "x.js", "y.js", "a.js"], refused("x.js", "x.map", "y.js", "named after it"),
             {**y_done, **a_done}),
            (["-q", "y.js", "x.js", "a.js"], refused("x.js", "x.map", "y.js"),
             {**y_done, **a_done}),
            (["-q", "a.js", "a.js"], refused("a.js", "a.js", "a.js"), a_done),
        ]
        if PLATFORM.posix:
            for args, err, changed in cases[:2]:
                with self.subTest(args=args, link="symbolic"):
                    self.check({**files, "y.js": Link("x.map")}, args, b"", rc=1, err=err,
                               changed=changed)
        for args, err, changed in cases[2:]:
            with self.subTest(args=args):
                self.check(files, args, b"", rc=1, err=err, changed=changed)
        # A hard link is the same file too; the rewritten y.js is a new file,
        # and x.map keeps the old content.
        d = self.new_dir(files)
        os.link(os.path.join(d, "x.map"), os.path.join(d, "y.js"))
        self.run_in(d, cases[0][0], b"", rc=1, err=cases[0][1],
                    changed={"y.js": y_done["x.map"], "y.map": y_done["y.map"], **a_done})

    def test_a_map_never_overwrites_a_file_named_later(self):
        # x.map leads to y.js, named after x.js: x.js is refused before
        # anything is written, and y.js goes on.
        def refused(d):
            return self.file_failure("x.js", "EFCreateError", 'Cannot create file "%s". It is'
                                     " the same file as y.js, named after it in this call"
                                     % PLATFORM.full_path(d, "x.map"))
        files = {"x.js": OptionTests.two(self), "y.js": OptionTests.two(self)}
        y_done = {"y.js": js_out(TWO, mapname="y.map"),
                  "y.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="y.map")}
        if PLATFORM.posix:
            self.check({**files, "x.map": Link("y.js")}, ["-q", "x.js", "y.js"], b"", rc=1,
                       err=refused, changed=y_done)
        d = self.new_dir(files)
        os.link(os.path.join(d, "y.js"), os.path.join(d, "x.map"))
        self.run_in(d, ["-q", "x.js", "y.js"], b"", rc=1, err=refused, changed=y_done)

    def test_the_same_file_report_names_the_file_it_is(self):
        # x.mjs and x.mjs.js share the map x.mjs.map, which the first run
        # makes anew once x.mjs was replaced: the report names that map, not
        # the x.mjs of before, whose number the new map may have been given.
        files = {"x.mjs": OptionTests.two(self), "x.mjs.js": OptionTests.two(self)}
        self.check(files, ["-q", "x.mjs", "x.mjs.js"], b"", rc=1,
                   err=lambda d: self.file_failure(
                       "x.mjs.js", "EFCreateError", 'Cannot create file "%s". It is the same'
                       " file as x.mjs.map, the map of x.mjs, written before it in this call"
                       % PLATFORM.full_path(d, "x.mjs.map")),
                   changed={"x.mjs": js_out(TWO, mapname="x.mjs.map"),
                            "x.mjs.map": map_out(TWO_SOURCES, TWO_MAPPINGS,
                                                 mapname="x.mjs.map")})

    def test_a_device_is_no_file(self):
        # A JavaScript file or a map that is a device, a FIFO or a socket is
        # refused before it is opened: nothing waits on a FIFO without a
        # writer, and the other files go on.
        if not PLATFORM.posix:
            self.skipTest("the device names of Windows are in tests/win")
        import socket

        def refused(arg, rel, to_write):
            what = "create" if to_write else "open"
            return lambda d: self.file_failure(
                arg, "EFCreateError" if to_write else "EFOpenError", 'Cannot %s file "%s". It is'
                " a device, not a file" % (what, PLATFORM.full_path(d, rel)))
        two = OptionTests.two(self)
        b_done = {"b.js": js_out(TWO, mapname="b.map"),
                  "b.map": map_out(TWO_SOURCES, TWO_MAPPINGS, mapname="b.map")}
        cases = [  # files, what is made a FIFO or a socket, the refused file and its report
            ({}, "fifo", "app.js", refused("app.js", "app.js", False)),
            ({}, "socket", "app.js", refused("app.js", "app.js", False)),
            ({"app.js": Link("/dev/null")}, None, "app.js", refused("app.js", "app.js", False)),
            ({"app.js": two}, "fifo", "app.map", refused("app.js", "app.map", True)),
            ({"app.js": two, "app.map": Link("/dev/null")}, None, None,
             refused("app.js", "app.map", True)),
        ]
        for files, kind, special, err in cases:
            with self.subTest(files=sorted(files), kind=kind, special=special):
                d = self.new_dir({**files, "b.js": two})
                if kind == "fifo":
                    os.mkfifo(os.path.join(d, special))
                elif kind == "socket":
                    sock = socket.socket(socket.AF_UNIX)
                    self.addCleanup(sock.close)
                    sock.bind(os.path.join(d, special))
                self.run_in(d, ["-q", "app.js", "b.js"], b"", rc=1, err=err, changed=b_done)
        # Without options, the failure report.
        self.check({"app.js": Link("/dev/null")}, ["app.js"], HEAD()[:1], rc=1,
                   err=lambda d: self.report("EFOpenError", 'Cannot open file "%s". It is a'
                                             " device, not a file"
                                             % PLATFORM.full_path(d, "app.js")))

    def test_a_failing_file_is_named_and_a_failed_write_gives_its_reason(self):
        if not PLATFORM.posix:
            self.skipTest("needs RLIMIT_FSIZE")
        js = b"x;" * 40
        efbig = PLATFORM.os_text(errno.EFBIG)
        # The JavaScript file of the first fails, the map of the second.
        self.check({"app.js": js, "b.js": b""}, ["-q", "app.js", "b.js"], b"", rc=1, fsize=50,
                   err=self.file_failure("app.js", "EWriteError", "Stream write error: " + efbig)
                   + self.file_failure("b.js", "EWriteError", "Stream write error: " + efbig),
                   changed={"b.js": js_out([], mapname="b.map")})
        # Without options the report is the failure report as it was.
        self.check({"app.js": js}, ["app.js"], HEAD(), rc=1, fsize=50,
                   err=self.report("EWriteError", "Stream write error"))


def inline_line(sources, mappings, root="source/", content=None, file="app.js"):
    """The reference line that holds the map itself: the standard map, UTF-8,
    in Base64."""
    import base64
    data = map_out(sources, mappings, "standard", root=root, content=content, file=file)
    return ("//# sourceMappingURL=data:application/json;charset=utf-8;base64,"
            + base64.b64encode(data).decode("ascii"))


def INLINE_HEAD(name="app.js", added=True):
    return support.head_lines(added=added, inline_in=name)


class CompilerOutputTests(E2E):
    """What today's compilers write: "#!" scripts, UTF-8 without a mark,
    nested output folders, inline maps."""

    def test_shebang_line_stays_first(self):
        # The reference goes right after a first line that starts with "#!"
        # (after a mark), in every encoding and form; anywhere else "#!"
        # changes nothing. The log is that of any run; the "#!" line gets its
        # group like any line.
        marker = 'mappit_1("a.src:1");'
        log = REF("a.src", 1) + NEW("a.src") + FIRST(2, 1)
        cases = [
            # text, encoding, lines written back, the reference's index
            ("#!/usr/bin/env node\n" + marker, "ansi", ["#!/usr/bin/env node", marker], 1),
            ("#!/usr/bin/env node\r\n" + marker + "\r\n", "utf8",
             ["#!/usr/bin/env node", marker], 1),
            ("#!node\r" + marker, "utf16le", ["#!node", marker], 1),
            ("#!node\n" + marker, "utf16be", ["#!node", marker], 1),
            ("#!", "ansi", ["#!"], 1),
            (" #!x\n" + marker, "ansi", [" #!x", marker], 0),
            ("\n#!x\n" + marker, "ansi", ["", "#!x", marker], 0),
            ("#x\n" + marker, "ansi", ["#x", marker], 0),
            ("#\n!x", "ansi", ["#", "!x"], 0),
        ]
        for text, enc, lines, at in cases:
            with self.subTest(text=text, enc=enc):
                written = list(lines)
                written.insert(at, url())
                mapped = marker in lines
                groups = ["A;"] * len(written)
                if mapped:
                    groups[written.index(marker)] = "A,AAAA;"
                js_log = (REF("a.src", 1) + NEW("a.src")
                          + FIRST(written.index(marker), 1)) if mapped else []
                self.check({"app.js": encode(text, enc)}, ["app.js"], HEAD() + js_log,
                           changed={"app.js": encode(crlf(written), enc),
                                    "app.map": map_out(["a.src"] if mapped else [],
                                                       "".join(groups), enc)})
        # The standard form and a second run keep the line first too.
        text = "#!/usr/bin/env node\n" + marker
        d = self.check({"app.js": ansi(text)}, ["-q", "--standard", "app.js"], b"",
                       changed={"app.js": ansi(crlf(["#!/usr/bin/env node", url(), marker])),
                                "app.map": map_out(["a.src"], "A;A;AAAA;", "standard",
                                                   root="source/", file="app.js")})
        self.run_in(d, ["app.js"], HEAD(added=False) + log,
                    changed={"app.map": map_out(["a.src"], "A;A;A,AAAA;")})

    def test_encoding_of_files_without_a_mark(self):
        # --encoding says what a file without a mark is read as: ansi, utf-8
        # (bytes that are not UTF-8 fail the file, nothing written) or auto
        # (UTF-8 when valid, else Windows-1252 with a warning); auto under
        # --standard and --inline, ansi otherwise. A file read as UTF-8 is
        # written back without a mark, and a default map with it too.
        lines = ['mappit_1("na\u00efve.src:1");', 'mappit_1("\u540d\u524d.src:2");']
        utf8 = "\n".join(lines).encode("utf-8")
        latin = ansi('mappit_1("na\u00efve.src:1");')
        js = crlf([url()] + lines).encode("utf-8")
        std_map = map_out(["na\u00efve.src", "\u540d\u524d.src"], "A;AAAA;ACCA;", "standard",
                          root="source/", file="app.js")
        ansi_names = [from_ansi("na\u00efve.src".encode("utf-8")),
                      from_ansi("\u540d\u524d.src".encode("utf-8"))]
        warning = tool_text(["app.js: warning: not valid UTF-8; read as Windows-1252"])

        def not_utf8(byte, offset, line):
            return lambda d: self.file_failure("app.js", "EEncodingError", (
                'Cannot read file "%s" as UTF-8: byte 0x%02X at offset %d (line %d) is not'
                " UTF-8; --encoding=auto reads such a file in the ANSI code page") % (
                    PLATFORM.full_path(d, "app.js"), byte, offset, line))
        cases = [
            (utf8, ["--standard"], 0, b"", js, std_map),
            (utf8, ["--standard", "--encoding=auto"], 0, b"", js, std_map),
            (utf8, ["--standard", "--encoding=ansi"], 0, b"", js,
             map_out(ansi_names, "A;AAAA;ACCA;", "standard", root="source/", file="app.js")),
            (utf8, ["--encoding=utf-8"], 0, b"", js,
             crlf(["{ ", '"version": 3,', '"file" : "app.map",', '"sourceRoot" : "source", ',
                   ' "sources": [ ', '"na\u00efve.src"', ",", '"\u540d\u524d.src"', "", "],",
                   '"mappings": "A;A,AAAA;A,ACCA;"', "}"]).encode("utf-8")),
            (utf8, ["-W"], 0, b"", js, map_out(ansi_names, "A;A,AAAA;A,ACCA;")),
            (latin, ["-W", "--standard"], 0, warning,
             ansi(crlf([url(), 'mappit_1("na\u00efve.src:1");'])),
             map_out(["na\u00efve.src"], "A;AAAA;", "standard", root="source/", file="app.js")),
            (latin, ["-W", "--encoding=auto"], 0, warning,
             ansi(crlf([url(), 'mappit_1("na\u00efve.src:1");'])),
             map_out(["na\u00efve.src"], "A;A,AAAA;")),
            # The refusal says where the first byte that is not UTF-8 lies and
            # what reads the file.
            (latin, ["--encoding=utf-8"], 1, not_utf8(0xEF, 12, 1), None, None),
            (b"a;\r\nb;\rc;\n\xc3\xa9;\n\xe0\x80\x80;", ["--encoding=utf-8"], 1,
             not_utf8(0xE0, 14, 5), None, None),
            (b"a;\r\n\r\xed\xa0\x80", ["--encoding=utf-8"], 1, not_utf8(0xED, 5, 3), None, None),
            (b"a;\n\xc3", ["--encoding=utf-8"], 1, not_utf8(0xC3, 3, 2), None, None),
            # A mark always decides.
            (encode("x;", "utf8"), ["--encoding=ansi"], 0, b"", js_out(["x;"], "utf8"),
             map_out([], "A;A;", "utf8")),
            (encode("\u00e9;", "utf16le"), ["--encoding=utf-8"], 0, b"",
             js_out(["\u00e9;"], "utf16le"), map_out([], "A;A;", "utf16le")),
        ]
        for data, options, rc, err, js_bytes, map_bytes in cases:
            with self.subTest(data=data[:12], options=options):
                changed = {} if js_bytes is None else {"app.js": js_bytes, "app.map": map_bytes}
                self.check({"app.js": data}, ["-q"] + options + ["app.js"], b"", rc=rc, err=err,
                           changed=changed)
        self.check({"app.js": utf8}, ["-q", "--encoding=latin1", "app.js"], b"", rc=2,
                   err=USAGE_ERROR("option '--encoding' takes ansi, utf-8 or auto, not 'latin1'"))

    def test_source_texts_follow_the_same_rule(self):
        # The texts of --sources-content are read by the same rule, from the
        # file that a UTF-8 name spells.
        lines = ['mappit_1("Gr\u00f6\u00dfe.src:1");', 'mappit_1("old.src:1");']
        files = {"app.js": "\n".join(lines).encode("utf-8"),
                 "src/Gr\u00f6\u00dfe.src": 'raise "Gr\u00f6\u00dfe zu klein"\n'.encode("utf-8"),
                 "src/old.src": ansi("caf\u00e9")}
        js = crlf([url()] + lines).encode("utf-8")
        sources = ["Gr\u00f6\u00dfe.src", "old.src"]
        text = '"raise \\"Gr\u00f6\u00dfe zu klein\\"\\n"'
        where = 'app.js:%d: warning: %s from "src/%s": not valid UTF-8'
        cases = [
            (["--standard", "-W"], [text, '"caf\u00e9"'], 0,
             [where % (3, "source old.src", "old.src") + "; read as Windows-1252"]),
            (["--standard", "--encoding=utf-8", "--strict"], [text, "null"], 1,
             [where % (3, "cannot read source old.src", "old.src") + "; its sourcesContent is null"]),
        ]
        for options, content, rc, warnings in cases:
            with self.subTest(options=options):
                self.check(files, ["-q", "--sources-content=src"] + options + ["app.js"], b"",
                           rc=rc, err=tool_text(warnings), changed={
                               "app.js": js,
                               "app.map": map_out(sources, "A;AAAA;ACAA;", "standard",
                                                  root="source/", file="app.js",
                                                  content=content)})

    def test_sources_dir(self):
        # --sources-dir: each map's "sourceRoot" is the way from its folder to
        # the directory, and --sources-content reads there unless it names
        # its own directory.
        one = ['mappit_1("lib/util.src:2");']
        files = {"dist/app.js": ansi(crlf(one)), "dist/lib/app.js": ansi(crlf(one)),
                 "dist/lib/deep/app.js": ansi(crlf(one)), "src/lib/util.src": b"u",
                 "other/lib/util.src": b"o"}
        expected = lambda root, enc="ansi", content=None, standard=False: {
            "js": js_out(one),
            "map": (map_out(["lib/util.src"], "A;AACA;", "standard", root=root, file="app.js",
                            content=content) if standard else
                    map_out(["lib/util.src"], "A;A,AACA;", root=root, content=content))}
        cases = [
            (["--sources-dir=src"], {"dist": "../src/", "dist/lib": "../../src/",
                                     "dist/lib/deep": "../../../src/"}, None, False),
            (["--sources-dir={dir}/src/", "--standard"], {"dist/lib": "../../src/"}, None, True),
            (["--sources-dir=dist/lib/", "--sources-content"], {"dist": "lib/", "dist/lib": "./"},
             ["null"], False),
            (["--sources-dir=.//src/../src", "--sources-content"], {"dist/lib": "../../src/"},
             ['"u"'], False),
            (["--sources-dir=src", "--sources-content=other", "--standard"],
             {"dist/lib/deep": "../../../src/"}, ['"o"'], True),
            (["--sources-dir=/", "--standard"], {"dist": None}, None, True),
        ]
        for options, roots, content, standard in cases:
            with self.subTest(options=options):
                d = self.new_dir(files)
                changed = {}
                for folder, root in roots.items():
                    if root is None:  # up to the file system's root
                        root = "../" * len(os.path.join(d, folder).strip("/").split("/"))
                        if not PLATFORM.posix:
                            continue
                    e = expected(root, content=content, standard=standard)
                    changed[folder + "/app.js"] = e["js"]
                    changed[folder + "/app.map"] = e["map"]
                if not changed:
                    continue
                self.run_in(d, ["-q"] + options + [f + "/app.js" for f in roots], b"",
                            changed=changed)
        self.check(files, ["-q", "--sources-dir=src", "--source-root=x", "dist/app.js"], b"",
                   rc=2, err=USAGE_ERROR("options '--sources-dir' and '--source-root' exclude each other"))
        self.check(files, ["-q", "--sources-dir=", "dist/app.js"], b"", rc=2,
                   err=USAGE_ERROR("option '--sources-dir' needs a directory"))
        if not PLATFORM.posix:
            # On another drive no relative way exists: the folder's file: URL.
            d = self.new_dir(files)
            dist = PLATFORM.full_path(d, "dist") + "\\"  # as the directory part gives it
            self.run_in(d, ["-q", "-W", "--sources-dir=C:\\windows", "dist/app.js"], b"",
                        err=tool_text(["dist/app.js: warning: no relative way from %s to"
                                       " C:\\windows (another drive or share); sourceRoot is"
                                       " its file: URL" % dist]),
                        changed={"dist/app.js": js_out(one), "dist/app.map": map_out(
                            ["lib/util.src"], "A;A,AACA;", root="file:///C:/windows/")})

    def test_inline_map(self):
        # The reference line holds the standard map; no map file is written
        # and one already there is left alone. A second run replaces the
        # inline line in place, so the file stays the same; any other
        # reference is kept and gets no inline map (a warning says so).
        marker = 'mappit_1("a.src:1");'
        log = REF("a.src", 1) + NEW("a.src")
        first = lambda js: FIRST(js, 1)
        line = inline_line(["a.src"], "A;AAAA;")
        d = self.check({"app.js": ansi(marker), "app.map": b"old"}, ["--inline", "app.js"],
                       INLINE_HEAD() + log + first(1),
                       changed={"app.js": ansi(crlf([line, marker]))})
        self.run_in(d, ["--inline", "app.js"], INLINE_HEAD(added=False) + log + first(1))
        # After "#!" the reference is line 2; every encoding keeps it ASCII.
        shebang = "#!/usr/bin/env node\n" + marker
        for enc in ("ansi", "utf8", "utf16le"):
            with self.subTest(enc=enc):
                line2 = inline_line(["a.src"], "A;A;AAAA;")
                d = self.check({"app.js": encode(shebang, enc)}, ["-q", "--inline", "app.js"], b"",
                               changed={"app.js": encode(crlf(["#!/usr/bin/env node", line2,
                                                               marker]), enc)})
                self.run_in(d, ["-q", "--inline", "app.js"], b"")
        # With the sources' directory and their texts.
        self.check({"dist/app.js": ansi(marker), "src/a.src": b"a\n"},
                   ["-q", "--inline", "--sources-dir=src", "--sources-content", "dist/app.js"], b"",
                   changed={"dist/app.js": ansi(crlf([
                       inline_line(["a.src"], "A;AAAA;", root="../src/", content=['"a\\n"']),
                       marker]))})
        # Another reference stays; the file is written back, no map made.
        other = ["x;", "//# sourceMappingURL=app.js.map", marker]
        for options, rc, warnings in [
                (["-W"], 0, ["app.js:2: warning: sourceMappingURL comment names app.js.map;"
                             " no inline map added"]),
                (["--strict"], 1, ["app.js:2: warning: sourceMappingURL comment names"
                                   " app.js.map; no inline map added"]),
                ([], 0, [])]:
            with self.subTest(options=options):
                self.check({"app.js": ansi("\n".join(other))},
                           ["-q", "--inline"] + options + ["app.js"], b"", rc=rc,
                           err=tool_text(warnings),
                           changed={"app.js": ansi(crlf(other))})
        # A file that only looks like an inline map's keeps its line too.
        looks = [marker, "//# sourceMappingURL=data:application/json;charset=utf-8;base64,e30= x"]
        self.check({"app.js": ansi("\n".join(looks))}, ["-q", "--inline", "app.js"], b"",
                   changed={"app.js": ansi(crlf(looks))})
        # An inline map's line anywhere but where the run writes its own is
        # the program's text (here inside a template literal): it stays, and
        # -W says so; the run's own line is replaced, or none is added.
        text_line = "//# sourceMappingURL=data:application/json;charset=utf-8;base64,SGVsbG8="
        literal = [marker, "var s = `", text_line, "`;"]
        away = ("app.js:%d: warning: inline sourceMappingURL away from the top is text;"
                " it is left as it is")
        for options, warnings in [
                (["-W"], ["app.js:3: warning: sourceMappingURL comment names an inline map"
                          " (a data: URL); no inline map added", away % 3]),
                ([], [])]:
            with self.subTest(options=options, own_line=False):
                self.check({"app.js": ansi("\n".join(literal))},
                           ["-q", "--inline"] + options + ["app.js"], b"",
                           err=tool_text(warnings), changed={"app.js": ansi(crlf(literal))})
        own = inline_line(["a.src"], "A;AAAA;A;A;A;")
        with self.subTest(own_line=True):
            self.check({"app.js": ansi("\n".join([text_line] + literal))},
                       ["-q", "-W", "--inline", "app.js"], b"", err=tool_text([away % 4]),
                       changed={"app.js": ansi(crlf([own] + literal))})


# ---------------------------------------------------------------------------

# ---------------------------------------------------------------------------
# Trees: folders as arguments.
# ---------------------------------------------------------------------------

def marked(src):
    """A generated file with one marker, and what a run writes for it."""
    return b'mappit_1("%s:1");' % src.encode()


def tree_outputs(files, mapname_of, prefix=""):
    """The files that a default run writes for `files` (paths relative to the
    case directory, each holding marked(<name>.src)): the file with its
    reference and its map beside it."""
    changed = {}
    for rel in files:
        folder, name = rel.rpartition("/")[::2] if "/" in rel else ("", rel)
        mapname = mapname_of(name)
        src = name.split(".")[0] + ".src"
        changed[prefix + rel] = js_out([marked(src).decode()], mapname=mapname)
        changed[prefix + (folder + "/" if folder else "") + mapname] = map_out(
            [src], "A;A,AAAA;", mapname=mapname)
    return changed


def map_name(name):
    base, ext = name.rsplit(".", 1)
    return name + ".map" if ext in ("mjs", "cjs") else base + ".map"


class TreeTests(E2E):
    """Folders as arguments: every script below them, in one order."""

    sep = "/"

    def setUp(self):
        super().setUp()
        self.sep = "/" if PLATFORM.posix else "\\"

    def spelt(self, rel):
        """A path that the tool made by walking a folder, as it names it."""
        return rel.replace("/", self.sep)

    @staticmethod
    def spelt_on(platform):
        """spelt for `platform`, as a function."""
        return (lambda rel: rel) if platform.posix else (lambda rel: rel.replace("/", "\\"))

    # The generated files of a tree: mapped, in the order of their paths.
    MAPPED = ["dist/.h.js", "dist/a/b/x.js", "dist/a/m.mjs", "dist/app.js", "dist/c.cjs"]
    # Scripts without a marker, in the byte order of their paths relative to
    # dist ("-" < "." < "/"), which no walk folder by folder gives.
    UNMARKED = ["dist/B.js", "dist/a-b/y.js", "dist/a.js", "dist/a/z.js"]

    def tree(self):
        files = {rel: marked(rel.rsplit("/", 1)[1].split(".")[0] + ".src")
                 for rel in self.MAPPED}
        files.update({rel: b"plain();" for rel in self.UNMARKED})
        files.update({
            # Left alone: node_modules, folders starting with ".", other
            # extensions.
            "dist/node_modules/n.js": marked("n.src"),
            "dist/a/node_modules/n.js": marked("n.src"),
            "dist/.cache/h.js": marked("h.src"),
            "dist/readme.txt": marked("r.src"),
            "dist/a/x.jsx": marked("x.src"),
            "one.js": marked("one.src"),
        })
        if PLATFORM.posix:
            # A link to a folder is not followed: a loop cannot hold the walk.
            files["dist/a/loop"] = Link("..")
            files["dist/up"] = Link(".")
        return files

    def test_folder_maps_every_script_below_it(self):
        warnings = [self.spelt(rel) + ": warning: no mappit_1 marker; left untouched"
                    for rel in self.UNMARKED]
        changed = tree_outputs(self.MAPPED + ["one.js"], map_name)
        # Folders and files mix; a file argument is processed as ever.
        self.check(self.tree(), ["-q", "-W", "dist", "one.js"], b"",
                   err=tool_text(warnings), changed=changed)
        # The log comes in the same order; an unmarked file logs nothing.
        log = []
        for rel in self.MAPPED:
            name = rel.rsplit("/", 1)[1]
            src = name.split(".")[0] + ".src"
            log += HEAD(map_name(name)) + REF(src, 1) + NEW(src) + FIRST(1, 1)
        self.check(self.tree(), ["--lf", "dist/"], log, changed={
            rel: value.replace(b"\r\n", b"\n")
            for rel, value in tree_outputs(self.MAPPED, map_name).items()})

    def test_folder_without_options_is_no_file(self):
        # Without options a folder is what it always was: no .js file.
        self.check({"dist/app.js": marked("a.src")}, ["dist"], [BAD_EXT], rc=2)

    def test_folder_that_cannot_be_listed(self):
        if not PLATFORM.posix:
            self.skipTest("POSIX permissions")
        prefix, owner = self.nobody_prefix()
        # Its place in the order gets the failure; the other files go on.
        files = {"dist/a.js": marked("a.src"), "dist/b/": Dir(0o000), "dist/c.js": marked("c.src")}
        self.check(files, ["-q", "dist"], b"", rc=1, owner=owner, prefix=prefix,
                   err=tool_text(["orvelle: dist/b: EFOpenError: Cannot list the folder dist/b: "
                                  + PLATFORM.os_text(errno.EACCES)]),
                   changed=tree_outputs(["dist/a.js", "dist/c.js"], map_name))


class JobsTests(E2E):
    """-j: the files of a quiet call side by side, with the bytes of one
    after the other."""

    def tree(self):
        files = {}
        for i in range(48):
            lines = ['mappit_1("s%d.src:%d");' % (i % 5, n + 1) for n in range(i % 7 + 1)]
            if i % 4 == 1:
                lines.append('mappit_1("s.src:x");')   # a warning at its line
            files["dist/d%d/f%02d.js" % (i % 3, i)] = "\n".join(lines).encode()
        files["dist/plain.js"] = b"plain();"          # left untouched, named by -W
        files["dist/z.js/"] = DIR                     # a folder named like a file
        return files

    def run_both(self, args, files=None):
        """Runs `args` with -j1 and with -j8 on copies of one tree; both must
        give the same exit code, standard error and files."""
        runs = []
        d = self.new_dir({})
        for jobs in ("-j1", "-j8"):
            # The same folder for both, since a failure names its full path.
            for entry in os.listdir(d):
                support.remove_tree(os.path.join(d, entry))
            support.write_tree(d, files or self.tree())
            result = self.run_tool(d, [jobs] + args)
            runs.append((result, snapshot(d)))
        self.assertEqual(runs[1], runs[0])
        return runs[0]

    def test_jobs_give_the_bytes_of_one_job(self):
        cases = [
            ["-q", "-W", "dist", "missing.js"],
            ["-q", "--strict", "--standard", "dist"],
            ["-qW", "--out-dir=out", "dist"],
            # The same file twice: one after the other, the second refused.
            ["-q", "dist/d0", "dist/d0/f00.js"],
        ]
        for args in cases:
            with self.subTest(args=args):
                (rc, out, err), files = self.run_both(args)
                self.assertEqual(out, b"")
                self.assertIn("out/d0/f00.map" if "--out-dir=out" in args else "dist/d0/f00.map",
                              files)
                warned = "W" in " ".join(args) or "--strict" in args
                self.assertIn(b"warning: marker line number" if warned else b"", err)
        (rc, _, err), _ = self.run_both(["-q", "dist/d0", "dist/d0/f00.js"])
        self.assertEqual(rc, 1)
        self.assertIn(b"It is the same file as", err)

    def test_jobs_values(self):
        for value in ("0", "x", "1025", ""):
            with self.subTest(value=value):
                self.check({"app.js": b"x;"}, ["--jobs=" + value, "app.js"], b"", rc=2,
                           err=USAGE_ERROR("option '--jobs' takes a number from 1 to 1024, not '%s'"
                                           % value))
        # -jN, -j N and --jobs N are one option; a run that logs keeps its order.
        for args in (["-j2"], ["-j", "2"], ["--jobs", "2"], ["-qj2"]):
            with self.subTest(args=args):
                quiet = "-qj2" in args
                self.check({"app.js": b"x;", "b.js": b"y;"}, args + ["app.js", "b.js"],
                           b"" if quiet else HEAD() + HEAD("b.map"),
                           changed={"app.js": js_out(["x;"]), "app.map": map_out([], "A;A;"),
                                    "b.js": js_out(["y;"], mapname="b.map"),
                                    "b.map": map_out([], "A;A;", mapname="b.map")})


class OutDirTests(E2E):
    """--out-dir: the files written below another folder, the inputs only
    read."""

    INPUTS = {"dist/app.js": marked("app.src"), "dist/a/b/x.js": marked("x.src"),
              "dist/lib.mjs": b"plain();"}

    def outputs(self, placed):
        """The standard files written at `placed` (output path -> the root
        that leads from there to src/)."""
        changed = {}
        for rel, root in placed.items():
            folder, _, name = rel.rpartition("/")
            mapname = map_name(name)
            src = name.split(".")[0] + ".src"
            changed[rel] = js_out([marked(src).decode()], mapname=mapname)
            changed[(folder + "/" if folder else "") + mapname] = map_out(
                [src], "A;AAAA;", "standard", mapname=mapname, root=root, file=name)
        return changed

    def test_read_only_tree(self):
        # As nobody, the inputs read-only: each file below out/ at its path
        # relative to the folder argument, a file argument at its name, the
        # folders made; "sourceRoot" leads from each written map to src/; a
        # file without a marker is copied as it is.
        if PLATFORM.posix:
            prefix, owner = self.nobody_prefix()
        else:
            prefix, owner = (), None
        files = {rel: File(data, 0o444) for rel, data in self.INPUTS.items()}
        files.update({"one.js": File(marked("one.src"), 0o444), "src/": DIR})
        if PLATFORM.posix:
            files.update({"dist/": Dir(0o555), "dist/a/": Dir(0o555), "dist/a/b/": Dir(0o555)})
        changed = self.outputs({"out/app.js": "../src/", "out/a/b/x.js": "../../../src/",
                                "out/one.js": "../src/"})
        changed.update({"out": DIR, "out/a": DIR, "out/a/b": DIR, "out/lib.mjs": b"plain();"})
        self.check(files, ["-q", "--standard", "--sources-dir=src", "dist", "--out-dir=out",
                           "one.js"], b"", owner=owner, prefix=prefix, changed=changed)
        # Without -q the log is that of the files written.
        log = []
        for name, src in (("x.js", "x.src"), ("app.js", "app.src")):
            log += HEAD(map_name(name)) + REF(src, 1) + NEW(src) + FIRST(1, 1)
        self.check(self.INPUTS, ["--out-dir", "build/out", "--standard", "dist"], log,
                   changed=dict(self.outputs({"build/out/app.js": "source/",
                                              "build/out/a/b/x.js": "source/"}),
                                **{"build": DIR, "build/out": DIR, "build/out/a": DIR,
                                   "build/out/a/b": DIR, "build/out/lib.mjs": b"plain();"}))

    def test_out_dir_inside_the_folder(self):
        # The output folder below the folder argument is no input: a second
        # run writes the same files and nests nothing.
        files = {"app.js": marked("app.src"), "a/x.js": marked("x.src")}
        changed = tree_outputs(["out/app.js", "out/a/x.js"], map_name)
        changed.update({"out": DIR, "out/a": DIR})
        d = self.check(files, ["-q", "--out-dir=out", "."], b"", changed=changed)
        self.run_in(d, ["-q", "--out-dir=out", "."], b"")

    def test_output_over_an_input_is_refused(self):
        # Before anything is written, whatever file would land on an input:
        # the file itself, a map, a link to an input.
        sp = TreeTests.spelt_on(PLATFORM)
        cases = [
            (["--out-dir=dist", "dist"], {}, sp("dist/a/b/x.js"), sp("dist/a/b/x.js")),
            (["--out-dir=.", "app.js"], {"app.js": marked("a.src")}, sp("./app.js"), "app.js"),
            (["--out-dir=out", "dist", "out/app.map"],
             {"out/app.map": marked("m.src")}, sp("out/app.map"), "out/app.map"),
        ]
        if PLATFORM.posix:
            cases.append((["--out-dir=out", "dist"], {"out/a/b/x.js": Link("../../../dist/app.js")},
                          "out/a/b/x.js", "dist/app.js"))
        for args, extra, output, input_ in cases:
            with self.subTest(args=args):
                self.check(dict(self.INPUTS, **extra), ["-q"] + args, b"", rc=2,
                           err=USAGE_ERROR("--out-dir: %s is the input %s; nothing is written"
                                           " over an input" % (output, input_)))

    def test_same_bytes_in_two_places(self):
        # One tree in two folders at different depths, run from its top, from
        # the folder above it with its name in every path, and in another
        # locale, time zone and environment: the same log and the same files.
        files = dict(self.INPUTS, **{"src/": DIR, "dist/.h.js": marked("h.src"),
                                     "dist/B.js": marked("b.src")})
        args = ["--standard", "--sources-dir={top}src", "--out-dir={top}out", "{top}dist"]
        runs = []
        for depth, from_above, environment in (
                ("", False, {}),
                ("deep/er/", True, {"LC_ALL": "C", "TZ": "Pacific/Kiritimati"}),
                ("x/", False, {"LANG": "de_DE.UTF-8", "TZ": "UTC", "HOME": "/nowhere",
                               "PWD": "/elsewhere"})):
            base = self.new_dir({})
            top = os.path.join(base, depth, "tree")
            support.write_tree(top, files)
            cwd = os.path.dirname(top) if from_above else top
            prefix = "tree/" if from_above else ""
            saved = dict(os.environ)
            if PLATFORM.posix:
                os.environ.update(environment)
            try:
                result = self.run_tool(cwd, [a.format(top=prefix) for a in args])
            finally:
                os.environ.clear()
                os.environ.update(saved)
            runs.append((result, support.snapshot(os.path.join(top, "out"))))
        self.assertEqual(runs[0][0][0], 0)
        self.assertIn(b"creating MAP file : .h.map", runs[0][0][1])
        self.assertEqual(runs[1], runs[0])
        self.assertEqual(runs[2], runs[0])

    def test_option_needs_a_directory(self):
        self.check({"app.js": b"x;"}, ["--out-dir=", "app.js"], b"", rc=2,
                   err=USAGE_ERROR("option '--out-dir' needs a directory"))


def main():
    global ORVELLE, RUNNER, PLATFORM, ENV
    parser = argparse.ArgumentParser(add_help=False)
    support.add_binary_option(parser)
    parser.add_argument("--runner", default=None)
    parser.add_argument("--platform", choices=("posix", "windows", "wasi"), default=None)
    opts, rest = parser.parse_known_args()
    ORVELLE = support.binary_or_none(opts.orvelle)
    if ORVELLE is None:
        return 2
    name = ORVELLE.lower()
    platform = opts.platform or ("windows" if name.endswith(".exe")
                                 else "wasi" if name.endswith(".wasm") else "posix")
    windows = platform == "windows"
    PLATFORM = {"windows": WindowsPlatform, "wasi": WasiPlatform,
                "posix": PosixPlatform}[platform]()
    runner = opts.runner
    if runner is None:
        runner = ("wine" if windows
                  else shlex.join(["node", WASI_RUNNER]) if platform == "wasi" else "")
    RUNNER = shlex.split(runner)
    if platform == "wasi" and shutil.which(RUNNER[0]) is None:
        print("%s is not installed (Debian: nodejs)" % RUNNER[0], file=sys.stderr)
        return 2
    for tool in ("wine", "wineserver") if windows else ():
        if shutil.which(tool) is None:
            print("%s is not installed (Debian: wine, wine64)" % tool, file=sys.stderr)
            return 2
    wine = support.Wine() if windows else None
    try:
        if wine is not None:
            wine.start()
            ENV = wine.env
        return support.run_tests(rest)
    finally:
        if wine is not None:
            wine.stop()


if __name__ == "__main__":
    sys.exit(main())
