#!/usr/bin/env python3
"""bench_report.py on a made-up benchmark output: the medians it picks, the
ratios it computes and the order of its rows."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_report  # noqa: E402


def aggregate(name, kind, real_time, unit="ms"):
    return {"run_name": name, "run_type": "aggregate", "aggregate_name": kind,
            "real_time": real_time, "time_unit": unit, "repetitions": 5}


def report():
    rows = []
    for name, median in [("ChunkBuffer/Svelte", 2.0), ("GapBuffer/Svelte", 1.0),
                         ("SgiRope/Svelte", 8.0), ("ChunkBuffer/Rust", 4.0),
                         ("GapBuffer/Rust", 5.0), ("SgiRope/Rust", 10.0)]:
        rows.append(aggregate(name, "mean", 99.0))
        rows.append(aggregate(name, "median", median))
        rows.append(aggregate(name, "stddev", 0.5))
    # A plain iteration row is not an aggregate and must be ignored.
    rows.append({"run_name": "ChunkBuffer/Rust", "run_type": "iteration",
                 "real_time": 77.0, "time_unit": "ms"})
    # Another unit: 3000 us is 3 ms.
    rows.append(aggregate("PlainString/Rust", "median", 3000.0, "us"))
    return {"context": {"num_cpus": 2}, "benchmarks": rows}


def cells(text):
    return [[c.strip() for c in line.strip("|").split("|")]
            for line in text.splitlines() if line.startswith("|")]


class Render(unittest.TestCase):
    def test_medians_ratios_and_order(self):
        table = cells(bench_report.render(report(), "GNU 12", "Release",
                                          ["Rust", "Svelte"]))
        self.assertEqual(table[0], [
            "Trace", "ChunkBuffer ms", "GapBuffer ms", "GapBuffer / ChunkBuffer",
            "PlainString ms", "PlainString / ChunkBuffer", "SgiRope ms",
            "SgiRope / ChunkBuffer", "ChunkBuffer / GapBuffer"])
        self.assertEqual(table[2], ["Rust", "4.000", "5.000", "1.25", "3.000",
                                    "0.75", "10.000", "2.50", "0.80"])
        # No PlainString figure for Svelte: its cells stay empty.
        self.assertEqual(table[3], ["Svelte", "2.000", "1.000", "0.50", "", "",
                                    "8.000", "4.00", "2.00"])

    def test_unlisted_labels_follow_in_order_of_appearance(self):
        table = cells(bench_report.render(report(), "GNU 12", "Release", []))
        self.assertEqual([row[0] for row in table[2:]], ["Svelte", "Rust"])

    def test_names_the_machine_and_the_repetitions(self):
        text = bench_report.render(report(), "GNU 12", "Release")
        self.assertIn("Median of 5 repetitions", text)
        self.assertIn("2 logical CPUs", text)
        self.assertIn("compiler GNU 12, Release build", text)

    def test_a_run_without_repetitions_is_an_error(self):
        with self.assertRaises(ValueError):
            bench_report.render({"benchmarks": [
                {"run_name": "ChunkBuffer/Rust", "run_type": "iteration",
                 "real_time": 1.0}]}, "", "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
