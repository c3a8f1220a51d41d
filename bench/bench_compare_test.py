#!/usr/bin/env python3
"""bench_compare.py on made-up runs and on stand-ins for replay-bench.

    bench_compare_test.py

The arithmetic is checked against oracles of its own: the distribution of
the U statistic by enumerating every ordering of two small samples, the
interval ranks against the published critical values of the Mann-Whitney
test, and the ratios by sorting every pairwise ratio. The command runs two
small scripts in the place of replay-bench binaries, which write made-up
JSON in replay-bench's shape and log how they were started: the rounds must
alternate as documented, every run must be pinned, the flags must reach
every run, and the table must give exactly the figures of the pooled
made-up repetitions. bench_runs.py, which shares bench_compare's runs,
runs the same stand-ins for bench-report.
"""

import contextlib
import hashlib
import io
import itertools
import json
import math
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import bench_compare  # noqa: E402
import bench_report  # noqa: E402
import provenance  # noqa: E402

SCRIPT = os.path.join(HERE, "bench_compare.py")
RUNS_SCRIPT = os.path.join(HERE, "bench_runs.py")


def enumerated_u(m, n):
    """The counts of U = 0 .. m*n over every choice of which m of m+n ranks
    are the first sample's, U counting the pairs in which the second
    sample's value is the smaller."""
    counts = [0] * (m * n + 1)
    for first in itertools.combinations(range(m + n), m):
        second = set(range(m + n)) - set(first)
        counts[sum(1 for a in first for b in second if b < a)] += 1
    return counts


def brute_ratio(a, b, confidence):
    """(median, low, high) of the ratios b / a, by the definition: the
    middle of every pairwise ratio, and the k-th from each end with k from
    the enumerated distribution of U."""
    ratios = sorted(y / x for x in a for y in b)
    middle = len(ratios) // 2
    median = (ratios[middle] if len(ratios) % 2
              else (ratios[middle - 1] + ratios[middle]) / 2)
    counts = enumerated_u(len(a), len(b))
    total = sum(counts)
    k = 0
    while sum(counts[:k + 1]) / total <= (1 - confidence) / 2:
        k += 1
    if k == 0:
        return median, None, None
    return median, ratios[k - 1], ratios[len(ratios) - k]


class UDistribution(unittest.TestCase):
    def test_counts_every_ordering(self):
        for m, n in [(1, 1), (1, 4), (2, 3), (3, 2), (4, 4), (3, 7), (6, 6)]:
            with self.subTest(m=m, n=n):
                counts = bench_compare.u_distribution(m, n)
                self.assertEqual(counts, enumerated_u(m, n))
                self.assertEqual(sum(counts), math.comb(m + n, m))

    def test_interval_rank_is_one_past_the_critical_value(self):
        # The published two-sided critical values of the Mann-Whitney U:
        # U at or below them rejects; None where no U does.
        for m, n, confidence, critical in [
                (3, 3, 0.95, None), (4, 4, 0.95, 0), (5, 5, 0.95, 2),
                (6, 6, 0.95, 5), (8, 8, 0.95, 13), (5, 10, 0.95, 8),
                (10, 10, 0.95, 23), (20, 20, 0.95, 127), (5, 5, 0.99, 0),
                (10, 10, 0.99, 16),
                # On the boundary: P(U = 0) is 1/40 and 1/20, exactly half
                # of what the confidence leaves out, which is allowed.
                (1, 39, 0.95, 0), (1, 19, 0.9, 0), (1, 38, 0.95, None)]:
            with self.subTest(m=m, n=n, confidence=confidence):
                self.assertEqual(
                    bench_compare.interval_rank(m, n, confidence),
                    0 if critical is None else critical + 1)


