#!/usr/bin/env python3
"""Turns replay-bench's JSON output into the Markdown table of the README.

    bench_report.py --input bench.json --output bench-report.md
                    [--labels Automerge,Tesk,...]
                    [--compiler "GNU 12.2.0"] [--build-type Release]

The input is Google Benchmark's JSON (--benchmark_out_format=json) of a run
with repetitions, in any time unit. The figures come from the repetitions
themselves; a file that holds only the aggregates
(--benchmark_report_aggregates_only) gives its medians and no spread. The
table has one row per trace (in the order of --labels, then any others in
order of appearance) and, for every structure, the median wall time of one
replay in milliseconds with the interquartile range of the repetitions in
brackets, as a per cent of the median. Beside the GapBuffer column stands
ChunkBuffer / GapBuffer, the buffer's distance from the gap buffer; beside
each other structure its median over ChunkBuffer's. Below it: what the
figures are and the machine the run was measured on.
"""

import argparse
import json
import os
import platform
import statistics
import sys

BASELINE = "ChunkBuffer"
YARDSTICK = "GapBuffer"
ORDER = ["ChunkBuffer", "GapBuffer", "PlainString", "SgiRope", "AbslCord",
         "PieceTree"]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Figure:
    """The median of one benchmark in ms, the interquartile range of its
    repetitions in ms (None from an aggregates-only file) and the number of
    repetitions."""

    def __init__(self, median, spread, repetitions):
        self.median = median
        self.spread = spread
        self.repetitions = repetitions


def repetitions(report):
    """({benchmark name: [ms of each repetition]}, {benchmark name: Figure
    of its median aggregate}), in order of appearance; failed runs are left
    out."""
    times = {}
    medians = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b["run_name"]
        ms = b["real_time"] * TO_MS[b.get("time_unit", "ns")]
        if b.get("run_type") != "aggregate":
            times.setdefault(name, []).append(ms)
        elif b.get("aggregate_name") == "median":
            medians[name] = Figure(ms, None, int(b.get("repetitions", 0)))
    return times, medians


def figures(report):
    """{(structure, label): Figure}, from the repetitions of every benchmark,
    or from its median aggregate when the file holds no repetitions of it."""
    times, medians = repetitions(report)
    out = {}
    for name in list(times) + [n for n in medians if n not in times]:
        runs = times.get(name)
        if runs is not None and len(runs) >= 2:
            q1, _, q3 = statistics.quantiles(runs, n=4, method="inclusive")
            figure = Figure(statistics.median(runs), q3 - q1, len(runs))
        elif name in medians:
            figure = medians[name]
        else:
            raise ValueError("%s ran once: run with --benchmark_repetitions"
                             % name)
        structure, _, label = name.partition("/")
        out[(structure, label)] = figure
    if not out:
        raise ValueError("no benchmarks: run with --benchmark_repetitions")
    return out


def time_cell(figure):
    if figure is None:
        return ""
    if figure.spread is None:
        return "%.3f" % figure.median
    return "%.3f (%.1f%%)" % (figure.median, 100 * figure.spread / figure.median)


def ratio_cell(top, bottom):
    if top is None or bottom is None or not bottom.median:
        return ""
    return "%.2f" % (top.median / bottom.median)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def render(report, compiler, build_type, order=()):
    table = figures(report)
    structures = [s for s in ORDER if any(k[0] == s for k in table)]
    structures += sorted({k[0] for k in table} - set(structures))
    present = {label for _, label in table}
    labels = [label for label in order if label in present]
    for structure, label in table:
        if label not in labels:
            labels.append(label)
    # Every ratio puts the structure expected to be slower on top: the gap
    # buffer is the yardstick of the chunk buffer, the chunk buffer that of
    # the others.
    has_baseline = BASELINE in structures
    head = ["Trace"]
    for s in structures:
        head.append("%s ms" % s)
        if s == YARDSTICK and has_baseline:
            head.append("%s / %s" % (BASELINE, YARDSTICK))
        elif s != BASELINE and has_baseline:
            head.append("%s / %s" % (s, BASELINE))
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    for label in labels:
        base = table.get((BASELINE, label))
        row = [label]
        for s in structures:
            figure = table.get((s, label))
            row.append(time_cell(figure))
            if s == YARDSTICK and has_baseline:
                row.append(ratio_cell(base, figure))
            elif s != BASELINE and has_baseline:
                row.append(ratio_cell(figure, base))
        lines.append("| " + " | ".join(row) + " |")
    counts = sorted({f.repetitions for f in table.values()})
    count = ("%d" % counts[0] if len(counts) == 1
             else "%d to %d" % (counts[0], counts[-1]))
    what = ("Median of %s repetitions, wall time of one replay of the whole "
            "trace into an empty structure" % count)
    if any(f.spread is not None for f in table.values()):
        what += ("; in brackets the interquartile range of the repetitions "
                 "(the spread of their middle half) as a per cent of the "
                 "median")
    lines.append("")
    lines.append(what + ". Ratios are of the medians.")
    lines.append(machine_line(report, compiler, build_type))
    return "\n".join(lines) + "\n"


def machine_line(report, compiler, build_type):
    """The sentence that says where and how the run was measured."""
    ctx = report.get("context", {})
    machine = "%s, %s logical CPUs" % (cpu_model(), ctx.get("num_cpus", os.cpu_count()))
    if ctx.get("mhz_per_cpu"):
        machine += " at %s MHz" % ctx["mhz_per_cpu"]
    uname = platform.uname()
    return ("Measured on %s; %s %s; compiler %s, %s build."
            % (machine, uname.system, uname.release, compiler, build_type))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in table order")
    parser.add_argument("--compiler", default="unknown")
    parser.add_argument("--build-type", default="unknown")
    args = parser.parse_args(argv)
    try:
        with open(args.input) as f:
            report = json.load(f)
        order = [l for l in args.labels.split(",") if l]
        text = render(report, args.compiler, args.build_type, order)
    except (OSError, ValueError, KeyError) as e:
        print("bench_report: %s: %s" % (args.input, e), file=sys.stderr)
        return 1
    with open(args.output, "w") as f:
        f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
