#!/usr/bin/env python3
"""Windows-only behaviour of orvelle.exe, run under Wine.

These cases cover what only the Windows program does itself: splitting the
raw command line, the existence test, locale-aware lookup of source names
(CompareStringW), the ANSI (1252), OEM (437) and UTF-16 conversions, files
that another process holds, read-only, hidden and system files, a closed
standard output, and the failure
report with Wine's Z:\\ paths and system message texts.

    python3 tests/win/win_test.py --orvelle build-windows/orvelle.exe \\
        --launcher build-windows/orvelle_launcher.exe [-v] [-k PATTERN]

Nothing is built here. The suite makes a throwaway WINEPREFIX in a temporary
directory, starts it once (a few seconds) and keeps its wineserver running
until the end. Wine runs with the en-US locale: ANSI code page 1252, OEM code
page 437, English system messages. Every case runs in a fresh directory and
compares bytes: standard output, standard error (the address of a failure
report masked), the exit code, and every file left in the directory.

Needs `wine` (Debian's wine and wine64 packages) and only Python's standard
library. The exit code is 0 only when every test passed.
"""

import argparse
import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import orvelle_test_support as support  # noqa: E402
from orvelle_test_support import ansi, crlf, head_lines, oem, windows_path  # noqa: E402

ORVELLE = None   # absolute path of orvelle.exe
LAUNCHER = None  # absolute path of orvelle_launcher.exe
WINE = None      # the running Wine environment


# ---------------------------------------------------------------------------
# Expected bytes.
# ---------------------------------------------------------------------------

def header(mapname):
    """The console lines of a file that gets its sourceMappingURL line."""
    return head_lines(mapname)


def map_text(mapname, sources, mappings):
    """The map file's text."""
    return crlf(support.map_lines(sources, mappings, mapname))


def report(kind, message):
    """The failure report as it reaches standard error (address masked)."""
    return oem(support.report_text(kind, message, "orvelle.exe", support.MASKED_ADDRESS))


# A JavaScript file without markers, before and after the run.
PLAIN_JS = b"var a;\n"


def plain_js_after(mapname):
    # The reference is a URL: a space in the name is written as %20 (the
    # rest of that escaping is tested in tests/e2e).
    return ansi(crlf([support.reference_line(mapname), "var a;"]))


def plain_map(mapname):
    return ansi(map_text(mapname, [], "A;A;"))


# ---------------------------------------------------------------------------
# The case runner.
# ---------------------------------------------------------------------------

class WineCase(unittest.TestCase):
    maxDiff = None

    def new_dir(self, files):
        """A fresh directory holding `files` (relative path -> bytes; None for a directory)."""
        path = tempfile.mkdtemp(dir=WINE.work)
        self.addCleanup(shutil.rmtree, path, True)
        support.write_tree(path, {rel: support.DIR if data is None else data
                                  for rel, data in files.items()})
        return path

    @staticmethod
    def snapshot(root):
        """support.snapshot with a directory as None and a file as its bytes
        (the form in which the cases give their files)."""
        return {rel: None if entry == ("dir",) else entry[1] if entry[0] == "file" else entry
                for rel, entry in support.snapshot(root, big=1 << 62).items()}

    def check(self, files, args, out, rc=0, err=b"", changed=None, launch=None, before=None,
              stdout_file=False, close_stdout=False, env=None):
        """Runs orvelle.exe in a fresh directory holding `files` and compares everything.

        `args` are Unix arguments that Wine turns into a command line; with
        `launch` (the launcher's options), `args` is the exact command line and
        goes through the launcher. `<dir>` in `err` stands for the directory's
        Windows path. `changed` maps the files expected to differ afterwards
        (None: gone). `before(dir)` runs before the tool does."""
        d = self.new_dir(files)
        if before:
            before(d)
        expected = support.changed_tree(self.snapshot(d), changed, lambda rel, data: data)
        if launch is not None:
            cmdfile = os.path.join(WINE.work, "cmdline-%s.txt" % os.path.basename(d))
            with open(cmdfile, "wb") as f:
                f.write(args.encode("utf-8"))
            self.addCleanup(os.remove, cmdfile)
            command = [LAUNCHER, *launch, ORVELLE, windows_path(cmdfile)]
        else:
            command = [ORVELLE, *args]
        if close_stdout:
            result = WINE.run(command, d, stdout=None, preexec_fn=lambda: os.close(1))
            stdout = b""
        elif stdout_file:
            with tempfile.TemporaryFile(dir=WINE.work) as sink:
                result = WINE.run(command, d, stdout=sink)
                sink.seek(0)
                stdout = sink.read()
        else:
            result = WINE.run(command, d, env=env)
            stdout = result.stdout
        stderr = support.mask_address(result.stderr)
        self.assertEqual(stdout, out)
        self.assertEqual(stderr, err.replace(b"<dir>", oem(windows_path(d))))
        self.assertEqual(result.returncode, rc)
        self.assertEqual(self.snapshot(d), expected)
        return d