class Ratio(unittest.TestCase):
    # (A's repetitions, B's, the median ratio, the 95% interval.)
    LITERAL = [
        # Nine ratios 0.5 1 1 2 2 2 4 4 8; three and three give no interval.
        ([1, 2, 4], [2, 4, 8], 2.0, None),
        # Sixteen ratios from 0.5 to 8, the middle two both 2; four and four
        # give the extremes (k = 1).
        ([4, 1, 3, 2], [2, 8, 6, 4], 2.0, (0.5, 8.0)),
    ]

    def test_literal_cases(self):
        for a, b, median, interval in self.LITERAL:
            with self.subTest(a=a, b=b):
                r = bench_compare.ratio(a, b, 0.95)
                self.assertEqual(r.median, median)
                self.assertEqual(None if r.low is None else (r.low, r.high),
                                 interval)

    def test_against_every_pairwise_ratio(self):
        a = [1.00, 1.07, 0.98, 1.21, 1.03, 0.99]
        b = [1.10, 1.04, 1.31, 1.12, 1.08, 1.15, 1.09]
        for confidence in (0.9, 0.95, 0.99):
            with self.subTest(confidence=confidence):
                r = bench_compare.ratio(a, b, confidence)
                self.assertEqual((r.median, r.low, r.high),
                                 brute_ratio(a, b, confidence))


class Table(unittest.TestCase):
    def test_rows_and_the_noise_that_leaves_out_one(self):
        a = [1.0, 1.01, 1.02, 1.03]
        pools = {"A": {"X/T": a, "Y/T": a, "Z/T": a},
                 "B": {"X/T": [2.0, 2.02, 2.04, 2.06], "Y/T": a},
                 # X's second runs are all slower than its first: the four
                 # ratios of the A/A interval's ends are 1.2 / 1.03 and
                 # 1.23 / 1.0.
                 "A'": {"X/T": [1.2, 1.21, 1.22, 1.23], "Y/T": a[::-1],
                        "W/T": a}}
        lines, left_out, noisy = bench_compare.table(pools, 0.95)
        self.assertEqual(lines[2:], [
            # B is A doubled: every ratio 2 * a_j / a_i, the median 2 and
            # the ends 2 * 1.0 / 1.03 and 2 * 1.03 / 1.0.
            "| X/T | 1.015 | 2.030 | 2.000 | %.3f to %.3f | %.3f | %.3f to "
            "%.3f |" % (2 / 1.03, 2.06, statistics.median(
                [y / x for x in a for y in pools["A'"]["X/T"]]),
                1.2 / 1.03, 1.23),
            "| Y/T | 1.015 | 1.015 | 1.000 | %.3f to %.3f | 1.000 | %.3f to "
            "%.3f |" % (1 / 1.03, 1.03, 1 / 1.03, 1.03)])
        self.assertEqual(left_out, ["W/T", "Z/T"])
        self.assertEqual(noisy, ["X/T"])


class OverTable(unittest.TestCase):
    # Two traces; U is missing from B's Tuned runs, so it has no row.
    POOLS = {"A": {"CB/T": [2.0, 4.0, 3.0], "Tuned/T": [1.0, 2.0],
                   "CB/U": [1.0], "Tuned/U": [1.0]},
             "B": {"CB/T": [3.0], "Tuned/T": [2.0], "CB/U": [1.0]},
             "A'": {"CB/T": [5.0], "Tuned/T": [4.0, 6.0],
                    "CB/U": [1.0], "Tuned/U": [1.0]}}

    def test_the_buffer_over_a_structure_named(self):
        self.assertEqual(
            bench_compare.yardstick_table(self.POOLS, ("CB", "Tuned"),
                                          "Tuned's"),
            ["", "| Trace | CB / Tuned in A | in B | in A' |",
             "|---|---:|---:|---:|",
             # Medians 3.0 over 1.5, 3.0 over 2.0, 5.0 over 5.0.
             "| T | 2.000 | 1.500 | 1.000 |", "",
             "CB / Tuned: the median of the buffer's pooled repetitions over "
             "Tuned's, per trace, in each binary; A' beside A shows how far "
             "that ratio moves between runs of one binary."])

    def test_no_table_for_a_structure_no_run_has(self):
        self.assertEqual(bench_compare.yardstick_table(
            self.POOLS, ("CB", "Piece"), "Piece's"), [])

    def test_also_over_may_be_given_again(self):
        args = bench_compare.parse(["a", "b", "--also-over", "X",
                                    "--also-over", "Y", "--", "--f"])
        self.assertEqual(args.also_over, ["X", "Y"])
        self.assertEqual(bench_compare.parse(["a", "b"]).also_over, [])


