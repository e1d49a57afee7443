"""Set-up shared by the suites that run the built tool on real files
(tests/e2e/e2e_test.py, tests/faults/faults_test.py).

Each test gets a fresh temporary tree, removed after it whatever its case
directories were left as (read-only, owned by nobody); the case files can be
handed to nobody for the runs that drop root's privileges; the command line
names the binary under test. A suite imports this module by putting this
folder on sys.path from its own location:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), "support"))
    import orvelle_test_support as support

Python standard library only.
"""

import grp
import os
import pwd
import shutil
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The command prefix that runs a program as nobody.
SETPRIV = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


class Link:
    """A symbolic link to `target` in a tree that a suite sets up."""

    def __init__(self, target):
        self.target = target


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
