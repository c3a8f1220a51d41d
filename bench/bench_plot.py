#!/usr/bin/env python3
"""Draws the pictures of a replay-bench run from the JSON bench-report keeps.

    bench_plot.py --input bench.json --output-dir plots
                  [--labels Automerge,Tesk,...]
                  [--compiler "GNU 12.2.0"] [--build-type Release]
                  [--command "cmake --build build/release --target ..."]

Writes two or three pictures, each as PNG and SVG:

  bench-glance   on the left, per trace one group of bars, one bar per
                 structure: the median time of one replay on a logarithmic
                 axis, a whisker from the fastest to the slowest repetition;
                 on the right, on a linear axis, the baseline's median (the
                 registry's first structure, the chunk buffer) over its
                 yardstick's (the second) per trace, the whisker its
                 interquartile range and the band around 1 the yardstick's,
                 both over the yardstick's median;
  bench-ratio    every ratio of bench_report.py's table, one point per trace
                 on a logarithmic axis with a line at 1: the baseline over
                 its yardstick, and each other structure over the baseline,
                 so that the structure expected to be slower is on top;
  bench-memory   when the runs carry replay-bench's heap figures, per
                 trace one group of bars, one bar per structure: the most
                 heap bytes one replay held at once, on a logarithmic axis,
                 with a mark at those it held after the last patch (the
                 heap table of bench_report.py).

The figures are those of bench_report.py, which reads the same file; under
each picture stand the commit, the date and the machine of the run and the
command, as under the table (tools/provenance.py). A file it cannot read is
reported in one line on standard error, with exit status 1.
"""

import argparse
import json
import math
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import bench_report  # noqa: E402
import plotting  # noqa: E402
import provenance  # noqa: E402

def layout(report, order):
    """(structures, labels, figures, runs): the structures and labels in
    bench_report's order, the Figure of each (structure, label) and the
    repetitions' times of each."""
    table = bench_report.figures(report)
    times, _ = bench_report.repetitions(report)
    structures, labels = bench_report.structures_and_labels(
        table, order, bench_report.registry(report))
    runs = {}
    for (structure, label), figure in table.items():
        r = times.get("%s/%s" % (structure, label))
        runs[(structure, label)] = r if r else [figure.median]
    return structures, labels, table, runs


def ratios(report, order):
    """[(top, bottom, {label: ratio of the medians})], the ratios of
    bench_report's table in the order of its columns."""
    structures, labels, table, _ = layout(report, order)
    out = []
    for top, bottom in bench_report.ratio_pairs(
            structures, *bench_report.roles(report)):
        values = {}
        for label in labels:
            a, b = table.get((top, label)), table.get((bottom, label))
            if a is not None and b is not None and b.median:
                values[label] = a.median / b.median
        out.append((top, bottom, values))
    return out


def quartiles(runs):
    if len(runs) < 2:
        return runs[0], runs[0]
    q1, _, q3 = statistics.quantiles(runs, n=4, method="inclusive")
    return q1, q3


def footer(fig, report, compiler, build_type, command, table):
    """What the figures are and where they come from, at the foot of fig."""
    text = ("Wall time of one replay of the whole trace into an empty "
            "structure; median of %s repetitions.\n" %
            bench_report.repetition_count(table) +
            provenance.footer(command, report.get("context"), compiler,
                              build_type))
    fig.text(0.01, 0.012, text, fontsize=8, ha="left", va="bottom",
             linespacing=1.45)


