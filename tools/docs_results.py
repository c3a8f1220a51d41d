#!/usr/bin/env python3
"""Regenerates docs/results/ from a built release tree: the benchmark table
and its pictures, the questions' tables and pictures, the course of
the four replays and replay-stats' figures.

    tools/docs_results.py [--build-dir build/release] [--reuse-bench]

Each step is the build's own target, run one after the other so that no
measurement shares the machine with another (bench-report, bench-plot,
bench-questions, stats-plot); then the files the pages link are copied to
docs/results/. Every table there opens with the commit, the date, the
machine and the command it came from, and every picture carries the same in
its footer and in its PNG "provenance" text; a file without it is
reported, and the status is 1. --reuse-bench draws from the bench.json that
the last bench-report left instead of running the benchmark again;
--copy-only runs nothing and copies what the last runs left.
"""

import argparse
import os
import shutil
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import provenance  # noqa: E402
from docs_links_test import provenance_problem  # noqa: E402

# (target, files it leaves in the build tree, relative to it)
STEPS = [
    ("bench-report", ["bench/bench-report.md"]),
    ("bench-plot", ["bench/plots/bench-glance.png", "bench/plots/bench-ratio.png",
                    "bench/plots/bench-memory.png"]),
    ("bench-questions", ["bench/questions/%s.%s" % (q, ext)
                         for q in ("limits", "profile", "scale")
                         for ext in ("md", "png")]
     + ["bench/questions/class_cost.md"]),
    ("stats-plot", ["stats/plots/replay-series.png"]),
]
# Made by bench-questions only where perf is installed: copied when there.
OPTIONAL = ["bench/questions/time_profile.md"]


def headed(text):
    """A report with its provenance lines, which the reports write at their
    foot, moved to its head: a reader of docs/results/ meets the machine
    before the figures."""
    lines = text.rstrip("\n").splitlines()
    head = [line for line in lines if line.startswith(provenance.HEADER_STARTS)]
    body = [line for line in lines if not line.startswith(provenance.HEADER_STARTS)]
    while body and not body[-1]:
        body.pop()
    return "\n".join(head + [""] + body) + "\n"


def stats_table(build_dir):
    """replay-stats' table under its provenance: figures of the code and the
    traces, the same on every machine."""
    program = os.path.join(build_dir, "app", "replay-stats")
    table = subprocess.run([program], check=True, capture_output=True,
                           text=True, stdin=subprocess.DEVNULL).stdout
    lines = provenance.header_lines("build/release/app/replay-stats")
    return "\n".join(lines) + "\n\n```\n" + table + "```\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--reuse-bench", action="store_true")
    parser.add_argument("--copy-only", action="store_true",
                        help="copy what the last runs left, running nothing")
    parser.add_argument("--output-dir", default=os.path.join(SOURCE, "docs", "results"))
    args = parser.parse_args(argv)
    copies = []
    for target, files in STEPS:
        if not (args.copy_only or args.reuse_bench and target == "bench-report"):
            print("docs_results: %s" % target, flush=True)
            if subprocess.run(["cmake", "--build", args.build_dir, "--target", target],
                              stdin=subprocess.DEVNULL).returncode != 0:
                print("docs_results: %s failed" % target, file=sys.stderr)
                return 1
        copies += [os.path.join(args.build_dir, name) for name in files]
    missing = [path for path in copies if not os.path.exists(path)]
    if missing:
        print("docs_results: %s was not made" % missing[0], file=sys.stderr)
        return 1
    for name in OPTIONAL:
        path = os.path.join(args.build_dir, name)
        if os.path.exists(path):
            copies.append(path)
        else:
            print("docs_results: %s was not made (no perf?); the copy in "
                  "docs/results is left as it is" % name, file=sys.stderr)
    # replay-stats' table names the checkout's commit, so it is made before
    # any file is written here: written after, it would find the tracked
    # files of docs/results changed and say so.
    stats = stats_table(args.build_dir)
    os.makedirs(args.output_dir, exist_ok=True)
    for path in copies:
        target = os.path.join(args.output_dir, os.path.basename(path))
        if path.endswith(".md"):
            with open(path, encoding="utf-8") as f:
                text = headed(f.read())
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
        else:
            shutil.copyfile(path, target)
        print(target)
    with open(os.path.join(args.output_dir, "stats.md"), "w") as f:
        f.write(stats)
    print(os.path.join(args.output_dir, "stats.md"))
    for name in sorted(os.listdir(args.output_dir)):
        problem = provenance_problem(os.path.join(args.output_dir, name))
        if problem:
            print("docs_results: %s: %s" % (name, problem), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