# ---------------------------------------------------------------------------
# The cases.
# ---------------------------------------------------------------------------

class CommandLine(WineCase):
    """Command lines exactly as Windows hands them over (CreateProcessW)."""

    FILES = {"a.js": PLAIN_JS, "b.js": PLAIN_JS, "ab c.js": PLAIN_JS, "my dir/a.js": PLAIN_JS,
             "a/b c.js": PLAIN_JS, "\u00c4rger dir/\u00e4.js": PLAIN_JS, "x.js": None}

    def test_splitting_table(self):
        processed_a = {"a.js": plain_js_after("a.map"), "a.map": plain_map("a.map")}
        usage = ansi(crlf(["orvelle z:\\sourcemap\\test.js"]))
        cases = [
            # command line, expected stdout, exit code, files changed
            ('orvelle.exe "" a.js', ansi(crlf(header("a.map"))), 0, processed_a),
            ('orvelle.exe a"b c".js', ansi(crlf(header("ab c.map"))), 0,
             {"ab c.js": plain_js_after("ab c.map"), "ab c.map": plain_map("ab c.map")}),
            ('orvelle.exe "a.js', ansi(crlf(header("a.map"))), 0, processed_a),
            ('orvelle.exe ""', usage, 2, {}),
            ("orvelle.exe", usage, 2, {}),
            ("orvelle.exe a.js b.js", ansi(crlf(header("a.map"))), 0, processed_a),
            ('orvelle.exe "my dir\\a.js"', ansi(crlf(header("a.map"))), 0,
             {"my dir/a.js": plain_js_after("a.map"), "my dir/a.map": plain_map("a.map")}),
            ("orvelle.exe my dir\\a.js", ansi(crlf(["Fileextension must be .js"])), 2, {}),
            # The program's own name is a piece like any other.
            ('"C:\\Program Files\\orvelle.exe"\ta.js', ansi(crlf(header("a.map"))), 0,
             processed_a),
            # A backslash escapes nothing: this is a\b c.js.
            ('orvelle.exe a\\"b c".js', ansi(crlf(header("b c.map"))), 0,
             {"a/b c.js": plain_js_after("b c.map"), "a/b c.map": plain_map("b c.map")}),
            # Non-ASCII names reach the wide-character file functions intact.
            ('orvelle.exe "\u00c4rger dir\\\u00e4.js"', ansi(crlf(header("\u00e4.map"))), 0,
             {"\u00c4rger dir/\u00e4.js": plain_js_after("\u00e4.map"),
              "\u00c4rger dir/\u00e4.map": plain_map("\u00e4.map")}),
            # The existence test: a directory, a missing file or folder, a wildcard.
            ("orvelle.exe x.js", ansi(crlf(["Could not find x.js"])), 2, {}),
            ("orvelle.exe none.js", ansi(crlf(["Could not find none.js"])), 2, {}),
            ("orvelle.exe none\\a.js", ansi(crlf(["Could not find none\\a.js"])), 2, {}),
            ("orvelle.exe *.js", ansi(crlf(["Could not find *.js"])), 2, {}),
            ("orvelle.exe a?.js", ansi(crlf(["Could not find a?.js"])), 2, {}),
        ]
        # Read without options, a line says on standard error how many
        # arguments after the first were ignored.
        ignored = oem("orvelle: 1 further argument ignored; give any option (for example -q) to"
                      " process every file\r\n")
        for line, out, rc, changed in cases:
            with self.subTest(command_line=line):
                err = ignored if line in ("orvelle.exe a.js b.js", "orvelle.exe my dir\\a.js") else b""
                self.check(self.FILES, line, out, rc=rc, err=err, changed=changed, launch=[])