def draw_glance(plt, report, order, compiler, build_type, command):
    structures, labels, table, runs = layout(report, order)
    baseline, yardstick = bench_report.roles(report)
    colours = plotting.structure_colours(bench_report.registry(report))
    fig = plt.figure(figsize=plotting.SIZE, dpi=plotting.DPI)
    grid = fig.add_gridspec(1, 2, width_ratios=[3, 2], left=0.065,
                            right=0.99, top=0.87, bottom=0.19, wspace=0.16)
    ax = fig.add_subplot(grid[0])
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
               color=colours.get(s), yerr=[low, high],
               capsize=2, error_kw={"elinewidth": 1, "ecolor": "#333333"})
    ax.set_yscale("log")
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.5)
    top = max(max(r) for r in runs.values())
    bottom = min(min(r) for r in runs.values())
    # Room above the bars for the legend, four structures a row.
    rows = -(-len(structures) // 4)
    ax.set_ylim(bottom / 2, top * 6 * 3 ** (rows - 1))
    plotting.log_ticks(ax.yaxis, bottom / 2, top * 6 * 3 ** (rows - 1))
    ax.set_ylabel("time of one replay (ms, log scale)")
    ax.grid(axis="y", which="both", alpha=0.25)
    ax.legend(loc="upper left", ncols=min(len(structures), 4), fontsize=8.5,
              frameon=False, handlelength=1.2, columnspacing=1.2)
    ax.set_title("Every structure: median, whiskers from the fastest to the "
                 "slowest repetition", fontsize=10)

    right = fig.add_subplot(grid[1])
    gap_colour = colours.get(yardstick)
    shown = [label for label in labels if (baseline, label) in table and
             (yardstick, label) in table and table[(yardstick, label)].median]
    highest = 1.0
    for j, label in enumerate(labels):
        if label not in shown:
            continue
        gap = table[(yardstick, label)].median
        g1, g3 = quartiles(runs[(yardstick, label)])
        right.fill_between([j - 0.4, j + 0.4], g1 / gap, g3 / gap,
                           color=gap_colour, alpha=0.3, linewidth=0,
                           label=("%s: middle half of its repetitions"
                                  % yardstick
                                  if j == labels.index(shown[0]) else None))
        ratio = table[(baseline, label)].median / gap
        c1, c3 = quartiles(runs[(baseline, label)])
        right.bar(j, ratio, 0.36, color=colours.get(baseline),
                  yerr=[[ratio - c1 / gap], [c3 / gap - ratio]], capsize=3,
                  error_kw={"elinewidth": 1, "ecolor": "#333333"},
                  label=("%s, whisker: its middle half" % baseline
                         if j == labels.index(shown[0]) else None))
        right.text(j, max(c3 / gap, g3 / gap) + 0.03, "%.2f" % ratio,
                   ha="center", va="bottom", fontsize=10, fontweight="bold")
        highest = max(highest, c3 / gap, g3 / gap)
    right.axhline(1.0, color=gap_colour, linewidth=1.5,
                  label="%s's median = 1" % yardstick)
    right.set_xticks(range(len(labels)), labels)
    right.set_xlim(-0.5, len(labels) - 0.5)
    right.set_ylim(0, max(1.5, highest * 1.35))
    right.set_ylabel("time / %s's median (linear)" % yardstick)
    right.grid(axis="y", alpha=0.25)
    right.legend(loc="upper left", fontsize=8.5, frameon=False,
                 handlelength=1.2)
    right.set_title("%s / %s, ratio of the medians" % (baseline, yardstick),
                    fontsize=10)
    fig.suptitle("Replaying each trace: the time of one replay per structure, "
                 "and %s over %s" % (baseline, yardstick), fontsize=11)
    footer(fig, report, compiler, build_type, command, table)
    return fig


def spread_labels(positions, gap):
    """The positions (axes fractions) moved apart so that neighbours are at
    least gap apart, each as little as it can, all within 0 and 1; in the
    order given."""
    order = sorted(range(len(positions)), key=lambda i: positions[i])
    placed = [positions[i] for i in order]
    for k in range(1, len(placed)):
        placed[k] = max(placed[k], placed[k - 1] + gap)
    overflow = placed[-1] - 1.0 if placed else 0.0
    if overflow > 0:
        placed[-1] -= overflow
        for k in range(len(placed) - 2, -1, -1):
            placed[k] = min(placed[k], placed[k + 1] - gap)
    out = [0.0] * len(positions)
    for k, i in enumerate(order):
        out[i] = placed[k]
    return out


def draw_ratio(plt, report, order, compiler, build_type, command):
    structures, labels, table, _ = layout(report, order)
    baseline, yardstick = bench_report.roles(report)
    colours = plotting.structure_colours(bench_report.registry(report))
    series = ratios(report, order)
    if not any(values for _, _, values in series):
        raise ValueError("no %s and other structure to compare" % baseline)
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.07, right=0.79, top=0.92, bottom=0.19)
    markers = "os^Dv<>"
    dodge = 0.06
    points = {label: [] for label in labels}
    for i, (top, bottom, values) in enumerate(series):
        # Each ratio has the colour of the structure set against the other.
        other = bottom if top == baseline else top
        colour = colours.get(other)
        offset = (i - (len(series) - 1) / 2) * dodge
        xs = [labels.index(label) + offset for label in values]
        ys = list(values.values())
        ax.plot(xs, ys, marker=markers[i % len(markers)], linestyle=":",
                linewidth=0.9, markersize=7, color=colour,
                label="%s / %s" % (top, bottom))
        for x, label in zip(xs, values):
            points[label].append((x, values[label], colour))
    ax.axhline(1.0, color="black", linewidth=1)
    ax.set_yscale("log")
    every = [y for values in points.values() for _, y, _ in values]
    low = min(min(every), 1.0) / 1.6
    high = max(max(every), 1.0) * 1.6
    ax.set_ylim(low, high)
    plotting.log_ticks(ax.yaxis, low, high)
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.5)
    ax.set_ylabel("ratio of the medians (log scale)")
    ax.grid(axis="y", which="both", alpha=0.25)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=9,
              frameon=False, title="top / bottom of the ratio",
              title_fontsize=9)
    ax.text(1.02, 0.02, "Above 1 the structure on top\nof the ratio is the "
            "slower one:\n%s / %s above 1:\n%s is the slower." % (
                baseline, yardstick, baseline),
            transform=ax.transAxes, fontsize=8.5, va="bottom")
    # The value labels stand right of each trace's points, moved apart so
    # that none covers another; a thin line leads to a label that moved.
    fig.canvas.draw()
    height = ax.get_window_extent().height
    gap = 13.0 / height
    span = math.log(high) - math.log(low)
    for j, label in enumerate(labels):
        marks = points[label]
        wanted = [(math.log(y) - math.log(low)) / span for _, y, _ in marks]
        placed = spread_labels(wanted, gap)
        x_text = j + (len(series) - 1) / 2 * dodge + 0.08
        for (x, y, colour), at in zip(marks, placed):
            ax.annotate("%.2f" % y, (x, y), xycoords="data",
                        xytext=(x_text, at),
                        textcoords=("data", "axes fraction"), fontsize=8.5,
                        va="center", ha="left", color=colour, zorder=5,
                        bbox={"boxstyle": "square,pad=0.1", "color": "white",
                              "alpha": 0.85},
                        arrowprops={"arrowstyle": "-", "color": colour,
                                    "linewidth": 0.5, "shrinkA": 0,
                                    "shrinkB": 4})
    ax.set_title("The ratios of the benchmark table, per trace: %s / %s, and "
                 "each other structure / %s" % (baseline, yardstick, baseline),
                 fontsize=11)
    footer(fig, report, compiler, build_type, command, table)
    return fig


