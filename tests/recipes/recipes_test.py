#!/usr/bin/env python3
"""The build recipes of examples/recipes, which the README quotes, run on a
compiler's nested output: dist/app.js, dist/c.cjs, dist/a/m.mjs and
dist/a/b/x.js, whose markers name files of src/ (one of them in
src/a/b/).

Each recipe must give every map a "sourceRoot" that leads from the map's own
folder to src/ (../../../src/ for out/a/b/x.map) and, Bazel's aside, the
sources' texts, and the same bytes as the tool's in-place run at the same
place. The recipes that write into out/ (make, ninja, Bazel) must leave
dist/ as it was, be up to date when run again, and try a file that failed
again on the next run. Bazel runs its actions in its Linux sandbox, on
inputs mounted read-only; a second build from a clean output base is served
from the disk cache, and a third, without it, runs the actions again
elsewhere and gives the same bytes. The README must quote every recipe as it
is.

    python3 tests/recipes/recipes_test.py --orvelle build/orvelle [-v] [-k Make]

Needs npm, make and ninja; Bazel (Debian's bazel-bootstrap) for its case,
which is skipped without it.
"""

import argparse
import json
import os
import posixpath
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import orvelle_test_support as support  # noqa: E402

RECIPES = os.path.join(support.REPO, "examples", "recipes")
ORVELLE = None

SOURCES = {
    "src/main.src": b"let a = 1\nprint a\nraise \"boom\"\n",
    "src/util.src": b"".join(b"util line %d\n" % n for n in range(1, 10)),
    "src/a/b/deep.src": b"deep one\ndeep two\n",
}
DIST = {
    "dist/app.js": b'var a;\nmappit_1("main.src:3"); a = 1;\nmappit_1("util.src:8"); f();\n',
    "dist/c.cjs": b'mappit_1("util.src:1"); module.exports = 1;\n',
    "dist/a/m.mjs": b'mappit_1("main.src:1"); export const m = 1;\n',
    "dist/a/b/x.js": b'mappit_1("a/b/deep.src:2"); g();\nvar b;\nmappit_1("util.src:2"); h();\n',
}
# A marker without ':' warns, which fails the file under --strict.
BAD_X = b'mappit_1("util.src"); h();\n'
MAPS = {"app.js": "app.map", "c.cjs": "c.cjs.map", "a/m.mjs": "a/m.mjs.map",
        "a/b/x.js": "a/b/x.map"}
FLAGS = ["-q", "--standard", "--sources-dir=src", "--sources-content"]


def read_tree(root):
    """{relative path: bytes} of every file below root."""
    tree = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, root)] = f.read()
    return tree


def run(argv, cwd, env=None, check=True):
    proc = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if check and proc.returncode != 0:
        raise AssertionError("%s failed (exit code %d):\n%s"
                             % (" ".join(argv), proc.returncode,
                                proc.stdout.decode(errors="replace")))
    return proc


def missing_feature(base, needs):
    """Why this orvelle cannot run a recipe that `needs` "folder" arguments
    or "out-dir", or None: a build of the tool from before them gives its
    reason, and the recipe waits for it."""
    if needs == "out-dir":
        help_text = run([ORVELLE, "--help"], base).stdout
        return None if b"--out-dir" in help_text else "this orvelle has no --out-dir"
    probe = os.path.join(base, "probe")
    support.write_tree(probe, {"f/a.js": b'mappit_1("a.src:1");\n'})
    done = run([ORVELLE, "-q", "f"], probe, check=False).returncode == 0
    shutil.rmtree(probe)
    return None if done else "this orvelle takes no folder argument"