def iteration(name, family, ms, unit="ms", error=False):
    """One repetition as replay-bench writes it, `ms` in `unit`."""
    scale = {"ns": 1e6, "us": 1e3, "ms": 1.0}[unit]
    entry = {"name": name, "family_index": family,
             "per_family_instance_index": 0, "run_name": name,
             "run_type": "iteration", "repetitions": 3, "threads": 1,
             "iterations": 10, "real_time": ms * scale,
             "cpu_time": ms * scale * 0.99, "time_unit": unit,
             "items_per_second": 1e6}
    if error:
        entry.update(error_occurred=True, error_message="made up")
    return entry


def aggregate(name, family, ms, kind):
    return {"name": "%s_%s" % (name, kind), "family_index": family,
            "run_name": name, "run_type": "aggregate", "repetitions": 3,
            "threads": 1, "aggregate_name": kind, "aggregate_unit": "time",
            "iterations": 3, "real_time": ms, "cpu_time": ms,
            "time_unit": "ms"}


class Pooling(unittest.TestCase):
    # Two runs: GapBuffer (registered second) written first, units that
    # differ between the runs, aggregates and a failed repetition, none of
    # which may enter the pool.
    REPORTS = [
        {"context": {"cpus_usable": "3"}, "benchmarks": [
            iteration("GapBuffer/T", 1, 0.5),
            iteration("ChunkBuffer/T", 0, 1.5),
            iteration("GapBuffer/T", 1, 0.25),
            aggregate("GapBuffer/T", 1, 9.0, "median"),
            iteration("ChunkBuffer/T", 0, 99.0, error=True)]},
        {"context": {"cpus_usable": "4"}, "benchmarks": [
            iteration("ChunkBuffer/T", 0, 2.0, unit="us"),
            iteration("GapBuffer/T", 1, 0.75, unit="ns"),
            aggregate("ChunkBuffer/T", 0, 9.0, "mean")]},
    ]

    def test_pool_in_ms_in_registration_order(self):
        pooled = bench_compare.pool(self.REPORTS)
        self.assertEqual(list(pooled), ["ChunkBuffer/T", "GapBuffer/T"])
        for name, want in [("ChunkBuffer/T", [1.5, 2.0]),
                           ("GapBuffer/T", [0.5, 0.25, 0.75])]:
            self.assertEqual(len(pooled[name]), len(want))
            for got, expected in zip(pooled[name], want):
                self.assertAlmostEqual(got, expected, delta=expected * 1e-12)

    def test_pooled_json_for_compare_py(self):
        pooled = bench_compare.pooled_json(self.REPORTS)
        self.assertEqual(pooled["context"], {"cpus_usable": "3"})
        rows = [(b["name"], b["run_type"], b["time_unit"],
                 round(b["real_time"], 9)) for b in pooled["benchmarks"]]
        # Every repetition in us, registration order, then one median each
        # over all of them.
        self.assertEqual(rows, [
            ("ChunkBuffer/T", "iteration", "us", 1500.0),
            ("ChunkBuffer/T", "iteration", "us", 2000.0),
            ("GapBuffer/T", "iteration", "us", 500.0),
            ("GapBuffer/T", "iteration", "us", 250.0),
            ("GapBuffer/T", "iteration", "us", 750.0),
            ("GapBuffer/T_median", "aggregate", "us", 500.0),
            ("ChunkBuffer/T_median", "aggregate", "us", 1750.0)])