class Wildcards(WineCase):
    """With options, "*" and "?" in a file argument stand for the names they
    match, as Windows programs expand them (cmd.exe leaves that to the
    program); a folder stands for the scripts below it."""

    def test_wildcards_and_folders(self):
        marked = 'mappit_1("y.src:1");'
        files = {name: marked.encode() for name in
                 ("a.js", "ab.js", "b.mjs", "sub/c.js", "dist/x/y.js", "notes.txt")}
        files["dist/z.js"] = PLAIN_JS
        changed = {}
        for js, mapname in (("a.js", "a.map"), ("ab.js", "ab.map"), ("b.mjs", "b.mjs.map"),
                            ("sub/c.js", "c.map"), ("dist/x/y.js", "y.map")):
            changed[js] = ansi(crlf([support.reference_line(mapname), marked]))
            changed[js[:len(js) - len(js.rpartition("/")[2])] + mapname] = \
                ansi(map_text(mapname, ["y.src"], "A;A,AAAA;"))
        # A wildcard without a match stays as it is; a file of a folder that
        # holds no marker is left alone and -W names it.
        err = oem("orvelle: Could not find none*.js\r\n"
                  "dist\\z.js: warning: no mappit_1 marker; left untouched\r\n")
        self.check(files, "orvelle.exe -q -W a*.js sub\\*.js none*.js ?.mjs dist", b"", rc=2,
                   err=err, changed=changed, launch=[])