class RecipeCase(support.TempTreeCase):
    """A project with dist/ and src/ in self.project, and `orvelle` on PATH."""

    needs = None

    def setUp(self):
        super().setUp()
        if self.needs:
            reason = missing_feature(self.base, self.needs)
            if reason:
                self.skipTest(reason)
        self.project = os.path.join(self.base, "project")
        support.write_tree(self.project, {**SOURCES, **DIST})
        bindir = os.path.join(self.base, "bin")
        os.makedirs(bindir)
        os.symlink(ORVELLE, os.path.join(bindir, "orvelle"))
        self.env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"])
        self.expected = self.in_place_reference()

    def in_place_reference(self, at="ref"):
        """What the tool's in-place run writes for the tree at `at` in the
        project (the depth of out/): {path below the tree: bytes}."""
        ref = os.path.join(self.project, at)
        shutil.copytree(os.path.join(self.project, "dist"), ref)
        files = sorted(os.path.join(at, p) for p in MAPS)
        run([ORVELLE, *FLAGS, *files], self.project)
        tree = read_tree(ref)
        shutil.rmtree(ref)
        self.assertEqual(len(tree), 2 * len(MAPS))
        return tree

    def copy_recipe(self, *names):
        for name in names:
            shutil.copyfile(os.path.join(RECIPES, name),
                            os.path.join(self.project, os.path.basename(name)))

    def assert_maps_lead_to_src(self, tree_dir, src_dir, texts=True):
        """Every map below tree_dir lists sources of src_dir that its
        "sourceRoot", read from the map's folder, leads to, with their texts
        (with `texts`)."""
        for js, name in MAPS.items():
            with open(os.path.join(tree_dir, name), "rb") as f:
                m = json.loads(f.read())
            folder = posixpath.join(tree_dir, posixpath.dirname(name))
            root = posixpath.normpath(posixpath.join(folder, m["sourceRoot"]))
            self.assertEqual(root, posixpath.normpath(src_dir), name)
            self.assertEqual(m["file"], posixpath.basename(js), name)
            for source in m["sources"]:
                self.assertIn("src/" + source, SOURCES, name)
            if texts:
                self.assertEqual([t.encode() for t in m["sourcesContent"]],
                                 [SOURCES["src/" + s] for s in m["sources"]], name)

    def assert_out_tree(self, out):
        self.assertEqual(read_tree(out), self.expected)
        self.assert_maps_lead_to_src(out, os.path.join(self.project, "src"))

    def assert_dist_untouched(self):
        self.assertEqual(read_tree(os.path.join(self.project, "dist")),
                         {p[len("dist/"):]: b for p, b in DIST.items()})


