"""What the tests of the picture scripts share: the interpreter they run
the scripts with (one that has matplotlib, named by --python), running a
script, the check of a script's refusal, the pixel size a PNG file
declares in its header, the texts an SVG file draws, and the check that a
picture's foot, and its PNG's provenance text, name the commit and the
run's machine.

A test module calls main(), which reads --python and runs the module's
tests."""

import argparse
import os
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import provenance  # noqa: E402
from docs_links_test import png_text  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    """(width, height) from the IHDR chunk, which must come first."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def svg_texts(path):
    """Every text the SVG draws, one string a line of it, in the order
    drawn. matplotlib draws text as paths and puts the text beside them in
    a comment (with "--" written "- -")."""
    with open(path) as f:
        return re.findall(r"<!-- (.*?) -->", f.read())


def head_commit():
    """The short hash that tools/provenance.py names for this checkout."""
    return subprocess.run(
        ["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse",
         "--short=12", "HEAD"], capture_output=True, text=True,
        check=True).stdout.strip()


def assert_provenance(test, texts, date, machine_end, png=None):
    """texts (of svg_texts) hold the foot of tools/provenance.py: the
    commit of this checkout and the run's date, then a machine line that
    ends with machine_end (the CPUs and the load of the run). The PNG at
    png, if given, carries the same three lines in its "provenance" text."""
    first = "commit %s" % head_commit()
    found = [i for i, t in enumerate(texts) if t.startswith(first)]
    test.assertEqual(len(found), 1, texts)
    i = found[0]
    test.assertRegex(texts[i], r"^%s(\+changes)?  ·  %s$" % (first, date))
    test.assertTrue(texts[i + 1].endswith(machine_end), texts[i + 1])
    if png is not None:
        # The SVG's comments write "--" as "- -".
        foot = [t.replace("- -", "--") for t in texts[i:i + 3]]
        test.assertEqual(png_text(png).get("provenance", "").splitlines(),
                         provenance.footer_as_header(foot), png)


# The interpreter of run_script, set by main().
PYTHON = None


def run_script(script, *args):
    return subprocess.run([PYTHON, script, *args], capture_output=True,
                          text=True, check=False)


def assert_refused(test, result, start, message=""):
    """result is a script's refusal of its input: status 1 and one line on
    standard error, no traceback, that starts with start and holds
    message."""
    test.assertEqual(result.returncode, 1)
    test.assertEqual(result.stderr.count("\n"), 1, result.stderr)
    test.assertNotIn("Traceback", result.stderr)
    test.assertTrue(result.stderr.startswith(start), result.stderr)
    test.assertIn(message, result.stderr)


def main():
    """Reads --python and runs the tests of the calling module with the
    rest of the command line."""
    global PYTHON
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", required=True)
    args, rest = parser.parse_known_args()
    PYTHON = args.python
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest)