# A stand-in for replay-bench: writes made-up repetitions of its benchmarks
# into --benchmark_out and logs its name, the file it ran from, its CPUs and
# arguments. The n-th run of a stand-in scales its times by FACTORS[n], so
# that runs differ.
STAND_IN = '''#!{python}
import json, os, sys
NAME = {name!r}
TIMES = {times!r}
FACTORS = {factors!r}
UNIT = {unit!r}
FAIL = {fail!r}
log = {log!r}
previous = 0
if os.path.exists(log):
    with open(log) as f:
        previous = sum(1 for line in f if json.loads(line)["name"] == NAME)
with open(log, "a") as f:
    f.write(json.dumps({{"name": NAME, "path": os.path.abspath(__file__),
                        "argv": sys.argv[1:],
                        "cpus": sorted(os.sched_getaffinity(0))}}) + "\\n")
if FAIL:
    sys.stderr.write(FAIL)
    sys.exit(1)
flags = dict(a.split("=", 1) for a in sys.argv[1:] if "=" in a)
scale = {{"ms": 1.0, "us": 1e3}}[UNIT] * FACTORS[previous]
benchmarks = []
for repetition in range(int(flags["--benchmark_repetitions"])):
    # In the file, the benchmarks registered last come first.
    for family, (name, times) in reversed(list(enumerate(TIMES))):
        t = times[repetition] * scale
        benchmarks.append({{"name": name, "family_index": family,
                           "run_name": name, "run_type": "iteration",
                           "repetition_index": repetition, "threads": 1,
                           "iterations": 10, "real_time": t, "cpu_time": t,
                           "time_unit": UNIT}})
benchmarks.append({{"name": TIMES[0][0] + "_median", "run_type": "aggregate",
                   "run_name": TIMES[0][0], "aggregate_name": "median",
                   "family_index": 0, "real_time": 1e9, "cpu_time": 1e9,
                   "time_unit": UNIT}})
context = {{"date": "2026-12-24T07:30:00+00:00", "num_cpus": 64, "caches": [],
           "load_avg": [0.25, 0.5, 0.75],
           "cpus_usable": ",".join(map(str, sorted(os.sched_getaffinity(0))))}}
with open(flags["--benchmark_out"], "w") as f:
    json.dump({{"context": context, "benchmarks": benchmarks}}, f)
print("console output that bench_compare does not show")
'''

# A stand-in for compare.py: prints its arguments and the repetitions of
# every benchmark in the two files.
COMPARE_STAND_IN = '''#!{python}
import json, sys
print("compare.py " + " ".join(sys.argv[1:]))
for path in sys.argv[4:]:
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    print(sorted((b["name"], b["time_unit"]) for b in runs))
'''

# The made-up times of each benchmark's three repetitions in a run, before
# the run's factor.
A_TIMES = [("ChunkBuffer/T", [2.0, 2.2, 1.9]),
           ("GapBuffer/T", [1.0, 1.1, 0.9])]
B_TIMES = [("ChunkBuffer/T", [2.3, 2.4, 2.2]),
           ("GapBuffer/T", [1.0, 0.95, 1.05]),
           ("SgiRope/T", [5.0, 5.0, 5.0])]
A_FACTORS = [1.0, 1.04, 0.97, 1.02]
B_FACTORS = [1.0, 0.99]
ROUNDS = 2
REPETITIONS = 3


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


