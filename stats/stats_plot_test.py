#!/usr/bin/env python3
"""Runs stats_plot.py on a few made-up samples: the sheets it writes, their
pixel size and the commit at their foot, and the one line it gives for an
input it cannot read.

    stats_plot_test.py --python PYTHON_WITH_MATPLOTLIB
"""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import plot_test_util  # noqa: E402
from plot_test_util import (  # noqa: E402
    assert_provenance, assert_refused, png_size, run_script, svg_texts)

SCRIPT = os.path.join(HERE, "stats_plot.py")


def sample(label, patch, **figures):
    s = {"label": label, "patch": patch, "length": 10 * patch,
         "position": 3 * patch, "cursor": 3 * patch, "left": 1, "right": 2,
         "largestChunk": 40, "emptyChunks": 0, "builtBytes": 5 * patch}
    s.update(figures)
    return json.dumps(s)


class StatsPlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, lines):
        path = os.path.join(self.dir.name, "series.jsonl")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def plot(self, *args):
        return run_script(SCRIPT, "--output-dir",
                   os.path.join(self.dir.name, "plots"), *args)

    def test_the_four_on_one_sheet_and_the_others_on_another(self):
        lines = [sample(label, p) for label in ("Svelte", "Tesk", "Rust",
                                                "Automerge", "Extra")
                 for p in (5, 10, 15)]
        result = self.plot("--input", self.write(lines))
        self.assertEqual(result.returncode, 0, result.stderr)
        plots = os.path.join(self.dir.name, "plots")
        self.assertEqual(sorted(os.listdir(plots)),
                         ["replay-series-extra.png", "replay-series-extra.svg",
                          "replay-series.png", "replay-series.svg"])
        # 12.5 inches wide at 100 dpi; 4.2 inches per row of two panels,
        # 0.6 for the title and 0.5 for the foot.
        self.assertEqual(png_size(os.path.join(plots, "replay-series.png")),
                         (1250, 950))
        self.assertEqual(
            png_size(os.path.join(plots, "replay-series-extra.png")),
            (1250, 530))
        for name in os.listdir(plots):
            self.assertGreater(os.path.getsize(os.path.join(plots, name)),
                               1000, name)
            if name.endswith(".svg"):
                # Counts, drawn here: this machine and the present moment.
                assert_provenance(self, svg_texts(os.path.join(plots, name)),
                                  r"\d{4}-\d\d-\d\d \d\d:\d\d UTC", "",
                                  png=os.path.join(plots, name[:-4] + ".png"))

    def test_no_extra_sheet_without_other_traces(self):
        result = self.plot("--input", self.write([sample("Rust", 1)]))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir.name,
                                                        "plots"))),
                         ["replay-series.png", "replay-series.svg"])

    def test_an_input_it_cannot_read_gives_one_line(self):
        missing = os.path.join(self.dir.name, "missing.jsonl")
        cases = [
            ("not JSON", [sample("Rust", 1), "{oops"],
             "line 2: not JSON"),
            ("no label", ['{"patch": 1}'], "line 1: not a sample object"),
            ("a figure missing", [sample("Rust", 1, builtBytes=None)],
             'line 1: no whole number "builtBytes"'),
            ("a list", ["[1, 2]"], "line 1: not a sample object"),
            ("empty", [""], "no samples"),
        ]
        for name, lines, message in cases:
            with self.subTest(name):
                path = self.write(lines)
                result = self.plot("--input", path)
                assert_refused(self, result,
                               "stats_plot: %s: %s" % (path, message))
        for name, args, start in [
                ("no file", ["--input", missing], "stats_plot: " + missing),
                ("a failing program", ["--program", "/bin/false"],
                 "stats_plot: /bin/false: --series failed with status 1")]:
            with self.subTest(name):
                assert_refused(self, self.plot(*args), start)


if __name__ == "__main__":
    plot_test_util.main()
