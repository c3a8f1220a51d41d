#!/usr/bin/env python3
"""replay-bench --check-only against what the build holds, its help, and the
flags it refuses.

    replay_bench_check_test.py --bench REPLAY_BENCH --stats REPLAY_STATS
                               --labels Automerge,Tesk,...

The check must print one line per benchmark the program registers (its
--benchmark_list_tests), every structure on every trace of the build, each
giving the size of the trace's final document as replay-stats reports it,
and then the summary; nothing on standard error, exit status 0.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import unittest

ARGS = {}
CHECK_LINE = re.compile(r"(\S+)/(\S+): ([0-9]+) bytes, as expected")


def run(*args, env=None):
    return subprocess.run([ARGS["bench"]] + list(args), capture_output=True,
                          text=True, env=env)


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
                        help="comma-separated names of the structures built")
    args = parser.parse_args()
    ARGS.update(bench=args.bench, stats=args.stats,
                labels=[l for l in args.labels.split(",") if l],
                structures=args.structures.split(","))
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