class SourceLookup(WineCase):
    """Source names are looked up with CompareStringW under en-US."""

    def test_letters_beyond_ascii_ignore_case(self):
        js = ('mappit_1("\u00c4rger.src:1");\n'
              'mappit_1("\u00e4rger.SRC:2");\n'
              'mappit_1("Arger.src:3");\n')
        log = header("app.map") + [
            "", 'REFERENCE: \u00c4rger.src : 1 : @0 : mappit_1("',
            "adding source file: \u00c4rger.src", "0 file last offset 0 = 0",
            "Encode 1 1 jsposn 0 file index 0 offset 0 column 0",
            "", 'REFERENCE: \u00e4rger.SRC : 2 : @0 : mappit_1("',
            "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0",
            "", 'REFERENCE: Arger.src : 3 : @0 : mappit_1("',
            "adding source file: Arger.src", "1 file last offset 1 = 0",
            "Encode 1 3 jsposn 0 file index 1 offset 1 column 0"]
        self.check({"app.js": ansi(js)}, ["app.js"], ansi(crlf(log)), changed={
            "app.js": ansi("//# sourceMappingURL=app.map\r\n" + js.replace("\n", "\r\n")),
            "app.map": ansi(map_text("app.map", ["\u00c4rger.src", "Arger.src"],
                                     "A;A,AAAA;A,AACA;A,ACCA;"))})

    def test_greek_and_cyrillic_in_utf8(self):
        js = ('mappit_1("\u03a9mega.src:1");\n'
              'mappit_1("\u03c9MEGA.src:2");\n'
              'mappit_1("\u0416uk.src:3");\n'
              'mappit_1("\u0436UK.src:4");\n')
        # Console text is in code page 1252, which lacks these letters: the
        # system's best fit turns capital omega into O, the rest into "?".
        log = header("app.map") + [
            "", 'REFERENCE: Omega.src : 1 : @0 : mappit_1("',
            "adding source file: Omega.src", "0 file last offset 0 = 0",
            "Encode 1 1 jsposn 0 file index 0 offset 0 column 0",
            "", 'REFERENCE: ?MEGA.src : 2 : @0 : mappit_1("',
            "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0",
            "", 'REFERENCE: ?uk.src : 3 : @0 : mappit_1("',
            "adding source file: ?uk.src", "1 file last offset 1 = 0",
            "Encode 1 3 jsposn 0 file index 1 offset 1 column 0",
            "", 'REFERENCE: ?UK.src : 4 : @0 : mappit_1("',
            "1 file last offset 2 = 2",
            "Encode 1 4 jsposn 0 file index 1 offset 1 column 0"]
        self.check_utf8(js, log, ["\u03a9mega.src", "\u0416uk.src"],
                        "A;A,AAAA;A,AACA;A,ACCA;A,AACA;")

    def test_expansions_match_beyond_case(self):
        # The locale takes sharp s for "ss" and the ligature for "ff": two
        # spellings of one length that no case mapping makes equal.
        js = 'mappit_1("\u00dfff.src:1");\nmappit_1("ss\ufb00.src:2");\n'
        log = header("app.map") + [
            "", 'REFERENCE: \u00dfff.src : 1 : @0 : mappit_1("',
            "adding source file: \u00dfff.src", "0 file last offset 0 = 0",
            "Encode 1 1 jsposn 0 file index 0 offset 0 column 0",
            "", 'REFERENCE: ss?.src : 2 : @0 : mappit_1("',
            "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0"]
        self.check_utf8(js, log, ["\u00dfff.src"], "A;A,AAAA;A,AACA;")

    def check_utf8(self, js, log, sources, mappings):
        """Runs a UTF-8 file with its mark; expects `log` and the map of `sources`."""
        bom = b"\xef\xbb\xbf"
        self.check({"app.js": bom + js.encode()}, ["app.js"], ansi(crlf(log)), changed={
            "app.js": bom + ("//# sourceMappingURL=app.map\r\n"
                             + js.replace("\n", "\r\n")).encode(),
            "app.map": bom + map_text("app.map", sources, mappings).encode()})