def draw_memory(plt, report, order, compiler, build_type, command):
    structures, labels, table, _ = layout(report, order)
    memory = bench_report.heap(report)
    structures = [s for s in structures if any(k[0] == s for k in memory)]
    colours = plotting.structure_colours(bench_report.registry(report))
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.075, right=0.99, top=0.92, bottom=0.19)
    width = 0.8 / len(structures)

    def x(i, j):
        return j + (i - (len(structures) - 1) / 2) * width

    for i, s in enumerate(structures):
        shown = [(j, memory[(s, label)]) for j, label in enumerate(labels)
                 if (s, label) in memory]
        colour = colours.get(s)
        ax.bar([x(i, j) for j, _ in shown], [peak for _, (peak, _) in shown],
               width * 0.92, label=s, color=colour)
        ax.hlines([end for _, (_, end) in shown],
                  [x(i, j) - width * 0.46 for j, _ in shown],
                  [x(i, j) + width * 0.46 for j, _ in shown],
                  color="black", linewidth=2,
                  label="held after the last patch" if i == 0 else None)
    # The peak above each bar, trace by trace.
    for j, label in enumerate(labels):
        for i, s in enumerate(structures):
            if (s, label) in memory:
                peak = memory[(s, label)][0]
                ax.text(x(i, j), peak * 1.08, plotting.size_label(peak),
                        ha="center", va="bottom", fontsize=7.5, rotation=90)
    every = [v for figure in memory.values() for v in figure if v > 0]
    rows = -(-(len(structures) + 1) // 5)
    low, high = min(every) / 2, max(every) * 8 * 3 ** (rows - 1)
    ax.set_yscale("log")
    ax.set_ylim(low, high)
    steps = math.log2(high / low)
    plotting.size_ticks(ax.yaxis, low, high, every=1 if steps <= 12 else 2)
    ax.set_xticks(range(len(labels)), labels)
    ax.set_xlim(-0.5, len(labels) - 0.5)
    ax.set_ylabel("heap bytes of one replay (log scale)")
    ax.grid(axis="y", which="major", alpha=0.25)
    ax.legend(loc="upper left", ncols=min(len(structures) + 1, 5), fontsize=8.5,
              frameon=False, handlelength=1.2, columnspacing=1.2)
    ax.set_title("The heap of one replay per structure: the bar the most "
                 "bytes held at once, the mark those held at its end",
                 fontsize=11)
    text = ("Heap bytes of one replay of the whole trace into an empty "
            "structure, the empty structure's own allocations included; "
            "from one replay outside the timed ones.\n" +
            provenance.footer(command, report.get("context"), compiler,
                              build_type))
    fig.text(0.01, 0.012, text, fontsize=8, ha="left", va="bottom",
             linespacing=1.45)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in plot order")
    parser.add_argument("--compiler", default="unknown")
    parser.add_argument("--build-type", default="unknown")
    parser.add_argument("--command", default=bench_report.DEFAULT_COMMAND,
                        help="the command named under the pictures")
    args = parser.parse_args(argv)
    order = [label for label in args.labels.split(",") if label]

    def make(plt):
        with open(args.input) as f:
            report = json.load(f)
        figures = {
            "bench-glance": draw_glance(plt, report, order, args.compiler,
                                        args.build_type, args.command),
            "bench-ratio": draw_ratio(plt, report, order, args.compiler,
                                      args.build_type, args.command),
        }
        if bench_report.heap(report):
            figures["bench-memory"] = draw_memory(
                plt, report, order, args.compiler, args.build_type,
                args.command)
        return figures, {}

    return plotting.run("bench_plot", args.input, make, args.output_dir)


if __name__ == "__main__":
    sys.exit(main())
