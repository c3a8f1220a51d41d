#!/usr/bin/env python3
"""Draws the pictures of a replay-bench run from the JSON bench-report keeps.

    bench_plot.py --input bench.json --output-dir plots
                  [--labels Automerge,Tesk,...]
                  [--compiler "GNU 12.2.0"] [--build-type Release]

Writes two pictures, each as PNG and SVG:

  bench-glance   per trace one group of bars, one bar per structure: the
                 median time of one replay on a logarithmic axis, a whisker
                 from the fastest to the slowest repetition, and the
                 ChunkBuffer / GapBuffer ratio of the medians above the group;
  bench-ratio    ChunkBuffer's median over each other structure's, one point
                 per trace, with a line at 1.

The figures and the machine line are those of bench_report.py, which reads
the same file. A file it cannot read is reported in one line on standard
error, with exit status 1.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import bench_report  # noqa: E402
import plotting  # noqa: E402



def layout(report, order):
    """(structures, labels, figures, runs): the structures in bench_report's
    order, the labels in the given order then any others, the Figure of each
    (structure, label) and the repetitions' times of each."""
    table = bench_report.figures(report)
    times, _ = bench_report.repetitions(report)
    structures = [s for s in bench_report.ORDER if any(k[0] == s for k in table)]
    structures += sorted({k[0] for k in table} - set(structures))
    present = [label for _, label in table]
    labels = [label for label in order if label in present]
    labels += [label for label in dict.fromkeys(present) if label not in labels]
    runs = {}
    for (structure, label), figure in table.items():
        r = times.get("%s/%s" % (structure, label))
        runs[(structure, label)] = r if r else [figure.median]
    return structures, labels, table, runs


def footer(fig, report, compiler, build_type, table):
    counts = sorted({f.repetitions for f in table.values()})
    count = ("%d" % counts[0] if len(counts) == 1
             else "%d to %d" % (counts[0], counts[-1]))
    fig.text(0.01, 0.035,
             "Wall time of one replay of the whole trace into an empty "
             "structure; median of %s repetitions." % count,
             fontsize=8.5, ha="left")
    fig.text(0.01, 0.01, bench_report.machine_line(report, compiler, build_type),
             fontsize=8.5, ha="left")


def draw_glance(plt, report, order, compiler, build_type):
    structures, labels, table, runs = layout(report, order)
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.07, right=0.99, top=0.9, bottom=0.17)
    width = 0.8 / len(structures)
    for i, s in enumerate(structures):
        xs, medians, low, high = [], [], [], []
        for j, label in enumerate(labels):
            figure = table.get((s, label))
            if figure is None:
                continue
            r = runs[(s, label)]
            xs.append(j + (i - (len(structures) - 1) / 2) * width)
            medians.append(figure.median)
            low.append(figure.median - min(r))
            high.append(max(r) - figure.median)
        ax.bar(xs, medians, width * 0.92, label=s,
               color=plotting.STRUCTURE_COLOURS.get(s), yerr=[low, high],
               capsize=2.5,
               error_kw={"elinewidth": 1, "ecolor": "#333333"})
    ax.set_yscale("log")
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.5)
    ax.set_ylabel("time of one replay (ms, log scale)")
    ax.set_xlabel("trace")
    ax.grid(axis="y", which="both", alpha=0.25)
    ax.legend(loc="upper left", ncols=len(structures), fontsize=9,
              frameon=False, bbox_to_anchor=(0, 1.0))
    top = max(max(r) for r in runs.values())
    bottom = min(min(r) for r in runs.values())
    ax.set_ylim(bottom / 2, top * 12)
    for j, label in enumerate(labels):
        base = table.get((bench_report.BASELINE, label))
        yard = table.get((bench_report.YARDSTICK, label))
        if base is None or yard is None or not yard.median:
            continue
        tallest = max(max(runs[(s, label)]) for s in structures
                      if (s, label) in runs)
        ax.text(j, tallest * 1.6, "%s / %s\n%.2f" % (
            bench_report.BASELINE, bench_report.YARDSTICK,
            base.median / yard.median),
            ha="center", va="bottom", fontsize=9)
    ax.set_title("Replaying each trace: median time per structure; whiskers "
                 "from the fastest to the slowest repetition", fontsize=11)
    footer(fig, report, compiler, build_type, table)
    return fig


def draw_ratio(plt, report, order, compiler, build_type):
    structures, labels, table, _ = layout(report, order)
    others = [s for s in structures if s != bench_report.BASELINE]
    if bench_report.BASELINE not in structures or not others:
        raise ValueError("no %s and other structure to compare"
                         % bench_report.BASELINE)
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.08, right=0.99, top=0.9, bottom=0.17)
    markers = "os^Dv<>"
    for i, s in enumerate(others):
        xs, ys = [], []
        for j, label in enumerate(labels):
            base = table.get((bench_report.BASELINE, label))
            other = table.get((s, label))
            if base is None or other is None or not other.median:
                continue
            xs.append(j)
            ys.append(base.median / other.median)
        ax.plot(xs, ys, marker=markers[i % len(markers)], linestyle=":",
                markersize=8, label="%s / %s" % (bench_report.BASELINE, s),
                color=plotting.STRUCTURE_COLOURS.get(s))
        for x, y in zip(xs, ys):
            ax.annotate("%.3g" % y, (x, y), textcoords="offset points",
                        xytext=(8, 0), va="center", fontsize=8)
    ax.axhline(1.0, color="black", linewidth=1)
    ax.set_yscale("log")
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.3)
    ax.set_xlabel("trace")
    ax.set_ylabel("ChunkBuffer time / other structure's time\n"
                  "(log scale; below 1: ChunkBuffer is faster)")
    ax.grid(axis="y", which="both", alpha=0.25)
    ax.legend(fontsize=9, frameon=False)
    ax.set_title("ChunkBuffer against each other structure, per trace "
                 "(ratio of the medians)", fontsize=11)
    footer(fig, report, compiler, build_type, table)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in plot order")
    parser.add_argument("--compiler", default="unknown")
    parser.add_argument("--build-type", default="unknown")
    args = parser.parse_args(argv)
    order = [label for label in args.labels.split(",") if label]

    def make(plt):
        with open(args.input) as f:
            report = json.load(f)
        return {
            "bench-glance": draw_glance(plt, report, order, args.compiler,
                                        args.build_type),
            "bench-ratio": draw_ratio(plt, report, order, args.compiler,
                                      args.build_type),
        }, {}

    return plotting.run("bench_plot", args.input, make, args.output_dir)


if __name__ == "__main__":
    sys.exit(main())
