#!/usr/bin/env python3
"""Tests of generated_files.py: the form of a label, and write_outputs,
which replaces only what changed, all or nothing.
"""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from generated_files import LABEL_RE, write_outputs  # noqa: E402


class LabelTest(unittest.TestCase):
    def test_ascii_letters_only(self):
        cases = [("Automerge", True), ("PastEnd", True), ("x", True),
                 ("", False), ("Foo1", False), ("Foo_Bar", False),
                 ("Foo Bar", False), ("../Foo", False), ("\u00dcber", False),
                 ("Foo\n", False)]
        for label, valid in cases:
            with self.subTest(label=label):
                self.assertEqual(bool(LABEL_RE.fullmatch(label)), valid)


class WriteOutputsTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        umask = os.umask(0o027)
        self.addCleanup(os.umask, umask)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def test_new_files_take_the_umask(self):
        write_outputs([(self.path("a.h"), "// a\n"), (self.path("a.cc"), "")])
        self.assertEqual(self.read("a.h"), "// a\n")
        self.assertEqual(self.read("a.cc"), "")
        for name in ("a.h", "a.cc"):
            self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.cc", "a.h"])

    def test_only_what_changed_is_replaced(self):
        write_outputs([(self.path("a.h"), "one\n"), (self.path("b.h"), "two\n")])
        for name in ("a.h", "b.h"):
            os.utime(self.path(name), (1000000000, 1000000000))
        write_outputs([(self.path("a.h"), "one\n"), (self.path("b.h"), "2\n")])
        self.assertEqual(os.stat(self.path("a.h")).st_mtime, 1000000000)
        self.assertNotEqual(os.stat(self.path("b.h")).st_mtime, 1000000000)
        self.assertEqual(self.read("b.h"), "2\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.h", "b.h"])

    def test_a_failure_replaces_nothing(self):
        # (name, a second output that cannot be written, what it raises)
        write_outputs([(self.path("a.h"), "old\n")])
        cases = [
            ("a directory that is not there",
             (os.path.join(self.dir, "gone", "b.h"), "b\n"), OSError),
            ("content that is not ASCII", (self.path("b.h"), "\u00e9\n"),
             UnicodeEncodeError),
        ]
        for name, second, error in cases:
            with self.subTest(name):
                with self.assertRaises(error):
                    write_outputs([(self.path("a.h"), "new\n"), second])
                self.assertEqual(self.read("a.h"), "old\n")
                # No temporary file is left behind.
                self.assertEqual(os.listdir(self.dir), ["a.h"])


if __name__ == "__main__":
    unittest.main()
