#!/usr/bin/env python3
"""Runs bench_plot.py on a made-up benchmark output: the two pictures, their
pixel size, the same files when drawn again, and the one line it gives for
an input it cannot read.

    bench_plot_test.py --python PYTHON_WITH_MATPLOTLIB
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
    assert_refused, png_size, run_script)

SCRIPT = os.path.join(HERE, "bench_plot.py")


def report(structures=("ChunkBuffer", "GapBuffer", "PlainString"),
           labels=("Rust", "Tesk"), repetitions=3):
    """A Google Benchmark JSON of made-up times in us, repetitions and
    their median aggregates."""
    benchmarks = []
    for i, s in enumerate(structures):
        for j, label in enumerate(labels):
            name = "%s/%s" % (s, label)
            times = [100.0 * (i + 1) * (j + 1) + k for k in range(repetitions)]
            for t in times:
                benchmarks.append({"name": name, "run_name": name,
                                   "run_type": "iteration", "real_time": t,
                                   "time_unit": "us"})
            benchmarks.append({"name": name + "_median", "run_name": name,
                               "run_type": "aggregate",
                               "aggregate_name": "median",
                               "repetitions": repetitions,
                               "real_time": sorted(times)[len(times) // 2],
                               "time_unit": "us"})
    return {"context": {"num_cpus": 2, "mhz_per_cpu": 1000},
            "benchmarks": benchmarks}


class BenchPlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.input = os.path.join(self.dir.name, "bench.json")
        self.plots = os.path.join(self.dir.name, "plots")

    def plot(self, content):
        with open(self.input, "w") as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        return run_script(SCRIPT, "--input", self.input, "--output-dir",
                   self.plots, "--labels", "Tesk,Rust", "--compiler",
                   "GNU 12.2.0", "--build-type", "Release")

    def test_two_pictures_of_the_expected_size(self):
        result = self.plot(report())
        self.assertEqual(result.returncode, 0, result.stderr)
        names = ["bench-glance.png", "bench-glance.svg", "bench-ratio.png",
                 "bench-ratio.svg"]
        self.assertEqual(sorted(os.listdir(self.plots)), names)
        self.assertEqual(result.stdout.split(),
                         [os.path.join(self.plots, n) for n in names])
        for name in names:
            path = os.path.join(self.plots, name)
            self.assertGreater(os.path.getsize(path), 1000, name)
            if name.endswith(".png"):
                # 12 by 6.5 inches at 100 dpi.
                self.assertEqual(png_size(path), (1200, 650), name)

    def test_a_redrawn_picture_is_the_same_file(self):
        drawings = []
        for _ in range(2):
            result = self.plot(report())
            self.assertEqual(result.returncode, 0, result.stderr)
            files = {}
            for name in sorted(os.listdir(self.plots)):
                with open(os.path.join(self.plots, name), "rb") as f:
                    files[name] = f.read()
            drawings.append(files)
        self.assertEqual(drawings[0], drawings[1])

    def test_an_input_it_cannot_read_gives_one_line(self):
        no_time = report()
        del no_time["benchmarks"][0]["real_time"]
        cases = [
            ("not JSON", "{", "Expecting property name"),
            ("no benchmarks", {"context": {}}, "'benchmarks'"),
            ("a run without its time", no_time, "'real_time'"),
            ("a list, not an object", report()["benchmarks"],
             "list indices"),
            ("ran once", {"benchmarks": report(repetitions=1)["benchmarks"][:1]},
             "ChunkBuffer/Rust ran once"),
            ("nothing to set against ChunkBuffer",
             report(structures=("ChunkBuffer",)), "no ChunkBuffer and other"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                assert_refused(self, self.plot(content),
                               "bench_plot: %s: " % self.input, message)


if __name__ == "__main__":
    plot_test_util.main()
