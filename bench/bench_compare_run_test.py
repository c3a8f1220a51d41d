#!/usr/bin/env python3
"""Short runs of the real replay-bench, compared by Google Benchmark's
compare.py and by bench_compare.py.

    bench_compare_run_test.py --bench REPLAY_BENCH --compare COMPARE_PY
                              --compare-python PYTHON [--trace Svelte]
                              --structures A,B,...
                              -- BENCH_REPORT_FLAGS...

Each run keeps to one trace, with three repetitions and a short minimum
time. Two runs with the flags of bench-report: their JSON must hold every
repetition of every benchmark, compare.py must give each benchmark its
U-test over those repetitions, and bench_report.py must make its table from
them. A third run in microseconds checks that --benchmark_time_unit reaches
the output. Then bench_compare.py sets the program against a byte-identical
copy of itself, pinned, with compare.py: a row for every benchmark with its
ratios and intervals in order, the pinned CPU in the machine line, and
compare.py's U-test of every benchmark for B and for A'. (Its arithmetic is
bench_compare_test's.)
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_report  # noqa: E402

REPETITIONS = 3
ARGS = {}


def run_bench(out, *extra):
    """Runs replay-bench with the bench-report flags and the short settings,
    writing its JSON to `out`; returns the parsed JSON."""
    command = ([ARGS["bench"]] + ARGS["flags"]
               + ["--benchmark_repetitions=%d" % REPETITIONS,
                  "--benchmark_filter=/%s$" % ARGS["trace"],
                  "--benchmark_min_time=0.01",
                  "--benchmark_out=%s" % out] + list(extra))
    p = subprocess.run(command, capture_output=True, text=True)
    if p.returncode != 0:
        raise AssertionError("%s: exit status %d\n%s"
                             % (" ".join(command), p.returncode, p.stderr))
    with open(out) as f:
        return json.load(f)


def repetitions(report):
    """{benchmark name: its repetitions' real times, in file order}."""
    out = {}
    for b in report["benchmarks"]:
        if b["run_type"] == "iteration":
            out.setdefault(b["run_name"], []).append(b["real_time"])
    return out


class CompareTwoRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.paths = [os.path.join(cls.scratch.name, name)
                     for name in ("a.json", "b.json")]
        cls.runs = [run_bench(path) for path in cls.paths]
        # Every benchmark of the run, whether or not its repetitions are there.
        cls.names = sorted({b["run_name"] for b in cls.runs[0]["benchmarks"]})

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_every_repetition_is_in_the_json(self):
        # Every structure of the build on the one trace, each with all its
        # runs.
        self.assertEqual(self.names, sorted(
            "%s/%s" % (s, ARGS["trace"]) for s in ARGS["structures"]))
        for report in self.runs:
            runs = repetitions(report)
            self.assertEqual(sorted(runs), self.names)
            for name, times in runs.items():
                self.assertEqual(len(times), REPETITIONS, name)

    def test_compare_py_tests_every_benchmark(self):
        dump = os.path.join(self.scratch.name, "compare.json")
        p = subprocess.run(
            [ARGS["compare_python"], ARGS["compare"], "--no-color",
             "--dump_to_json", dump, "benchmarks"] + self.paths,
            capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(dump) as f:
            compared = {e["name"]: e for e in json.load(f)}
        for name in self.names:
            entry = compared.get(name, {"measurements": [], "utest": {}})
            self.assertEqual(len(entry["measurements"]), REPETITIONS, name)
            utest = entry["utest"]
            self.assertEqual((utest.get("nr_of_repetitions"),
                              utest.get("nr_of_repetitions_other")),
                             (REPETITIONS, REPETITIONS), name)
            self.assertTrue(0 <= utest["time_pvalue"] <= 1, utest)
            self.assertIn(name + "_pvalue", p.stdout)

    def test_bench_report_reads_the_repetitions(self):
        table = bench_report.figures(self.runs[0])
        runs = repetitions(self.runs[0])
        for name in self.names:
            times = runs.get(name, [])
            structure, _, label = name.partition("/")
            figure = table[(structure, label)]
            self.assertEqual(figure.repetitions, REPETITIONS)
            self.assertIsNotNone(figure.spread, name)
            self.assertEqual(figure.median, sorted(times)[REPETITIONS // 2])

    def test_the_time_unit_flag_reaches_the_output(self):
        units = {b["time_unit"] for b in self.runs[0]["benchmarks"]}
        self.assertEqual(units, {"ms"})
        micro = run_bench(os.path.join(self.scratch.name, "us.json"),
                          "--benchmark_time_unit=us")
        units = {b["time_unit"] for b in micro["benchmarks"]}
        self.assertEqual(units, {"us"})


# A row of bench_compare's table: name, A ms, B ms, B / A, its interval,
# A' / A, its interval.
ROW = re.compile(r"\| (\S+) \| ([0-9.]+) \| ([0-9.]+) \| ([0-9.]+) \| "
                 r"([0-9.]+) to ([0-9.]+) \| ([0-9.]+) \| "
                 r"([0-9.]+) to ([0-9.]+) \|")


class BenchCompareOnItself(unittest.TestCase):
    def test_a_copy_against_the_program(self):
        cpu = max(os.sched_getaffinity(0))
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "replay-bench-copy")
            shutil.copy2(ARGS["bench"], copy)
            p = subprocess.run(
                [sys.executable,
                 os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "bench_compare.py"),
                 ARGS["bench"], copy, "--rounds", "2",
                 "--repetitions", str(REPETITIONS),
                 "--compare", ARGS["compare"],
                 "--compare-python", ARGS["compare_python"], "--",
                 "--benchmark_filter=/%s$" % ARGS["trace"],
                 "--benchmark_min_time=0.01"],
                capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("\x1b", p.stdout)
        lines = p.stdout.splitlines()
        self.assertIn("CPUs %d usable (1 of " % cpu, lines[1])
        self.assertIn("Runs pinned to CPU %d." % cpu, p.stdout)
        digests = [line.rsplit(" ", 1)[1] for line in lines[3:5]]
        self.assertEqual(digests[0], digests[1])

        # The first table, of every benchmark, then the buffer over its
        # yardstick for the one trace.
        first = lines.index(next(line for line in lines
                                 if line.startswith("| Benchmark")))
        end = lines.index("", first)
        rows = [ROW.fullmatch(line) for line in lines[first + 2:end]]
        self.assertNotIn(None, rows, p.stdout)
        head = lines.index("| Trace | %s / %s in A | in B | in A' |"
                           % tuple(ARGS["structures"][:2]))
        over = lines[head + 2].split(" | ")
        self.assertEqual(over[0], "| " + ARGS["trace"], p.stdout)
        self.assertGreater(min(float(x.strip(" |")) for x in over[1:]), 0)
        self.assertEqual(lines[head + 3], "", p.stdout)
        # In the order the program registers its benchmarks.
        self.assertEqual([m.group(1) for m in rows],
                         ["%s/%s" % (s, ARGS["trace"])
                          for s in ARGS["structures"]])
        for m in rows:
            a_ms, b_ms, change, low, high, noise, noise_low, noise_high = (
                float(x) for x in m.groups()[1:])
            self.assertGreater(min(a_ms, b_ms, low, noise_low), 0, m.group(0))
            self.assertTrue(low <= change <= high, m.group(0))
            self.assertTrue(noise_low <= noise <= noise_high, m.group(0))

        # compare.py's U-test of every benchmark, for B and then for A'.
        for other in ("B", "A'"):
            start = lines.index("compare.py, A against %s:" % other)
            end = lines.index("```", start + 3)
            block = "\n".join(lines[start:end])
            for s in ARGS["structures"]:
                self.assertIn("%s/%s_pvalue" % (s, ARGS["trace"]), block)


def main():
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True)
    parser.add_argument("--compare", required=True)
    parser.add_argument("--compare-python", required=True)
    parser.add_argument("--trace", default="Svelte")
    parser.add_argument("--structures", required=True,
                        help="comma-separated names of the structures built")
    ARGS.update(vars(parser.parse_args(argv[:split])))
    ARGS["structures"] = ARGS["structures"].split(",")
    ARGS["flags"] = argv[split + 1:]
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
