"""What the tests of the picture scripts share: the interpreter they run
the scripts with (one that has matplotlib, named by --python), running a
script, the check of a script's refusal, and the pixel size a PNG file
declares in its header.

A test module calls main(), which reads --python and runs the module's
tests."""

import argparse
import struct
import subprocess
import sys
import unittest

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    """(width, height) from the IHDR chunk, which must come first."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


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
