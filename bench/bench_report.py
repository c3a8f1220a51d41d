#!/usr/bin/env python3
"""Turns replay-bench's JSON output into the Markdown table of the README.

    bench_report.py --input bench.json --output bench-report.md
                    [--labels Automerge,Tesk,...]
                    [--compiler "GNU 12.2.0"] [--build-type Release]
                    [--command "cmake --build build/release --target ..."]

The input is Google Benchmark's JSON (--benchmark_out_format=json) of a run
with repetitions, in any time unit. The figures come from the repetitions
themselves; a file that holds only the aggregates
(--benchmark_report_aggregates_only) gives its medians and no spread. The
table has one row per trace (in the order of --labels, then any others in
order of appearance) and, for every structure, the median wall time of one
replay in milliseconds with the interquartile range of the repetitions in
brackets, as a per cent of the median. The structures are in the order of
the registry (bench/structures/registry.cmake), which replay-bench names in
the JSON's context: its first is the chunk buffer, its second the gap
buffer, the yardstick. Beside the yardstick's column stands the buffer over
the yardstick, the buffer's distance from the gap buffer; beside each other
structure its median over the buffer's. Below it: what the
figures are, and the commit, the date, the machine of the run (from the
JSON's context: the CPUs it could use and the load average among them) and
the command that made it (tools/provenance.py).

When the runs carry replay-bench's heap figures (the counters
peak_heap_bytes and end_heap_bytes), a second table follows the first, one
row per trace again: for every structure the most heap bytes one replay
held at once and those it held at its end, in KB of 1024 bytes.
"""

import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tools"))
import provenance  # noqa: E402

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


PEAK = "peak_heap_bytes"
END = "end_heap_bytes"


def heap(report):
    """{(structure, label): (peak bytes, end bytes)} of the runs that carry
    the heap counters, their median over the runs of each benchmark (every
    run of a benchmark counts the same replay); failed runs are left out."""
    runs = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred") or PEAK not in b:
            continue
        if (b.get("run_type") == "aggregate"
                and b.get("aggregate_name") != "median"):
            continue
        runs.setdefault(b["run_name"], []).append((b[PEAK], b[END]))
    out = {}
    for name, figures in runs.items():
        structure, _, label = name.partition("/")
        out[(structure, label)] = (statistics.median(p for p, _ in figures),
                                   statistics.median(e for _, e in figures))
    return out


def kb(n):
    return "%.1f" % (n / 1024)


def heap_lines(memory, structures, labels):
    """The heap table, or nothing when no run carries the counters."""
    if not memory:
        return []
    shown = [s for s in structures if any(k[0] == s for k in memory)]
    head = ["Trace"] + ["%s KB peak / end" % s for s in shown]
    lines = ["", "| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:"
                            for i in range(len(head))) + "|"]
    for label in labels:
        row = [label]
        for s in shown:
            figure = memory.get((s, label))
            row.append("" if figure is None else
                       "%s / %s" % (kb(figure[0]), kb(figure[1])))
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    lines.append("Heap of one replay into an empty structure, in KB of 1024 "
                 "bytes: the most it held at once, the empty structure's own "
                 "allocations included, and what it held after the last "
                 "patch (replay-bench's peak_heap_bytes and end_heap_bytes, "
                 "from one replay outside the timed ones).")
    return lines


def time_cell(figure):
    if figure is None:
        return ""
    if figure.spread is None:
        return "%.3f" % figure.median
    return "%.3f (%.1f%%)" % (figure.median, 100 * figure.spread / figure.median)


def registry(report):
    """The structures in the order of the registry that built replay-bench
    (bench/structures/registry.cmake), as the context of its run names them,
    then any others in order of appearance."""
    named = (report.get("context") or {}).get("structures", "")
    order = [s for s in named.split(",") if s]
    for b in report.get("benchmarks", []):
        s = b.get("run_name", b.get("name", "")).partition("/")[0]
        if s and s not in order:
            order.append(s)
    return order


