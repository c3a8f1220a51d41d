#!/usr/bin/env python3
"""Runs bench_plot.py on a made-up benchmark output: the two pictures, and
the third of the heap figures when the runs carry them, their pixel size,
the same files when drawn again, the ratios drawn as the table of
bench_report.py has them, the peaks of the heap picture, the run's commit
and machine at their foot, and the one line it gives for an input it cannot
read.

    bench_plot_test.py --python PYTHON_WITH_MATPLOTLIB
"""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import bench_report  # noqa: E402
import plot_test_util  # noqa: E402
from plot_test_util import (  # noqa: E402
    assert_provenance, assert_refused, png_size, run_script, svg_texts)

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
    # A run pinned to one CPU of two, an hour east of UTC.
    return {"context": {"date": "2026-12-24T08:30:00+01:00", "num_cpus": 2,
                        "mhz_per_cpu": 1000, "cpus_usable": "1",
                        "load_avg": [0.25, 0.5, 1.0]},
            "benchmarks": benchmarks}


def with_heap(content, figures):
    """content with replay-bench's heap counters on every run of the
    benchmarks in figures ({name: (peak, end)})."""
    for b in content["benchmarks"]:
        if b["run_name"] in figures:
            peak, end = figures[b["run_name"]]
            b.update(peak_heap_bytes=float(peak), end_heap_bytes=float(end))
    return content


# Heap figures of report()'s benchmarks; PlainString/Rust has none.
HEAP = {"ChunkBuffer/Rust": (295040, 295040),
        "GapBuffer/Rust": (98304, 65536),
        "ChunkBuffer/Tesk": (163968, 163968),
        "GapBuffer/Tesk": (49152, 32768),
        "PlainString/Tesk": (3 << 20, 1 << 20)}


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

    def test_the_heap_picture_when_the_runs_carry_the_counters(self):
        result = self.plot(with_heap(report(), HEAP))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.plots)), [
            "bench-glance.png", "bench-glance.svg", "bench-memory.png",
            "bench-memory.svg", "bench-ratio.png", "bench-ratio.svg"])
        self.assertEqual(png_size(os.path.join(self.plots,
                                               "bench-memory.png")),
                         (1200, 650))
        texts = self.svg("bench-memory")
        # Each bar's peak, trace by trace in the order of --labels, the
        # structures in the table's order; no bar for PlainString/Rust.
        peaks = ["160 KB", "48 KB", "3 MB", "288 KB", "96 KB"]
        start = texts.index(peaks[0])
        self.assertEqual(texts[start:start + len(peaks)], peaks)
        legend = texts.index("held after the last patch")
        self.assertEqual(texts[legend + 1:legend + 4],
                         ["ChunkBuffer", "GapBuffer", "PlainString"])
        assert_provenance(
            self, texts, "2026-12-24 07:30 UTC",
            "; GNU 12.2.0, Release build; CPUs 1 usable (1 of 2); "
            "load average 0.25 0.50 1.00")
        self.assertIn("Heap bytes of one replay of the whole trace into an "
                      "empty structure, the empty structure's own "
                      "allocations included; from one replay outside the "
                      "timed ones.", texts)

    def test_a_redrawn_picture_is_the_same_file(self):
        drawings = []
        for _ in range(2):
            result = self.plot(with_heap(report(), HEAP))
            self.assertEqual(result.returncode, 0, result.stderr)
            files = {}
            for name in sorted(os.listdir(self.plots)):
                with open(os.path.join(self.plots, name), "rb") as f:
                    files[name] = f.read()
            drawings.append(files)
        self.assertEqual(drawings[0], drawings[1])

    def svg(self, stem):
        return svg_texts(os.path.join(self.plots, stem + ".svg"))

    def test_the_ratios_are_those_of_the_table(self):
        # Four structures, so that ratios of both directions are drawn.
        content = report(structures=("ChunkBuffer", "GapBuffer", "PlainString",
                                     "SgiRope"))
        result = self.plot(content)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = [[c.strip() for c in line.strip("|").split("|")]
                 for line in bench_report.render(content, "", "",
                                                 ["Tesk", "Rust"]).splitlines()
                 if line.startswith("|")]
        ratio_columns = [i for i, name in enumerate(table[0]) if " / " in name]
        self.assertEqual([table[0][i] for i in ratio_columns],
                         ["ChunkBuffer / GapBuffer",
                          "PlainString / ChunkBuffer",
                          "SgiRope / ChunkBuffer"])
        texts = self.svg("bench-ratio")
        # Per trace, in the table's order, a value label for each of its
        # ratio cells; then the legend names the ratios as its head does.
        labels = [row[i] for row in table[2:] for i in ratio_columns]
        self.assertEqual(labels, ["0.50", "2.99", "3.99", "0.50", "2.98",
                                  "3.97"])
        start = texts.index(labels[0])
        self.assertEqual(texts[start:start + len(labels)], labels)
        legend = texts.index("top / bottom of the ratio")
        self.assertEqual(texts[legend + 1:legend + 4],
                         [table[0][i] for i in ratio_columns])
        # The glance's ratio panel: ChunkBuffer / GapBuffer per trace.
        glance = self.svg("bench-glance")
        self.assertEqual([t for t in glance if t in ("0.50",)], ["0.50"] * 2)

    def test_the_run_at_the_foot_of_every_picture(self):
        result = self.plot(report())
        self.assertEqual(result.returncode, 0, result.stderr)
        for stem in ("bench-glance", "bench-ratio"):
            with self.subTest(stem):
                texts = self.svg(stem)
                assert_provenance(
                    self, texts, "2026-12-24 07:30 UTC",
                    "; GNU 12.2.0, Release build; CPUs 1 usable (1 of 2); "
                    "load average 0.25 0.50 1.00",
                    png=os.path.join(self.plots, stem + ".png"))
                self.assertIn("Wall time of one replay of the whole trace "
                              "into an empty structure; median of 3 "
                              "repetitions.", texts)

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
