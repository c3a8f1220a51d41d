#!/usr/bin/env python3
"""Turns replay-bench's JSON output into the Markdown table of the README.

    bench_report.py --input bench.json --output bench-report.md
                    [--labels Automerge,Tesk,...]
                    [--compiler "GNU 12.2.0"] [--build-type Release]

The input is Google Benchmark's JSON (--benchmark_out_format=json) of a run
with repetitions. The table has one row per trace (in the order of --labels,
then any others in order of appearance) and, for every structure, the median
wall time of one replay in milliseconds and its ratio to the ChunkBuffer
median of the same trace; a last column gives ChunkBuffer / GapBuffer, the
buffer's distance from the gap buffer. Below it: the machine the run was
measured on and the number of repetitions.
"""

import argparse
import json
import os
import platform
import sys

BASELINE = "ChunkBuffer"
ORDER = ["ChunkBuffer", "GapBuffer", "PlainString", "SgiRope"]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(report):
    """{(structure, label): median ms} and the repetition count."""
    out = {}
    repetitions = 0
    for b in report["benchmarks"]:
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
            continue
        structure, _, label = b["run_name"].partition("/")
        out[(structure, label)] = b["real_time"] * TO_MS[b.get("time_unit", "ns")]
        repetitions = max(repetitions, int(b.get("repetitions", 0)))
    if not out:
        raise ValueError("no median aggregates: run with --benchmark_repetitions")
    return out, repetitions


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
    table, repetitions = medians(report)
    structures = [s for s in ORDER if any(k[0] == s for k in table)]
    structures += sorted({k[0] for k in table} - set(structures))
    present = {label for _, label in table}
    labels = [label for label in order if label in present]
    for structure, label in table:
        if label not in labels:
            labels.append(label)
    head = ["Trace"]
    for s in structures:
        head.append("%s ms" % s)
        if s != BASELINE:
            head.append("%s / %s" % (s, BASELINE))
    gap = "GapBuffer" in structures and BASELINE in structures
    if gap:
        head.append("%s / GapBuffer" % BASELINE)
    lines = ["| " + " | ".join(head) + " |",
             "|" + "|".join("---" if i == 0 else "---:" for i in range(len(head))) + "|"]
    for label in labels:
        base = table.get((BASELINE, label))
        row = [label]
        for s in structures:
            t = table.get((s, label))
            row.append("%.3f" % t if t is not None else "")
            if s != BASELINE:
                row.append("%.2f" % (t / base) if t is not None and base else "")
        if gap:
            g = table.get(("GapBuffer", label))
            row.append("%.2f" % (base / g) if base is not None and g else "")
        lines.append("| " + " | ".join(row) + " |")
    ctx = report.get("context", {})
    machine = "%s, %s logical CPUs" % (cpu_model(), ctx.get("num_cpus", os.cpu_count()))
    if ctx.get("mhz_per_cpu"):
        machine += " at %s MHz" % ctx["mhz_per_cpu"]
    uname = platform.uname()
    lines.append("")
    lines.append("Median of %d repetitions, wall time of one replay of the whole "
                 "trace into an empty structure." % repetitions)
    lines.append("Measured on %s; %s %s; compiler %s, %s build."
                 % (machine, uname.system, uname.release, compiler, build_type))
    return "\n".join(lines) + "\n"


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