def roles(report):
    """(baseline, yardstick): the first structure of the registry, the
    buffer every other is set against, and the second, its yardstick; None
    where the registry has none."""
    order = registry(report) + [None, None]
    return order[0], order[1]


def ratio_pairs(structures, baseline, yardstick):
    """The (top, bottom) of every ratio, in the order of the table's
    columns. Every ratio puts the structure expected to be slower on top:
    the yardstick is that of the baseline, the baseline that of the
    others."""
    if baseline not in structures:
        return []
    return [(baseline, yardstick) if s == yardstick else (s, baseline)
            for s in structures if s != baseline]


def ratio_cell(top, bottom):
    if top is None or bottom is None or not bottom.median:
        return ""
    return "%.2f" % (top.median / bottom.median)


def structures_and_labels(table, order=(), structure_order=()):
    """The structures in structure_order (the registry's), then any others
    by name; the labels in the given order, then any others in order of
    appearance."""
    structures = [s for s in structure_order if any(k[0] == s for k in table)]
    structures += sorted({k[0] for k in table} - set(structures))
    present = [label for _, label in table]
    labels = [label for label in order if label in present]
    labels += [label for label in dict.fromkeys(present)
               if label not in labels]
    return structures, labels


def repetition_count(table):
    counts = sorted({f.repetitions for f in table.values()})
    return ("%d" % counts[0] if len(counts) == 1
            else "%d to %d" % (counts[0], counts[-1]))


def processes(report):
    """How many processes the repetitions came from, when bench_runs.py ran
    more than one."""
    runs = (report.get("context") or {}).get("bench_runs", 1)
    if runs <= 1:
        return ""
    return (" in %d processes, each of a fresh copy of the binary" % runs)


def render(report, compiler, build_type, order=(), command=None):
    table = figures(report)
    structures, labels = structures_and_labels(table, order,
                                               registry(report))
    baseline, yardstick = roles(report)
    # Beside each structure's time its ratio, when it has one.
    ratio_of = {top if bottom == baseline else bottom: (top, bottom)
                for top, bottom in ratio_pairs(structures, baseline,
                                               yardstick)}
    head = ["Trace"]
    for s in structures:
        head.append("%s ms" % s)
        if s in ratio_of:
            head.append("%s / %s" % ratio_of[s])
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    for label in labels:
        row = [label]
        for s in structures:
            row.append(time_cell(table.get((s, label))))
            if s in ratio_of:
                top, bottom = ratio_of[s]
                row.append(ratio_cell(table.get((top, label)),
                                      table.get((bottom, label))))
        lines.append("| " + " | ".join(row) + " |")
    what = ("Median of %s repetitions%s, wall time of one replay of the "
            "whole trace into an empty structure"
            % (repetition_count(table), processes(report)))
    if any(f.spread is not None for f in table.values()):
        what += ("; in brackets the interquartile range of the repetitions "
                 "(the spread of their middle half) as a per cent of the "
                 "median")
    lines.append("")
    lines.append(what + ". Ratios are of the medians.")
    lines += heap_lines(heap(report), structures, labels)
    lines += provenance.header_lines(command or DEFAULT_COMMAND,
                                     report.get("context"), compiler,
                                     build_type)
    return "\n".join(lines) + "\n"


# The command of the table when none is given: the target that runs the
# benchmark and this script.
DEFAULT_COMMAND = "cmake --build build/release --target bench-report"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in table order")
    parser.add_argument("--compiler", default="unknown")
    parser.add_argument("--build-type", default="unknown")
    parser.add_argument("--command", default=DEFAULT_COMMAND,
                        help="the command named under the table")
    args = parser.parse_args(argv)
    try:
        with open(args.input) as f:
            report = json.load(f)
        order = [l for l in args.labels.split(",") if l]
        text = render(report, args.compiler, args.build_type, order,
                      args.command)
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
        print("bench_report: %s: %s" % (args.input, e), file=sys.stderr)
        return 1
    with open(args.output, "w") as f:
        f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