class ReadmeTest(RecipeCase):
    def test_readme_quotes_every_recipe(self):
        with open(os.path.join(support.REPO, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        names = [os.path.relpath(os.path.join(folder, name), RECIPES)
                 for folder, _, names in os.walk(RECIPES) for name in names]
        self.assertIn("npm/package.json", names)
        for name in names:
            with open(os.path.join(RECIPES, name), encoding="utf-8") as f:
                self.assertTrue(f.read() in readme, "README.md does not quote %s" % name)


class NpmScriptTest(RecipeCase):
    needs = "folder"

    def test_script_maps_the_folder_in_place(self):
        if shutil.which("npm") is None:
            self.skipTest("needs npm")
        self.copy_recipe("npm/package.json")
        # As `npm i -D orvelle` leaves it: npm run finds node_modules/.bin.
        os.makedirs(os.path.join(self.project, "node_modules", ".bin"))
        os.symlink(ORVELLE, os.path.join(self.project, "node_modules", ".bin", "orvelle"))
        env = dict(os.environ, npm_config_offline="true", npm_config_update_notifier="false")
        dist = os.path.join(self.project, "dist")
        for _ in range(2):  # a second run gives the same files
            run(["npm", "run", "--silent", "map"], self.project, env)
            self.assertEqual(read_tree(dist), self.expected)
            self.assert_maps_lead_to_src(dist, os.path.join(self.project, "src"))


class OutTreeRecipes:
    """What the make and ninja recipes must both do."""

    needs = "out-dir"

    def build(self, check=True):
        raise NotImplementedError

    def up_to_date(self):
        raise NotImplementedError

    def out(self):
        return os.path.join(self.project, "out")

    def test_out_tree_incremental_and_failed_file(self):
        out = self.out()
        self.build()
        self.assert_out_tree(out)
        self.assert_dist_untouched()
        self.assertTrue(self.up_to_date())
        # A file that warns fails the build; the next build tries it again.
        x = os.path.join(self.project, "dist", "a", "b", "x.js")
        with open(x, "wb") as f:
            f.write(BAD_X)
        self.assertFalse(self.up_to_date())
        self.assertNotEqual(self.build(check=False).returncode, 0)
        self.assertFalse(self.up_to_date())
        self.assertNotEqual(self.build(check=False).returncode, 0)
        with open(x, "wb") as f:
            f.write(DIST["dist/a/b/x.js"])
        self.build()
        self.assert_out_tree(out)
        self.assertTrue(self.up_to_date())
        # A source's text changed: the maps are made again.
        with open(os.path.join(self.project, "src", "util.src"), "ab") as f:
            f.write(b"one more\n")
        self.assertFalse(self.up_to_date())


class MakeTest(OutTreeRecipes, RecipeCase):
    def setUp(self):
        super().setUp()
        self.copy_recipe("make/Makefile")

    def build(self, check=True):
        return run(["make", "-j4"], self.project, self.env, check)

    def up_to_date(self):
        return run(["make", "-q"], self.project, self.env, check=False).returncode == 0

    def test_failed_file_leaves_neither_output(self):
        x = os.path.join(self.project, "dist", "a", "b", "x.js")
        with open(x, "wb") as f:
            f.write(BAD_X)
        # -k: the other files are made whatever the order of the jobs.
        failed = run(["make", "-k", "-j4"], self.project, self.env, check=False)
        self.assertNotEqual(failed.returncode, 0)
        out = read_tree(os.path.join(self.project, "out"))
        self.assertEqual(sorted(out), sorted(p for p in self.expected if not p.startswith("a/b/")))


class NinjaTest(OutTreeRecipes, RecipeCase):
    def setUp(self):
        super().setUp()
        if shutil.which("ninja") is None:
            self.skipTest("needs ninja")
        self.copy_recipe("ninja/build.ninja")

    def build(self, check=True):
        return run(["ninja", "-j4"], self.project, self.env, check)

    def up_to_date(self):
        dry = run(["ninja", "-n"], self.project, self.env)
        return b"no work to do" in dry.stdout


class CMakeTest(OutTreeRecipes, RecipeCase):
    """The CMake project, with the Ninja generator, writing out/ in its
    build folder."""

    def setUp(self):
        super().setUp()
        if shutil.which("cmake") is None or shutil.which("ninja") is None:
            self.skipTest("needs cmake and ninja")
        self.copy_recipe("cmake/CMakeLists.txt")
        self.expected = self.in_place_reference(os.path.join("build", "ref"))
        run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja"], self.project, self.env)

    def out(self):
        return os.path.join(self.project, "build", "out")

    def build(self, check=True):
        return run(["cmake", "--build", "build"], self.project, self.env, check)

    def up_to_date(self):
        dry = run(["ninja", "-C", "build", "-n"], self.project, self.env)
        return b"no work to do" in dry.stdout


class BazelTest(RecipeCase):
    """The Starlark rule in Bazel's Linux sandbox, offline (an empty
    WORKSPACE, no external repository), its output bases and disk cache in
    the test's folder, its servers stopped at the end."""

    needs = "out-dir"

    def setUp(self):
        super().setUp()
        if shutil.which("bazel") is None:
            self.skipTest("needs bazel (Debian's bazel-bootstrap)")
        for name in ("bazel/BUILD.bazel", "bazel/orvelle.bzl"):
            self.copy_recipe(name)
        open(os.path.join(self.project, "WORKSPACE"), "wb").close()
        tools = os.path.join(self.project, "tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "BUILD.bazel"), "w") as f:
            f.write('exports_files(["orvelle"])\n')
        shutil.copyfile(ORVELLE, os.path.join(tools, "orvelle"))
        os.chmod(os.path.join(tools, "orvelle"), 0o755)

    def bazel(self, output_base, *args, check=True):
        # A server that outlives a killed test ends by itself after a minute.
        startup = ["bazel", "--output_user_root=" + os.path.join(self.base, "bazel-root"),
                   "--output_base=" + os.path.join(self.base, output_base),
                   "--max_idle_secs=60"]
        return run(startup + list(args), self.project, self.env, check)

    def build(self, output_base, *options):
        self.addCleanup(self.bazel, output_base, "shutdown", check=False)
        proc = self.bazel(output_base, "build", "--spawn_strategy=linux-sandbox",
                          "--noshow_progress", "--nosandbox_debug", *options, "//:mapped")
        summary = [line for line in proc.stdout.decode(errors="replace").splitlines()
                   if line.startswith("INFO: ") and " processes: " in line]
        self.assertEqual(len(summary), 1, proc.stdout.decode(errors="replace"))
        execroot = os.path.join(self.base, output_base, "execroot", "__main__")
        out = os.path.join(execroot, "bazel-out", "k8-fastbuild", "bin", "mapped")
        return summary[0], execroot, out, read_tree(out)

    def test_sandboxed_cached_and_deterministic(self):
        cache = "--disk_cache=" + os.path.join(self.base, "cache")
        n = len(MAPS)
        summary, execroot, out, first = self.build("base1", cache)
        self.assertIn("%d linux-sandbox" % n, summary)
        # The map lies at bazel-out/k8-fastbuild/bin/mapped/...: its root
        # leads to src/ in the same execroot.
        self.assert_maps_lead_to_src(out, os.path.join(execroot, "src"), texts=False)
        self.assertEqual({p: b for p, b in first.items() if not p.endswith(".map")},
                         {p: b for p, b in self.expected.items() if not p.endswith(".map")})
        self.assert_dist_untouched()

        summary, _, _, second = self.build("base2", cache)
        self.assertIn("%d remote cache hit" % n, summary)
        self.assertEqual(second, first)

        summary, _, _, third = self.build("base3")
        self.assertIn("%d linux-sandbox" % n, summary)
        self.assertEqual(third, first)


def main():
    global ORVELLE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    support.add_binary_option(parser)
    args, rest = parser.parse_known_args()
    ORVELLE = support.binary_or_none(args.orvelle)
    if ORVELLE is None:
        return 2
    return support.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
