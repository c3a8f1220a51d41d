#!/usr/bin/env python3
"""Runs traces/synthetic_traces.py at a small scale: the same seed gives the
same files and another seed others, --cmake-list names every file, and the
table generator takes each trace (which it accepts only if the patches
replay to its endContent).

    synthetic_traces_test.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "synthetic_traces.py")
GENERATOR = os.path.join(HERE, "generate_table.py")
LABELS = ["Drafting", "Scattered", "Hopping", "Refactor"]


def run(*args):
    return subprocess.run([sys.executable] + list(args), capture_output=True,
                          text=True, check=False)


class SyntheticTracesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, *args):
        out = os.path.join(self.dir.name, name)
        result = run(SCRIPT, out, "--scale", "0.05", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out, result.stdout

    def contents(self, out):
        found = {}
        for label in LABELS:
            with open(os.path.join(out, label + ".json.gz"), "rb") as f:
                found[label] = f.read()
        return found

    def test_a_seed_gives_the_same_files(self):
        first, _ = self.write("a")
        again, _ = self.write("b")
        other, _ = self.write("c", "--seed", "2")
        self.assertEqual(self.contents(first), self.contents(again))
        changed = self.contents(other)
        for label, data in self.contents(first).items():
            self.assertNotEqual(data, changed[label], label)

    def test_the_cmake_list_names_every_file(self):
        out, listed = self.write("d", "--cmake-list")
        self.assertEqual(listed.strip().split(";"), [
            "%s=%s" % (label, os.path.join(out, label + ".json.gz"))
            for label in LABELS])

    def test_every_trace_replays_to_its_end_content(self):
        out, _ = self.write("e")
        for label in LABELS:
            with self.subTest(label=label):
                result = run(GENERATOR, "--label", label, "--input",
                             os.path.join(out, label + ".json.gz"),
                             "--output-dir", os.path.join(out, "tables"))
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