class Command(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.a = os.path.join(self.dir, "a-bench")
        self.b = os.path.join(self.dir, "b-bench")
        self.stand_in(self.a, "a", A_TIMES, A_FACTORS, "ms")
        self.stand_in(self.b, "b", B_TIMES, B_FACTORS, "us")
        self.compare = os.path.join(self.dir, "compare.py")
        write_script(self.compare,
                     COMPARE_STAND_IN.format(python=sys.executable))

    def tearDown(self):
        self.scratch.cleanup()

    def stand_in(self, path, name, times, factors, unit, fail=""):
        write_script(path, STAND_IN.format(
            python=sys.executable, name=name, times=times, factors=factors,
            unit=unit, fail=fail, log=os.path.join(self.dir, "log")))

    def log(self):
        with open(os.path.join(self.dir, "log")) as f:
            return [json.loads(line) for line in f]

    def run_script(self, *args):
        argv = [self.a, self.b, "--rounds", str(ROUNDS), "--repetitions",
                str(REPETITIONS)] + list(args)
        p = subprocess.run([sys.executable, SCRIPT] + argv,
                           capture_output=True, text=True)
        return p, argv

    def test_rounds_pins_and_figures(self):
        cpu = max(os.sched_getaffinity(0))
        keep = os.path.join(self.dir, "keep")
        p, argv = self.run_script(
            "--keep", keep, "--output", os.path.join(self.dir, "out.md"),
            "--compare", self.compare, "--compare-python", sys.executable,
            "--", "--benchmark_min_time=0.01", "--benchmark_filter=/T$")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "bench_compare: round 1 of 2: A, B, A'\n"
                                   "bench_compare: round 2 of 2: B, A', A\n")
        with open(os.path.join(self.dir, "out.md")) as f:
            self.assertEqual(f.read(), p.stdout)
        self.assertNotIn("\x1b", p.stdout)

        # A B A', then B A' A: the stand-in of A ran as A, A', A', A.
        log = self.log()
        self.assertEqual([run["name"] for run in log],
                         ["a", "b", "a", "b", "a", "a"])
        # Each run from a copy of its own, none of which outlives the runs.
        paths = [run["path"] for run in log]
        self.assertEqual(len(set(paths)), len(paths))
        for path in paths:
            self.assertNotIn(path, (self.a, self.b))
            self.assertFalse(os.path.exists(path), path)
        outs = ["round1-A", "round1-B", "round1-A2",
                "round2-B", "round2-A2", "round2-A"]
        for run, out in zip(log, outs):
            self.assertEqual(run["cpus"], [cpu])
            self.assertEqual(run["argv"], [
                "--benchmark_repetitions=3",
                "--benchmark_enable_random_interleaving=true",
                "--benchmark_out_format=json",
                "--benchmark_out=%s.json" % os.path.join(keep, out),
                "--benchmark_min_time=0.1",
                "--benchmark_min_time=0.01", "--benchmark_filter=/T$"])

        # The pools: A from the stand-in's runs 0 and 3, A' from 1 and 2, B
        # from both of its runs, in ms, each value by the stand-in's and the
        # pool's operations (B's are written in us).
        def pooled(times, factors, to_unit):
            return {name: [t * (to_unit * f) * (1 / to_unit)
                           for f in factors for t in ts]
                    for name, ts in times}
        a = pooled(A_TIMES, [A_FACTORS[0], A_FACTORS[3]], 1.0)
        again = pooled(A_TIMES, A_FACTORS[1:3], 1.0)
        b = pooled(B_TIMES, B_FACTORS, 1e3)
        rows = []
        for name in ("ChunkBuffer/T", "GapBuffer/T"):
            change = brute_ratio(a[name], b[name], 0.95)
            noise = brute_ratio(a[name], again[name], 0.95)
            rows.append("| %s | %.3f | %.3f | %.3f | %.3f to %.3f | %.3f | "
                        "%.3f to %.3f |" % (
                            (name, statistics.median(a[name]),
                             statistics.median(b[name]))
                            + change + noise))

        context = {"num_cpus": 64, "caches": [], "load_avg": [0.25, 0.5, 0.75],
                   "cpus_usable": "%d" % cpu}
        lines = p.stdout.splitlines()
        # The date is that of A's first run, from its context.
        self.assertRegex(lines[0], r"^Commit \S+, 2026-12-24 07:30 UTC\.$")
        digest = {}
        for path in (self.a, self.b):
            with open(path, "rb") as f:
                digest[path] = hashlib.sha256(f.read()).hexdigest()[:16]
        self.assertEqual(lines[1:9], [
            "Machine: %s." % provenance.machine_line(context),
            "Command: `%s`." % shlex.join([SCRIPT] + argv),
            "A: %s (SHA-256 %s)." % (self.a, digest[self.a]),
            "B: %s (SHA-256 %s)." % (self.b, digest[self.b]),
            "Runs pinned to CPU %d. 2 rounds of A, B and A' (A again), "
            "3 repetitions a run, each run of a fresh copy of its binary."
            % cpu,
            "",
            "| Benchmark | A ms | B ms | B / A | 95% interval | A' / A | "
            "95% interval |",
            "|---|---:|---:|---:|---:|---:|---:|"])
        self.assertEqual(lines[9:11], rows)
        self.assertIn("Not run by all three: SgiRope/T.", lines)
        # The buffer over its yardstick in each binary's pool.
        head = lines.index("| Trace | ChunkBuffer / GapBuffer in A | in B | "
                           "in A' |")
        over = ["%.3f" % (statistics.median(pool["ChunkBuffer/T"])
                          / statistics.median(pool["GapBuffer/T"]))
                for pool in (a, b, again)]
        self.assertEqual(lines[head + 1:head + 3],
                         ["|---|---:|---:|---:|", "| T | %s |" % " | ".join(over)])

        # compare.py gets the pooled runs, A against B and against A'.
        compare = lines[lines.index("compare.py, A against B:"):]
        iterations = sorted([("ChunkBuffer/T", "us")] * 6
                            + [("GapBuffer/T", "us")] * 6
                            + [("ChunkBuffer/T_median", "us"),
                               ("GapBuffer/T_median", "us")])
        with_sgi = sorted(iterations + [("SgiRope/T", "us")] * 6
                          + [("SgiRope/T_median", "us")])
        self.assertEqual(compare, [
            "compare.py, A against B:", "", "```",
            "compare.py -a --no-color benchmarks A.json B.json",
            str(iterations), str(with_sgi), "```", "",
            "compare.py, A against A':", "", "```",
            "compare.py -a --no-color benchmarks A.json A2.json",
            str(iterations), str(iterations), "```"])
        self.assertEqual(sorted(os.listdir(keep)),
                         sorted(["A.json", "B.json", "A2.json"]
                                + [out + ".json" for out in outs]))

    def test_pins_to_the_cpu_asked_or_none(self):
        usable = sorted(os.sched_getaffinity(0))
        for cpu, want, sentence in [
                (str(usable[0]), [usable[0]],
                 "Runs pinned to CPU %d." % usable[0]),
                ("none", usable, "Runs not pinned (--cpu none).")]:
            with self.subTest(cpu=cpu):
                if os.path.exists(os.path.join(self.dir, "log")):
                    os.remove(os.path.join(self.dir, "log"))
                p, _ = self.run_script("--cpu", cpu, "--rounds", "1")
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual({tuple(run["cpus"]) for run in self.log()},
                                 {tuple(want)})
                self.assertIn(sentence + " 1 round of", p.stdout)

    def test_without_pinning_the_runs_go_on(self):
        # Where the system refuses or knows no CPU affinity.
        for patch, sentence in [
                (mock.patch.object(bench_compare.os, "sched_setaffinity",
                                   side_effect=PermissionError(
                                       1, "Operation not permitted")),
                 "Runs not pinned: Operation not permitted."),
                (mock.patch.object(bench_compare.os, "sched_getaffinity",
                                   side_effect=AttributeError),
                 "Runs not pinned: this system does not let a process "
                 "choose its CPUs.")]:
            with self.subTest(sentence=sentence):
                out, err = io.StringIO(), io.StringIO()
                with patch, contextlib.redirect_stdout(out), \
                        contextlib.redirect_stderr(err):
                    status = bench_compare.main(
                        [self.a, self.b, "--rounds", "1", "--repetitions",
                         str(REPETITIONS)])
                self.assertEqual(status, 0, err.getvalue())
                self.assertIn(sentence + " 1 round of", out.getvalue())

    def test_refusals(self):
        usable = os.sched_getaffinity(0)
        outside = max(usable) + 1
        self.stand_in(self.b, "b", B_TIMES, B_FACTORS, "us",
                      fail="replay-bench: X/T: wrong document\n")
        missing = os.path.join(self.dir, "missing")
        for args, message in [
                ([self.a, missing],
                 "bench_compare: %s: not an executable file\n" % missing),
                ([self.a, self.a, "--cpu", str(outside)],
                 "bench_compare: CPU %d is not one this process may use "
                 "(%s)\n" % (outside, provenance.cpu_list(sorted(usable)))),
                ([self.a, self.b, "--rounds", "1", "--repetitions", "1"],
                 "bench_compare: round 1 of 1: A, B, A'\n"
                 "bench_compare: %s --benchmark_repetitions=1 "
                 "--benchmark_enable_random_interleaving=true "
                 "--benchmark_out_format=json --benchmark_out=<out> "
                 "--benchmark_min_time=0.1: exit status 1\n"
                 "replay-bench: X/T: wrong document\n" % self.b)]:
            with self.subTest(args=args):
                p = subprocess.run([sys.executable, SCRIPT] + args,
                                   capture_output=True, text=True)
                stderr = p.stderr
                if "--benchmark_out=" in stderr:
                    head, _, tail = stderr.partition("--benchmark_out=")
                    stderr = head + "--benchmark_out=<out>" + \
                        tail[tail.index(" "):]
                self.assertEqual((p.returncode, p.stdout, stderr),
                                 (1, "", message))


