#!/usr/bin/env python3
"""Runs check_layers.py on small source trees and on the project's own src/."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check_layers.py"


def run(src=None):
    args = [sys.executable, str(SCRIPT)] + ([str(src)] if src else [])
    return subprocess.run(args, capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_each_include_is_judged_by_the_layer_order(self):
        # (file under src/, its text, the report lines expected for it)
        cases = [
            ("main.cc", '#include "driver/driver.h"\n', []),
            ("driver/d.cc", '#include "driver/d.h"\n#include "bytes/utf.h"\n', []),
            ("platform/p.cc", '#include "platform/platform.h"\n\n  #  include "text/utf.h"\n',
             ['platform/p.cc:3: #include "text/utf.h": text/ stands above platform/']),
            ("bytes/b.h", '// #include "driver/x.h"\n#include <vector>\n#include "b2.h"\n', []),
            ("bytes/c.cc", '#include "mapgen/marker.h"\n',
             ['bytes/c.cc:1: #include "mapgen/marker.h": mapgen/ stands above bytes/']),
            ("encoder/e.cc", '#include "e.h"\n#include "driver/driver.h"\n',
             ['encoder/e.cc:2: #include "driver/driver.h": driver/ stands above encoder/']),
            ("text/t_test.cc", '#include "testing/scoped_temp_dir.h"\n', []),
            ("text/t.cc", '#include "testing/scoped_temp_dir.h"\n',
             ['text/t.cc:1: #include "testing/scoped_temp_dir.h": only test files include testing/']),
            ("testing/s.h", '#include "bytes/utf.h"\n#include "text/failure.h"\n', []),
            ("text/u.cc", '#include "gadgets/g.h"\n',
             ['text/u.cc:1: #include "gadgets/g.h": no folder gadgets/ in src/']),
            ("extra/x.cc", "", ["extra/x.cc: folder extra/ has no place in the layer order"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as temp:
                src = pathlib.Path(temp) / "src"
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
                result = run(src)
                self.assertEqual(result.stdout.splitlines(),
                                 [f"{src.as_posix()}/{line}" for line in expected])
                self.assertEqual(result.returncode, 1 if expected else 0)

    def test_a_test_uses_only_the_helpers_that_stay_at_or_below_its_layer(self):
        # Helpers of testing/: one of bytes/ alone, one that reaches text/
        # through another helper.
        helpers = {
            "testing/plain.h": '#include "bytes/utf.h"\n',
            "testing/failing.h": '#include "text/failure.h"\n',
            "testing/both.h": '#include "plain.h"\n#include "testing/failing.h"\n',
        }
        # (test file, the helper it includes, the report line expected for it)
        cases = [
            ("bytes/b_test.cc", "testing/plain.h", None),
            ("bytes/b_test.cc", "testing/failing.h",
             'bytes/b_test.cc:1: #include "testing/failing.h": '
             'testing/failing.h reaches text/ above bytes/'),
            ("platform/p_test.cc", "testing/both.h",
             'platform/p_test.cc:1: #include "testing/both.h": '
             'testing/both.h reaches text/ above platform/'),
            ("text/t_test.cc", "testing/both.h", None),
            ("encoder/e_test.cc", "testing/both.h", None),
        ]
        for name, helper, expected in cases:
            with self.subTest(name=name, helper=helper), tempfile.TemporaryDirectory() as temp:
                src = pathlib.Path(temp) / "src"
                for path, text in list(helpers.items()) + [(name, '#include "%s"\n' % helper)]:
                    (src / path).parent.mkdir(parents=True, exist_ok=True)
                    (src / path).write_text(text)
                result = run(src)
                self.assertEqual(result.stdout.splitlines(),
                                 [f"{src.as_posix()}/{expected}"] if expected else [])
                self.assertEqual(result.returncode, 1 if expected else 0)

    def test_the_project_keeps_its_layers(self):
        result = run()
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