class Encodings(WineCase):
    """Files keep their encoding; ANSI is code page 1252."""

    def test_windows_1252_bytes_80_to_ff_round_trip(self):
        high = bytes(range(0x80, 0x100))
        js = b"// " + high + b"\nmappit_1(\"\xc4.src:1\");\n"
        log = header("app.map") + [
            "", 'REFERENCE: \u00c4.src : 1 : @0 : mappit_1("',
            "adding source file: \u00c4.src", "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 0 column 0"]
        self.check({"app.js": js}, ["app.js"], ansi(crlf(log)), changed={
            "app.js": b"//# sourceMappingURL=app.map\r\n" + js.replace(b"\n", b"\r\n"),
            "app.map": ansi(map_text("app.map", ["\u00c4.src"], "A;A;A,AAAA;"))})

    def test_utf16_both_byte_orders(self):
        js = 'x = "\u65e5\u672c";\r\nmappit_1("\u65e5.src:7");\r\n'
        log = header("app.map") + [
            "", 'REFERENCE: ?.src : 7 : @0 : mappit_1("',
            "adding source file: ?.src", "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 6 column 0"]
        for codec, bom in (("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
            with self.subTest(codec=codec):
                self.check({"app.js": bom + js.encode(codec)}, ["app.js"], ansi(crlf(log)),
                           changed={
                    "app.js": bom + ("//# sourceMappingURL=app.map\r\n" + js).encode(codec),
                    "app.map": bom + map_text("app.map", ["\u65e5.src"],
                                              "A;A;A,AAMA;").encode(codec)})

    def test_closed_output(self):
        # No usable standard output: the first console line fails, before
        # anything is written.
        self.check({"app.js": PLAIN_JS}, ["app.js"], b"", rc=1,
                   err=report("EInOutError", "I/O error 105"), close_stdout=True)

    def test_output_to_a_disk_file(self):
        # Standard output is a disk file rather than a pipe: same bytes.
        self.check({"app.js": PLAIN_JS}, ["app.js"], ansi(crlf(header("app.map"))),
                   changed={"app.js": plain_js_after("app.map"), "app.map": plain_map("app.map")},
                   stdout_file=True)


class MultiByteCodePage(WineCase):
    """A Japanese locale: ANSI code page 932, whose bytes are not characters each."""

    ENV = {"LC_ALL": "ja_JP.UTF-8"}

    def test_shift_jis_file_is_decoded_and_written_back(self):
        # The ten-unit log prefix counts characters, not bytes; a trail byte
        # may be "\\" or "{".
        names = "\u65e5\u672c\u8868"
        line = names * 2 + ' mappit_1("%s.src:7");' % names
        js = ('x = "%s";\n' % names + line + "\n").encode("cp932")
        log = header("app.map") + [
            "", "REFERENCE: %s.src : 7 : @0 : %s" % (names, line[:10]),
            "adding source file: %s.src" % names, "0 file last offset 0 = 0",
            "Encode 1 2 jsposn 0 file index 0 offset 6 column 0"]
        self.check({"app.js": js}, ["app.js"], crlf(log).encode("cp932"), env=self.ENV, changed={
            "app.js": b"//# sourceMappingURL=app.map\r\n" + js.replace(b"\n", b"\r\n"),
            "app.map": map_text("app.map", [names + ".src"], "A;A;A,AAMA;").encode("cp932")})


class FileErrors(WineCase):
    """Open and create failures, with Wine's full paths and message texts."""

    @staticmethod
    def attrib(*flags_and_name):
        def run(d):
            WINE.run(["cmd", "/c", "attrib", *flags_and_name], d).check_returncode()
        return run

    def test_file_held_by_another_process(self):
        # The launcher holds the file without sharing while the tool runs; the
        # existence test still finds it, the read fails with the report in
        # code page 437.
        for rel in ("app.js", "\u00c4rger dir\\\u00e4.js"):
            with self.subTest(path=rel):
                unix_rel = rel.replace("\\", "/")
                mapname = rel.split("\\")[-1][:-3] + ".map"
                message = 'Cannot open file "<dir>\\%s". Sharing violation' % rel
                self.check({unix_rel: PLAIN_JS}, 'orvelle.exe "%s"' % rel,
                           ansi(crlf(["creating MAP file : " + mapname])), rc=1,
                           err=report("EFOpenError", message),
                           launch=["--hold", rel])

    def test_read_only_javascript_file(self):
        self.check({"app.js": PLAIN_JS}, ["app.js"], ansi(crlf(header("app.map"))), rc=1,
                   err=report("EFCreateError", 'Cannot create file "<dir>\\app.js". Access denied'),
                   before=self.attrib("+r", "app.js"))

    def test_hidden_and_system_files_keep_their_attributes(self):
        # Wine's attrib takes one flag per call.
        def hide(d):
            self.attrib("+h", "app.js")(d)
            self.attrib("+s", "app.map")(d)
        d = self.check({"app.js": PLAIN_JS, "app.map": b"old"}, ["app.js"],
                       ansi(crlf(header("app.map"))), before=hide,
                       changed={"app.js": plain_js_after("app.map"),
                                "app.map": plain_map("app.map")})
        for rel, flag in (("app.js", "H"), ("app.map", "S")):
            shown = WINE.run(["cmd", "/c", "attrib", rel], d).stdout.decode("cp437")
            self.assertIn(flag, shown.split(windows_path(d))[0], shown)

    def test_read_only_map_file_stays(self):
        self.check({"app.js": PLAIN_JS, "app.map": b"old"}, ["app.js"],
                   ansi(crlf(header("app.map"))), rc=1,
                   err=report("EFCreateError",
                              'Cannot create file "<dir>\\app.map". Access denied'),
                   changed={"app.js": plain_js_after("app.map")},
                   before=self.attrib("+r", "app.map"))

    def test_existing_map_is_replaced_without_leftovers(self):
        self.check({"app.js": PLAIN_JS, "app.map": b"old map\r\n" * 1000}, ["app.js"],
                   ansi(crlf(header("app.map"))),
                   changed={"app.js": plain_js_after("app.map"), "app.map": plain_map("app.map")})

    def test_map_path_is_a_directory(self):
        self.check({"app.js": PLAIN_JS, "app.map": None}, ["app.js"],
                   ansi(crlf(header("app.map"))), rc=1,
                   err=report("EFCreateError",
                              'Cannot create file "<dir>\\app.map". Access denied'),
                   changed={"app.js": plain_js_after("app.map")})

    def test_relative_path_is_made_full(self):
        # "." and ".." are resolved; the map goes beside the JavaScript file.
        self.check({"sub/app.js": PLAIN_JS, "other": None}, ["other\\..\\.\\sub\\app.js"],
                   ansi(crlf(header("app.map"))),
                   changed={"sub/app.js": plain_js_after("app.map"),
                            "sub/app.map": plain_map("app.map")})

    def test_undecodable_utf8_report(self):
        self.check({"app.js": b"\xef\xbb\xbf\xc3\x28"}, ["app.js"],
                   ansi(crlf(["creating MAP file : app.map"])), rc=1,
                   err=report("EEncodingError", "No mapping for the Unicode character exists "
                              "in the target multi-byte code page"))


class DeviceNames(WineCase):
    """A name that Windows takes for a device, in any case, with any
    extension, in any folder, is refused before it is opened: nothing waits
    on a serial port, and nothing is written to NUL."""

    def test_a_device_name_is_refused_before_it_is_opened(self):
        names = ["aux.js", "com1.js", "nul.js", "CON.js", "Lpt9.js", "prn.x.js", "sub\\nul.js",
                 "com\u00b9.js", "AUX .js"]
        files = {"b.js": PLAIN_JS, "sub/keep": b"k"}
        for name in names:
            with self.subTest(name=name):
                # The system's full path of a device is \\.\ and its name;
                # Wine takes no superscript form for one, and finds the file
                # of that name, which the tool refuses all the same.
                device = name.split("\\")[-1].split(".")[0].rstrip(" ")
                path = "<dir>\\" + name if "\u00b9" in name else "\\\\.\\" + device
                line = ('orvelle: %s: EFOpenError: Cannot open file "%s". It is a device,'
                        " not a file\r\n" % (name, path))
                here = {**files, name: PLAIN_JS} if "\u00b9" in name else files
                self.check(here, ["-q", name, "b.js"], b"", rc=1,
                           err=oem(line.replace("\u00b9", "1")),   # OEM 437's best fit
                           changed={"b.js": plain_js_after("b.map"), "b.map": plain_map("b.map")})
        # Without options, the failure report; the map is not written either.
        self.check({}, ["nul.js"], ansi(crlf(["creating MAP file : nul.map"])), rc=1,
                   err=report("EFOpenError",
                              'Cannot open file "\\\\.\\nul". It is a device, not a file'))


class SourcesBeneath(WineCase):
    """--sources-content reads a source only when the final path of the file
    opened lies beneath the final path of its directory."""

    def test_only_regular_files_beneath_the_directory_are_read(self):
        import json
        d = self.new_dir({"secret.src": b"SECRET", "src/ok.src": b"ok",
                          "src/sub/deep.src": b"deep", "src/rooted.src": b"rooted"})
        os.symlink("../secret.src", os.path.join(d, "src", "link.src"))
        with open(os.path.join(d, "src", "big.src"), "wb") as f:
            f.truncate((64 << 20) + 1)
        outside = "it lies outside the directory of the sources"
        cases = [  # name, its sourcesContent, why it is null
            ("ok.src", "ok", None),
            ("sub\\..\\sub\\deep.src", "deep", None),
            # A marker's name ends at its first ":": a rooted name has no drive.
            (windows_path(d)[2:] + "\\src\\rooted.src", "rooted", None),
            # A file is read once, for its first spelling.
            ("sub\\..\\OK.SRC", None, "it is the file of a source before it, which is read once"),
            ("..\\secret.src", None, outside),
            ("sub/../../secret.src", None, outside),
            (windows_path(d)[2:] + "\\secret.src", None, outside),
            ("link.src", None, outside),
            ("NUL", None, "not a regular file"),
            ("aux.src", None, "not a regular file"),
            ("sub\\COM1.src", None, "not a regular file"),
            ("sub", None, "not a regular file"),
            ("big.src", None, "larger than 64 MiB"),
        ]
        with open(os.path.join(d, "app.js"), "wb") as f:
            # With options a marker is a JavaScript string: "\\" is one "\".
            f.write(ansi(crlf(['mappit_1("%s:1");' % c[0].replace("\\", "\\\\") for c in cases])))
        result = WINE.run([ORVELLE, "-q", "-W", "--standard", "--sources-content=src", "app.js"], d)
        with open(os.path.join(d, "app.map"), "rb") as f:
            content = json.loads(f.read().decode("utf-8"))["sourcesContent"]
        # A "\\" of a marker is a directory separator, listed as "/".
        listed = [c[0].replace("\\", "/") for c in cases]
        warnings = "".join(
            'app.js:%d: warning: cannot read source %s from "%s": %s; its sourcesContent is'
            " null\r\n" % (i + 2, name, name if name.startswith("/") else "src/" + name, why)
            for i, (name, (_, _, why)) in enumerate(zip(listed, cases)) if why is not None)
        self.assertEqual((result.returncode, result.stdout, result.stderr, content),
                         (0, b"", oem(warnings), [c[1] for c in cases]))


class SaveRace(WineCase):
    """Another program changes the file while the tool, stopped (SIGSTOP)
    once its temporary file exists, has not yet put the new one in place."""

    OLD = ansi(crlf(["var v%d = %d; // some generated code to make the file large" % (i, i)
                     for i in range(300000)]))

    def test_change_by_another_writer_is_kept(self):
        def append(path):
            with open(path, "ab") as f:
                f.write(b"appended();\r\n")

        def same_size_mtime_put_back(path):
            # Only the change time tells this one (as `cp -p` leaves a file).
            st = os.stat(path)
            with open(path, "r+b") as f:
                f.write(b"X")
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

        for change, theirs in ((append, self.OLD + b"appended();\r\n"),
                               (same_size_mtime_put_back, b"X" + self.OLD[1:])):
            with self.subTest(change.__name__):
                self.check_change(change, theirs)

    def check_change(self, change, theirs):
        old = self.OLD
        temp = re.compile(r"^~orvelle-[0-9a-f]{16}\.tmp$")
        for attempt in range(10):
            d = self.new_dir({"app.js": old})
            path = os.path.join(d, "app.js")
            proc = subprocess.Popen(["wine", ORVELLE, "app.js"], cwd=d, env=WINE.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            caught = False
            while proc.poll() is None:
                if any(temp.match(n) for n in os.listdir(d)):
                    proc.send_signal(signal.SIGSTOP)
                    caught = any(temp.match(n) for n in os.listdir(d))
                    break
            with open(path, "rb") as f:
                unchanged = f.read() == old
            if caught and unchanged:
                change(path)
                proc.send_signal(signal.SIGCONT)
                out, err = proc.communicate(timeout=120)
                err = support.mask_address(err)
                self.assertEqual((proc.returncode, out, err),
                                 (1, ansi(crlf(header("app.map"))),
                                  report("EFCreateError", 'Cannot create file "%s\\app.js". '
                                         "Another program changed the file while it was being "
                                         "rewritten; its version is kept" % windows_path(d))))
                # Compared without a difference listing, which large files make slow.
                self.assertTrue(self.snapshot(d) == {"app.js": theirs},
                                "not just the other program's app.js: %s" % sorted(self.snapshot(d)))
                return
            proc.send_signal(signal.SIGCONT)
            proc.communicate(timeout=120)
        self.fail("never caught the temporary file")


class InPlace(WineCase):
    """Where no temporary file can be made (an immutable directory, chattr +i),
    an existing file is rewritten in place only when that cannot lose it."""

    def locked_dir(self, files, kib, full=False):
        """`files` in an immutable directory on a file system of `kib` KiB of
        its own (a tmpfs), with no room left on it when `full`; skips where
        that cannot be made."""
        if os.geteuid() != 0 or not shutil.which("mount") or not shutil.which("chattr"):
            self.skipTest("needs root, mount and chattr")
        m = support.mount_dir(self, WINE.work, "-t", "tmpfs", "-o", "size=%dk" % kib, "tmpfs")
        d = os.path.join(m, "d")
        os.mkdir(d)
        support.write_tree(d, files)
        if full:
            with open(os.path.join(m, "filler"), "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 4096)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
        support.set_attribute(self, d, "i")
        return d

    def run_locked(self, files, kib, rc, err, changed, full=False):
        d = self.locked_dir(files, kib, full)
        result = WINE.run([ORVELLE, "app.js"], d)
        stderr = support.mask_address(result.stderr)
        self.assertEqual((result.returncode, result.stdout, stderr),
                         (rc, ansi(crlf(header("app.map"))),
                          err.replace(b"<dir>", oem(windows_path(d)))))
        # Compared without a difference listing, which large files make slow.
        now = self.snapshot(d)
        expected = dict(files, **changed)
        self.assertEqual(sorted(now), sorted(expected))
        for rel, data in expected.items():
            self.assertTrue(now[rel] == data, "%s: %d bytes, not the %d expected"
                            % (rel, len(now[rel]), len(data)))

    def test_rewritten_in_place(self):
        # The file and its earlier map are rewritten where they are.
        self.run_locked({"app.js": PLAIN_JS, "app.map": b"old map\r\n" * 100}, 1024, 0, b"",
                        {"app.js": plain_js_after("app.map"), "app.map": plain_map("app.map")})

    def test_no_room_for_the_longer_file_keeps_it(self):
        # The file fills its last block and the disk is full: the longer file
        # does not fit, and is refused before a byte is written, the old file
        # whole.
        old = ansi(crlf(["var v%d = %d; // some generated code to make the file large" % (i, i)
                         for i in range(7000)]))
        pad = -len(old) % 4096 or 4096
        old += b"/" * (pad - 2) + b"\r\n"
        self.run_locked({"app.js": old}, 1024, 1,
                        report("EFCreateError",
                               'Cannot create file "<dir>\\app.js". Disk full'), {}, full=True)


def main():
    global ORVELLE, LAUNCHER, WINE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--orvelle", required=True)
    parser.add_argument("--launcher", required=True)
    options, rest = parser.parse_known_args()
    ORVELLE = os.path.abspath(options.orvelle)
    LAUNCHER = os.path.abspath(options.launcher)
    for path in (ORVELLE, LAUNCHER):
        if not os.path.isfile(path):
            sys.exit("win_test.py: no such file: " + path)
    if shutil.which("wine") is None:
        sys.exit("win_test.py: wine is not installed")
    WINE = support.Wine()
    try:
        WINE.start()
        program = unittest.main(argv=[sys.argv[0], *rest], exit=False)
    finally:
        WINE.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
