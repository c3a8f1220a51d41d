#!/usr/bin/env python3
"""Runs replay-bench in several processes, each of a fresh copy of its
binary, and writes one JSON of all their repetitions.

    bench_runs.py BINARY --output FILE [--runs 3] [--repetitions 5]
                  [-- REPLAY_BENCH_FLAGS...]

The pages that hold a binary's file in memory stay where the system put
them for as long as the file lives, and where they lay has slowed one
benchmark of one file far beyond the noise, run after run, while a
byte-identical copy beside it ran at the usual speed (bench_compare.py says
more). One process of one file would put such a file's figures in the
table; several processes, each of a copy made just before it starts, make
that one copy's share of the repetitions instead.

Each run has --benchmark_repetitions, random interleaving and a JSON output
of its own, with the flags after `--`. The output is one Google Benchmark
JSON: the context of the first run with "bench_runs" (the number of runs)
added, every repetition of every run, and for each benchmark one median
aggregate over all of them, in microseconds, the form bench_report.py,
bench_plot.py and compare.py read. A binary that cannot be run, a run that
fails (its command line, status and standard error are shown) or an output
that cannot be written ends this one with status 1.
"""

import argparse
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_compare  # noqa: E402


def run_all(binary, runs, repetitions, flags, directory):
    """The JSON of each of `runs` runs of `binary`, each of a copy of it made
    in `directory` just before that run."""
    reports = []
    copies = {}
    for index in range(runs):
        print("bench_runs: run %d of %d" % (index + 1, runs), file=sys.stderr,
              flush=True)
        copies = bench_compare.fresh_copies(
            {"run": binary},
            {"run": os.path.join(directory, "run%d" % (index + 1))},
            copies.values())
        copy = copies["run"]
        reports.append(bench_compare.run_once(copy, copy + ".json",
                                              repetitions, flags,
                                              shown=binary))
    return reports


def merged(reports):
    """One JSON of every repetition of the reports, with a median aggregate
    of each benchmark over them, and the first report's context."""
    pooled = bench_compare.pooled_json(reports)
    pooled["context"] = dict(pooled["context"], bench_runs=len(reports))
    return pooled


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    flags = []
    if "--" in argv:
        flags = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--output", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args(argv)
    if args.runs < 1 or args.repetitions < 1:
        parser.error("--runs and --repetitions must be at least 1")
    try:
        if not os.access(args.binary, os.X_OK):
            raise bench_compare.CompareError(
                "%s: not an executable file" % args.binary)
        with tempfile.TemporaryDirectory() as directory:
            reports = run_all(args.binary, args.runs, args.repetitions, flags,
                              directory)
        with open(args.output, "w") as f:
            json.dump(merged(reports), f, indent=1)
    except (bench_compare.CompareError, OSError, ValueError, KeyError) as e:
        print("bench_runs: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
