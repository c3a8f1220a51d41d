#!/usr/bin/env python3
"""replay-bench --check-only against what the build holds, its help, and the
flags it refuses.

    replay_bench_check_test.py --bench REPLAY_BENCH --stats REPLAY_STATS
                               --labels Automerge,Tesk,...

The check must print one line per benchmark the program registers (its
--benchmark_list_tests), every structure on every trace of the build, each
giving the size of the trace's final document as replay-stats reports it,
and then the summary; nothing on standard error, exit status 0. With
--benchmark_filter (or BENCHMARK_FILTER) it must check exactly the
benchmarks the filter selects, the ones Google Benchmark itself lists for
that filter. A timed run must record in its JSON context the CPUs it could
use, the structures of the registry, in its order, and which short copies
the chunk buffer takes: never the masked move where the processor lacks it
or --ladder-moves asks for the ladder.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = {}
CHECK_LINE = re.compile(r"(\S+)/(\S+): ([0-9]+) bytes, as expected")


def run(*args, env=None, cpus=None):
    """replay-bench with `args`, on the CPUs `cpus` when given."""
    pin = None if cpus is None else (lambda: os.sched_setaffinity(0, cpus))
    return subprocess.run([ARGS["bench"]] + list(args), capture_output=True,
                          text=True, env=env, preexec_fn=pin)


def checked(stdout):
    """The benchmarks that --check-only output says it checked, in its
    order, and its summary line."""
    *checks, summary = stdout.splitlines()
    names = []
    for line in checks:
        m = CHECK_LINE.fullmatch(line)
        if m is None:
            raise AssertionError("not a check line: %r" % line)
        names.append("%s/%s" % m.groups()[:2])
    return names, summary


class CheckOnly(unittest.TestCase):
    def test_one_line_per_benchmark_and_the_summary(self):
        listed = run("--benchmark_list_tests=true")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        benchmarks = listed.stdout.split()
        stats = subprocess.run([ARGS["stats"], "--json"], capture_output=True,
                               text=True, check=True)
        document_bytes = {}
        for line in stats.stdout.splitlines():
            trace = json.loads(line)
            document_bytes[trace["label"]] = trace["document"]["bytes"]

        p = run("--check-only")
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        *checks, summary = p.stdout.splitlines()
        self.assertEqual(summary, "%d checks, all passed" % len(benchmarks))
        seen = []
        for line in checks:
            m = CHECK_LINE.fullmatch(line)
            self.assertIsNotNone(m, line)
            structure, label, size = m.groups()
            self.assertEqual(int(size), document_bytes[label], line)
            seen.append((structure, label))
        self.assertEqual(sorted("%s/%s" % s for s in seen), sorted(benchmarks))
        # Every structure of the build on every trace, each once.
        self.assertEqual(sorted(seen), sorted(
            (s, label) for s in ARGS["structures"] for label in ARGS["labels"]))


class Filter(unittest.TestCase):
    # A filter ({first} and {last} stand for the first and the last label of
    # the build, {s0} and {s1} for the first two structures of the registry,
    # {sn} for its last, and {t1} for {s1} without its first letter),
    # whether it is given as the flag or in the environment, and the
    # (structure, label) pairs it selects, given the registry's list `ss`.
    CASES = [
        ("^{s1}/", "flag", lambda s, l, labels, ss: s == ss[1]),
        ("{t1}/", "environment",
         lambda s, l, labels, ss: s.endswith(ss[1][1:])),
        ("-{t1}", "flag", lambda s, l, labels, ss: ss[1][1:] not in s),
        ("-^({s0}|{s1})/", "environment",
         lambda s, l, labels, ss: s not in ss[:2]),
        ("^({s0}|{sn})/{last}$", "flag",
         lambda s, l, labels, ss: s in (ss[0], ss[-1]) and l == labels[-1]),
        ("/{first}$", "environment", lambda s, l, labels, ss: l == labels[0]),
        ("all", "flag", lambda s, l, labels, ss: True),
        ("", "environment", lambda s, l, labels, ss: True),
        ("NoSuchStructure", "flag", lambda s, l, labels, ss: False),
    ]

    def test_checks_what_the_filter_selects(self):
        labels = ARGS["labels"]
        environment = dict(os.environ)
        environment.pop("BENCHMARK_FILTER", None)
        for pattern, given_by, selects in self.CASES:
            ss = ARGS["structures"]
            pattern = pattern.format(first=labels[0], last=labels[-1],
                                     s0=ss[0], s1=ss[1], sn=ss[-1],
                                     t1=ss[1][1:])
            want = sorted("%s/%s" % (s, l) for s in ss
                          for l in labels if selects(s, l, labels, ss))
            if given_by == "flag":
                args, env = ["--benchmark_filter=" + pattern], environment
            else:
                args, env = [], dict(environment, BENCHMARK_FILTER=pattern)
            with self.subTest(filter=pattern, given_by=given_by):
                # Google Benchmark's own matching agrees with the case.
                listed = run("--benchmark_list_tests=true", *args, env=env)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertEqual(sorted(listed.stdout.split()), want)
                p = run("--check-only", *args, env=env)
                self.assertEqual((p.returncode, p.stderr), (0, ""))
                names, summary = checked(p.stdout)
                self.assertEqual(sorted(names), want)
                self.assertEqual(summary, "%d checks, all passed" % len(want))


class Context(unittest.TestCase):
    def test_records_the_cpus_it_could_use(self):
        usable = sorted(os.sched_getaffinity(0))
        # The CPUs the run may use: all of this process's, one, and (where
        # there are enough) the first and the last two, two ranges at most.
        cases = [usable, usable[-1:]]
        if len(usable) >= 3:
            cases.append([usable[0]] + usable[-2:])
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "run.json")
            for cpus in cases:
                with self.subTest(cpus=cpus):
                    p = run("--benchmark_filter=^%s/%s$"
                            % (ARGS["structures"][1], ARGS["labels"][-1]),
                            "--benchmark_min_time=0.001",
                            "--benchmark_out=" + out, cpus=set(cpus))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(out) as f:
                        context = json.load(f)["context"]
                    self.assertEqual(context["cpus_usable"], cpu_list(cpus))
                    # The registry's structures, in its order.
                    self.assertEqual(context["structures"],
                                     ",".join(ARGS["structures"]))


    def test_says_which_short_copies_it_takes(self):
        # The processor's own word on the masked move, from the kernel.
        with open("/proc/cpuinfo") as f:
            flags = next((line.split(":", 1)[1].split() for line in f
                          if line.startswith("flags")), [])
        has = "avx512bw" in flags and "avx512vl" in flags
        # A sanitized build keeps the ladder, so that every copy is checked.
        masked = "yes" if has and not ARGS["sanitized"] else "no"
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "run.json")
            for args, want in (([], masked), (["--ladder-moves"], "no")):
                with self.subTest(args=args):
                    p = run(*args, "--benchmark_filter=^%s/%s$"
                            % (ARGS["structures"][0], ARGS["labels"][-1]),
                            "--benchmark_min_time=0.001",
                            "--benchmark_out=" + out)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(out) as f:
                        context = json.load(f)["context"]
                    self.assertEqual(context["masked_move"], want)


def cpu_list(cpus):
    """[0, 1, 2, 5] -> '0-2,5', written out independently of the program."""
    text = []
    start = previous = None
    for cpu in sorted(cpus) + [None]:
        if previous is not None and cpu == previous + 1:
            previous = cpu
            continue
        if start is not None:
            text.append("%d" % start if start == previous
                        else "%d-%d" % (start, previous))
        start = previous = cpu
    return ",".join(text)


class Help(unittest.TestCase):
    def test_names_check_only_before_the_library_flags(self):
        p = run("--help")
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        own = p.stdout.find("--check-only:")
        library = p.stdout.find("[--benchmark_time_unit={ns|us|ms|s}]")
        self.assertTrue(0 <= own < library, p.stdout)


class RefusedFlags(unittest.TestCase):
    # One line, status 2 and no replay (nothing on standard output).
    CASES = [
        (["--benchmark_time_unit=hours"], {},
         "replay-bench: --benchmark_time_unit=hours: the time unit must be "
         "ns, us, ms or s\n"),
        (["--benchmark_time_unit="], {},
         "replay-bench: --benchmark_time_unit=: the time unit must be "
         "ns, us, ms or s\n"),
        ([], {"BENCHMARK_TIME_UNIT": "min"},
         "replay-bench: BENCHMARK_TIME_UNIT=min: the time unit must be "
         "ns, us, ms or s\n"),
        (["--check-only", "--benchmark_no_such_flag"], {},
         "{bench}: error: unrecognized command-line flag: "
         "--benchmark_no_such_flag\n"),
        (["--check-only", "--benchmark_filter=(Gap",
          "--benchmark_min_time=0.01"], {"BENCHMARK_FILTER": "Gap"},
         "replay-bench: --benchmark_filter=(Gap: not a regular expression\n"),
        (["--check-only"], {"BENCHMARK_FILTER": "-[Gap"},
         "replay-bench: BENCHMARK_FILTER=-[Gap: not a regular expression\n"),
    ]

    def test_refused_before_any_replay(self):
        for args, env, message in self.CASES:
            with self.subTest(args=args, env=env):
                p = run(*args, env=dict(os.environ, **env))
                self.assertEqual(
                    (p.returncode, p.stdout, p.stderr),
                    (2, "", message.replace("{bench}", ARGS["bench"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True)
    parser.add_argument("--stats", required=True)
    parser.add_argument("--labels", required=True)
    parser.add_argument("--structures", required=True,
                        help="comma-separated names of the structures built, "
                             "in the registry's order")
    parser.add_argument("--sanitized", choices=("0", "1"), default="0",
                        help="1 for a build with AddressSanitizer")
    args = parser.parse_args()
    ARGS.update(bench=args.bench, stats=args.stats,
                labels=[l for l in args.labels.split(",") if l],
                structures=args.structures.split(","),
                sanitized=args.sanitized == "1")
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
