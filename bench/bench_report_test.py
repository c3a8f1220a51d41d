#!/usr/bin/env python3
"""bench_report.py on made-up benchmark outputs: the medians and spreads it
takes from the repetitions, the ratios it computes and the order of its
rows; a file of aggregates only; and the run's commit, date and machine
under the table."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_report  # noqa: E402


def aggregate(name, kind, real_time, unit="ms"):
    return {"run_name": name, "run_type": "aggregate", "aggregate_name": kind,
            "real_time": real_time, "time_unit": unit, "repetitions": 5}


def repetition(name, real_time, unit):
    return {"run_name": name, "run_type": "iteration",
            "real_time": real_time, "time_unit": unit, "repetitions": 5}


def report():
    """Five repetitions of each benchmark, in the four time units; the
    sorted times put the quartiles on the second and fourth."""
    runs = [
        ("ChunkBuffer/Svelte", "ms", [2.0, 2.1, 1.9, 2.2, 1.8]),
        ("GapBuffer/Svelte", "ms", [1.0, 1.05, 0.95, 1.0, 1.0]),
        ("SgiRope/Svelte", "ms", [8.0, 8.2, 7.8, 8.4, 7.6]),
        # An outlier moves neither the median nor the quartiles.
        ("ChunkBuffer/Rust", "ms", [4.2, 3.8, 4.0, 9.0, 3.9]),
        ("GapBuffer/Rust", "us", [5100.0, 4900.0, 5000.0, 5200.0, 4800.0]),
        ("SgiRope/Rust", "ns", [10e6, 9e6, 11e6, 10.5e6, 9.5e6]),
    ]
    rows = []
    for name, unit, times in runs:
        rows += [repetition(name, t, unit) for t in times]
    # Google Benchmark's own aggregates follow; the repetitions win.
    for name, _, _ in runs:
        rows.append(aggregate(name, "mean", 99.0))
        rows.append(aggregate(name, "median", 99.0))
        rows.append(aggregate(name, "stddev", 0.5))
    # A benchmark with its aggregates only: its median, and no spread.
    rows.append(aggregate("PlainString/Rust", "median", 0.003, "s"))
    return {"context": CONTEXT, "benchmarks": rows}


# The context of a run pinned to one CPU of two, an hour east of UTC, with
# the structures of its registry in their order.
CONTEXT = {"date": "2026-12-24T08:30:00+01:00", "num_cpus": 2,
           "mhz_per_cpu": 1000, "cpus_usable": "1",
           "load_avg": [0.25, 0.5, 1.0],
           "structures": "ChunkBuffer,GapBuffer,PlainString,SgiRope"}


def aggregates_only():
    """The output of --benchmark_report_aggregates_only."""
    rows = []
    for name, median in [("ChunkBuffer/Svelte", 2.0), ("GapBuffer/Svelte", 1.0),
                         ("SgiRope/Svelte", 8.0), ("ChunkBuffer/Rust", 4.0),
                         ("GapBuffer/Rust", 5.0), ("SgiRope/Rust", 10.0)]:
        rows.append(aggregate(name, "mean", 99.0))
        rows.append(aggregate(name, "median", median))
        rows.append(aggregate(name, "stddev", 0.5))
    # Another unit: 3000 us is 3 ms.
    rows.append(aggregate("PlainString/Rust", "median", 3000.0, "us"))
    return {"context": {"num_cpus": 2, "structures": CONTEXT["structures"]},
            "benchmarks": rows}


HEAD = ["Trace", "ChunkBuffer ms", "GapBuffer ms", "ChunkBuffer / GapBuffer",
        "PlainString ms", "PlainString / ChunkBuffer", "SgiRope ms",
        "SgiRope / ChunkBuffer"]


def cells(text):
    return [[c.strip() for c in line.strip("|").split("|")]
            for line in text.splitlines() if line.startswith("|")]


def with_heap(content, figures):
    """content with the heap counters of replay-bench added to every run of
    the benchmarks in figures ({name: (peak, end)})."""
    for b in content["benchmarks"]:
        if b["run_name"] in figures:
            peak, end = figures[b["run_name"]]
            # Google Benchmark's aggregates other than the median (the
            # spread of equal counters is 0) must not be taken for figures.
            if b.get("aggregate_name") in ("stddev", "cv"):
                peak, end = 0.0, 0.0
            b.update(peak_heap_bytes=float(peak), end_heap_bytes=float(end))
    return content


class Render(unittest.TestCase):
    def test_medians_spreads_ratios_and_order(self):
        table = cells(bench_report.render(report(), "GNU 12", "Release",
                                          ["Rust", "Svelte"]))
        self.assertEqual(table[0], HEAD)
        self.assertEqual(table[2], ["Rust", "4.000 (7.5%)", "5.000 (4.0%)",
                                    "0.80", "3.000", "0.75", "10.000 (10.0%)",
                                    "2.50"])
        # No PlainString figure for Svelte: its cells stay empty.
        self.assertEqual(table[3], ["Svelte", "2.000 (10.0%)", "1.000 (0.0%)",
                                    "2.00", "", "", "8.000 (5.0%)", "4.00"])

    def test_the_registry_in_the_context_orders_and_sets_the_ratios(self):
        # (the context's structures, the head of the table): its first is
        # the baseline, its second the yardstick; without it, the order in
        # which the benchmarks appear.
        cases = [
            ("SgiRope,ChunkBuffer,GapBuffer,PlainString",
             ["Trace", "SgiRope ms", "ChunkBuffer ms", "SgiRope / ChunkBuffer",
              "GapBuffer ms", "GapBuffer / SgiRope", "PlainString ms",
              "PlainString / SgiRope"]),
            (None,
             ["Trace", "ChunkBuffer ms", "GapBuffer ms",
              "ChunkBuffer / GapBuffer", "SgiRope ms", "SgiRope / ChunkBuffer",
              "PlainString ms", "PlainString / ChunkBuffer"]),
        ]
        for structures, head in cases:
            with self.subTest(structures):
                run = report()
                run["context"] = dict(CONTEXT)
                if structures is None:
                    del run["context"]["structures"]
                else:
                    run["context"]["structures"] = structures
                table = cells(bench_report.render(run, "GNU 12", "Release",
                                                  ["Rust", "Svelte"]))
                self.assertEqual(table[0], head)

    def test_an_aggregates_only_file_gives_medians_without_spread(self):
        text = bench_report.render(aggregates_only(), "GNU 12", "Release",
                                   ["Rust", "Svelte"])
        table = cells(text)
        self.assertEqual(table[0], HEAD)
        self.assertEqual(table[2], ["Rust", "4.000", "5.000", "0.80", "3.000",
                                    "0.75", "10.000", "2.50"])
        self.assertEqual(table[3], ["Svelte", "2.000", "1.000", "2.00", "", "",
                                    "8.000", "4.00"])
        self.assertIn("Median of 5 repetitions, wall time of one replay of "
                      "the whole trace into an empty structure. Ratios", text)

    def test_heap_table_below_the_time_table(self):
        # Rust: all three structures, SgiRope from its repetitions in ns;
        # Svelte: no heap figures for SgiRope; PlainString/Rust has its
        # median aggregate only.
        figures = {"ChunkBuffer/Rust": (295040, 295040),
                   "GapBuffer/Rust": (98304, 65536),
                   "SgiRope/Rust": (1572864, 524288),
                   "PlainString/Rust": (131073, 131073),
                   "ChunkBuffer/Svelte": (163968, 163968),
                   "GapBuffer/Svelte": (49152, 32768)}
        plain = bench_report.render(report(), "GNU 12", "Release",
                                    ["Rust", "Svelte"])
        text = bench_report.render(with_heap(report(), figures), "GNU 12",
                                   "Release", ["Rust", "Svelte"])
        table = cells(text)
        # The time table as it is without the counters, then the heap table.
        self.assertEqual(table[:4], cells(plain))
        self.assertEqual(table[4], [
            "Trace", "ChunkBuffer KB peak / end", "GapBuffer KB peak / end",
            "PlainString KB peak / end", "SgiRope KB peak / end"])
        self.assertEqual(table[6], ["Rust", "288.1 / 288.1", "96.0 / 64.0",
                                    "128.0 / 128.0", "1536.0 / 512.0"])
        self.assertEqual(table[7], ["Svelte", "160.1 / 160.1", "48.0 / 32.0",
                                    "", ""])
        lines = text.splitlines()
        below = lines[lines.index("| " + " | ".join(table[7]) + " |") + 2]
        self.assertTrue(below.startswith("Heap of one replay into an empty "
                                         "structure, in KB of 1024 bytes"),
                        below)
        self.assertEqual(text.splitlines()[-3:], plain.splitlines()[-3:])

    def test_no_heap_table_without_the_counters(self):
        text = bench_report.render(report(), "GNU 12", "Release")
        self.assertEqual(len(cells(text)), 4)
        self.assertNotIn("Heap of one replay", text)

    def test_unlisted_labels_follow_in_order_of_appearance(self):
        table = cells(bench_report.render(report(), "GNU 12", "Release", []))
        self.assertEqual([row[0] for row in table[2:]], ["Svelte", "Rust"])

    def test_names_the_figures_the_run_and_the_repetitions(self):
        text = bench_report.render(report(), "GNU 12", "Release",
                                   command="make the table")
        self.assertIn("Median of 5 repetitions, wall time of one replay of "
                      "the whole trace into an empty structure; in brackets "
                      "the interquartile range of the repetitions", text)
        head = subprocess.run(
            ["git", "-C", os.path.dirname(os.path.abspath(__file__)),
             "rev-parse", "--short=12", "HEAD"], capture_output=True,
            text=True, check=True).stdout.strip()
        commit, machine, command = text.splitlines()[-3:]
        # The run's date, CPUs and load, not those of this process.
        self.assertRegex(commit, r"^Commit %s(\+changes)?, 2026-12-24 07:30 "
                         r"UTC\.$" % head)
        self.assertTrue(machine.startswith("Machine: "), machine)
        self.assertTrue(machine.endswith(
            "; GNU 12, Release build; CPUs 1 usable (1 of 2); "
            "load average 0.25 0.50 1.00."), machine)
        self.assertIn(" at 1000 MHz; ", machine)
        self.assertEqual(command, "Command: `make the table`.")

    def test_a_context_without_the_cpus_and_load_says_so(self):
        old = dict(report(), context={"num_cpus": 2})
        machine = bench_report.render(old, "", "").splitlines()[-2]
        self.assertTrue(machine.endswith(
            "; CPUs usable not recorded (2 on the machine); "
            "load average not recorded."), machine)

    def test_a_run_without_repetitions_is_an_error(self):
        with self.assertRaises(ValueError):
            bench_report.render({"benchmarks": [
                {"run_name": "ChunkBuffer/Rust", "run_type": "iteration",
                 "real_time": 1.0}]}, "", "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