class Runs(unittest.TestCase):
    """bench_runs.py, bench-report's runs: several processes of fresh copies,
    merged into one JSON."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.bench = os.path.join(self.dir, "replay-bench")
        self.out = os.path.join(self.dir, "bench.json")

    def tearDown(self):
        self.scratch.cleanup()

    def stand_in(self, fail=""):
        write_script(self.bench, STAND_IN.format(
            python=sys.executable, name="a", times=A_TIMES,
            factors=A_FACTORS, unit="us", fail=fail,
            log=os.path.join(self.dir, "log")))

    def run_script(self, *args):
        return subprocess.run(
            [sys.executable, RUNS_SCRIPT, self.bench, "--output", self.out]
            + list(args), capture_output=True, text=True)

    def test_every_repetition_of_every_run_from_its_own_copy(self):
        self.stand_in()
        p = self.run_script("--runs", "3", "--repetitions", "3", "--",
                            "--benchmark_display_aggregates_only=true")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "bench_runs: run 1 of 3\n"
                                   "bench_runs: run 2 of 3\n"
                                   "bench_runs: run 3 of 3\n")
        with open(os.path.join(self.dir, "log")) as f:
            log = [json.loads(line) for line in f]
        paths = [run["path"] for run in log]
        self.assertEqual(len(set(paths)), 3)
        for path in paths:
            self.assertNotEqual(path, self.bench)
            self.assertFalse(os.path.exists(path), path)
        for run in log:
            self.assertEqual(run["argv"][0], "--benchmark_repetitions=3")
            self.assertEqual(run["argv"][-1],
                             "--benchmark_display_aggregates_only=true")

        with open(self.out) as f:
            report = json.load(f)
        self.assertEqual(report["context"]["bench_runs"], 3)
        # Every repetition of the three runs, in us as written, and one
        # median of each benchmark over them, none of the runs' own.
        times, medians = bench_report.repetitions(report)
        for name, ts in A_TIMES:
            want = [t * 1e3 * f * 1e-3 for f in A_FACTORS[:3] for t in ts]
            self.assertEqual(sorted(times[name]), sorted(want))
            self.assertAlmostEqual(medians[name].median,
                                   statistics.median(want))
        self.assertEqual(
            sum(b.get("run_type") == "aggregate"
                for b in report["benchmarks"]), len(A_TIMES))
        # The table names the processes.
        self.assertIn("Median of 9 repetitions in 3 processes, each of a "
                      "fresh copy of the binary, wall time",
                      bench_report.render(report, "GNU 12", "Release"))

    def test_a_failed_run_writes_nothing(self):
        self.stand_in(fail="replay-bench: X/T: wrong document\n")
        p = self.run_script("--runs", "2", "--repetitions", "1")
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.splitlines()[0], "bench_runs: run 1 of 2")
        self.assertRegex(p.stderr.splitlines()[1],
                         r"^bench_runs: %s --benchmark_repetitions=1 .*: "
                         r"exit status 1$" % self.bench)
        self.assertEqual(p.stderr.splitlines()[2:],
                         ["replay-bench: X/T: wrong document"])
        self.assertFalse(os.path.exists(self.out))

    def test_a_missing_binary_is_refused(self):
        p = self.run_script("--runs", "2")
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (1, "", "bench_runs: %s: not an executable file\n"
                          % self.bench))


if __name__ == "__main__":
    unittest.main(verbosity=2)
