#!/usr/bin/env python3
"""How the cost of a patch grows with the document: the table and the
picture of a replay-scale run.

    scale_report.py --input scale.jsonl --output-dir DIR
                    [--labels Automerge,Tesk,...] [--command TEXT]
                    [--compiler TEXT] [--build-type TEXT]

Reads one JSON object a line, as replay-scale prints them, and writes

  scale.md            per structure, the slope of a least-squares line
                      through log(time per patch) against log(document
                      bytes): for the scattered edits and for each trace's
                      longer sessions (0: the cost of a patch does not grow
                      with the document; 1: it grows in proportion), then
                      the time per patch of the scattered edits at every
                      size, and the smallest size from which the chunk
                      buffer is slower than each other structure;
  scale.png, .svg     the time per patch against the document size (in KB
                      and MB) on log-log axes, one line per structure: the
                      scattered edits on the left, and on the right the
                      longer sessions in one small panel per trace, the
                      panels on the same axes.

Under the table and the picture stand the commit, the date and the machine
of the run (the "context" of its lines, with --compiler and --build-type)
and the command (--command, by default that of bench-questions). A file it
cannot read is reported in one line on standard error, with exit status 1.
"""

import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plotting  # noqa: E402

STYLES = ["-", "--", ":", "-."]


def read(path):
    """({(family, trace or None, structure): [(bytes, ns per patch)]}, the
    points sorted by size; the context of the run, from its first line)."""
    series = {}
    context = None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                p = json.loads(line)
                key = (p["family"], p["trace"], p["structure"])
                point = (int(p["bytes"]), float(p["median"]))
                if context is None:
                    context = p.get("context")
            except (ValueError, KeyError, TypeError) as e:
                raise ValueError("line %d: %s" % (number, e)) from None
            if point[0] <= 0 or point[1] <= 0:
                raise ValueError("line %d: a size and a time must be above 0"
                                 % number)
            series.setdefault(key, []).append(point)
    if not series:
        raise ValueError("no measurement in it")
    for points in series.values():
        points.sort()
    return series, context


def slope(points):
    """The least-squares slope of log(time) on log(size); None for fewer
    than two sizes."""
    if len({x for x, _ in points}) < 2:
        return None
    xs = [math.log(x) for x, _ in points]
    ys = [math.log(y) for _, y in points]
    mx = sum(xs) / len(xs)
    my = sum(ys) / len(ys)
    return (sum((x - mx) * (y - my) for x, y in zip(xs, ys)) /
            sum((x - mx) ** 2 for x in xs))


def structures_of(series):
    """The structures in order of appearance: replay-scale prints every
    workload's structures in the order of their registry
    (bench/structures/registry.cmake), whose first is the chunk buffer that
    the others are set against."""
    return list(dict.fromkeys(s for _, _, s in series))


def traces_of(series, order):
    found = [t for f, t, _ in series if f == "sessions"]
    labels = [label for label in order if label in found]
    return labels + [t for t in dict.fromkeys(found) if t not in labels]


def size_name(n):
    for unit, scale in (("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= scale and n % scale == 0:
            return "%d %s" % (n // scale, unit)
    return "%d B" % n


def fmt_slope(s):
    # A flat line fits to a slope of about 0 either side; no "-0.00".
    return "" if s is None else "%.2f" % (s + 0.0 if abs(s) >= 0.005 else 0.0)


def fmt_ns(t):
    return "%.3g" % t if t < 1000 else "%.0f" % t


def crossover(series, baseline, other):
    """The smallest scattered size at which the baseline's time per patch is
    above other's, and stays so at every larger size both have; None when
    there is none."""
    base = dict(series.get(("scattered", None, baseline), []))
    theirs = dict(series.get(("scattered", None, other), []))
    sizes = sorted(set(base) & set(theirs))
    found = None
    for size in reversed(sizes):
        if base[size] > theirs[size]:
            found = size
        else:
            break
    return found


def table(series, order):
    structures = structures_of(series)
    traces = traces_of(series, order)
    has_scattered = any(f == "scattered" for f, _, _ in series)
    head = ["Structure"]
    if has_scattered:
        head.append("scattered edits")
    head += ["%s sessions" % t for t in traces]
    lines = ["| " + " | ".join(head) + " |",
             "|---|" + "---:|" * (len(head) - 1)]
    for s in structures:
        row = [s]
        if has_scattered:
            row.append(fmt_slope(slope(series.get(("scattered", None, s), []))))
        row += [fmt_slope(slope(series.get(("sessions", t, s), [])))
                for t in traces]
        lines.append("| " + " | ".join(row) + " |")
    lines += ["", "Slope of log(time per patch) against log(document bytes), "
              "least squares over the sizes measured: 0 when the cost of a "
              "patch does not grow with the document, 1 when it grows in "
              "proportion to it.", ""]
    if has_scattered:
        sizes = sorted({x for (f, _, _), points in series.items()
                        if f == "scattered" for x, _ in points})
        lines.append("| Scattered edits, ns per patch | " +
                     " | ".join(size_name(n) for n in sizes) + " |")
        lines.append("|---|" + "---:|" * len(sizes))
        for s in structures:
            points = dict(series.get(("scattered", None, s), []))
            lines.append("| %s | %s |" % (s, " | ".join(
                fmt_ns(points[n]) if n in points else "" for n in sizes)))
        lines.append("")
        baseline = structures[0]
        for other in structures[1:]:
            at = crossover(series, baseline, other)
            if at is None:
                lines.append("- %s is not slower than %s at the largest "
                             "size both were measured at." % (baseline, other))
            else:
                lines.append("- %s is slower than %s at every size from %s "
                             "on." % (baseline, other, size_name(at)))
        lines.append("")
    lines.append("Median over the repetitions of the wall time of all the "
                 "patches of a workload over their number; the starting "
                 "document is put in before the clock starts. An empty "
                 "cell: the structure was left out there (a replay too long).")
    return "\n".join(lines) + "\n"


def ns_label(t):
    """A time per patch in ns as an axis names it: 50 ns, 2 µs, 1 ms."""
    for unit, scale in (("ms", 1e6), ("µs", 1e3)):
        if t >= scale:
            return "%g %s" % (t / scale, unit)
    return "%g ns" % t


def size_axis(ax, sizes):
    """A logarithmic axis of document sizes, its ticks at 1 KB, 4 KB, 16 KB,
    ... 1 MB, 4 MB, ... where the sizes are."""
    low, high = min(sizes) / 1.5, max(sizes) * 1.5
    ax.set_xscale("log")
    ax.set_xlim(low, high)
    plotting.size_ticks(ax.xaxis, low, high, every=2)


def time_axis(ax, times):
    low, high = min(times) / 1.6, max(times) * 1.6
    ax.set_yscale("log")
    ax.set_ylim(low, high)
    plotting.log_ticks(ax.yaxis, low, high, steps=(1,), label=ns_label)


def draw(plt, series, order, context, naming):
    structures = structures_of(series)
    colours = plotting.structure_colours(structures)
    traces = traces_of(series, order)
    fig = plt.figure(figsize=plotting.SIZE, dpi=plotting.DPI)
    outer = fig.add_gridspec(1, 2, width_ratios=[1.15, 1], left=0.075,
                             right=0.99, top=0.86, bottom=0.2, wspace=0.2)
    left = fig.add_subplot(outer[0])
    scattered = [(s, series[("scattered", None, s)]) for s in structures
                 if series.get(("scattered", None, s))]
    for s, points in scattered:
        left.plot([x for x, _ in points], [y for _, y in points],
                  marker="o", markersize=4,
                  color=colours.get(s),
                  label="%s (slope %s)" % (s, fmt_slope(slope(points))))
    left.set_title("Scattered single-byte edits on a document of S bytes",
                   fontsize=10)
    left.set_xlabel("document size S (log scale)")
    left.set_ylabel("time per patch (log scale)")
    if scattered:
        size_axis(left, [x for _, points in scattered for x, _ in points])
        time_axis(left, [y for _, points in scattered for _, y in points])
        left.legend(fontsize=8.5, frameon=False, loc="upper left")
    left.grid(which="major", alpha=0.3)

    # One small panel per trace, all on the same axes, so that the lines
    # of a panel stay apart and the panels compare.
    sessions = [(t, s, series[("sessions", t, s)]) for t in traces
                for s in structures if series.get(("sessions", t, s))]
    columns = 2 if len(traces) > 1 else 1
    rows = max(1, math.ceil(len(traces) / columns))
    inner = outer[1].subgridspec(rows, columns, hspace=0.42, wspace=0.12)
    first = None
    panels = []
    for i, t in enumerate(traces):
        ax = fig.add_subplot(inner[i // columns, i % columns],
                             sharex=first, sharey=first)
        first = first or ax
        panels.append(ax)
        for trace, s, points in sessions:
            if trace != t:
                continue
            ax.plot([x for x, _ in points], [y for _, y in points],
                    marker="o", markersize=3, linewidth=1.2,
                    color=colours.get(s))
        ax.set_title("%s sessions" % t, fontsize=9, pad=3)
        ax.grid(which="major", alpha=0.3)
        ax.tick_params(labelsize=8)
        if i % columns:
            ax.tick_params(labelleft=False)
        if i // columns < rows - 1:
            ax.tick_params(labelbottom=False)
    if sessions:
        size_axis(first, [x for _, _, points in sessions for x, _ in points])
        time_axis(first, [y for _, _, points in sessions for _, y in points])
        for ax in panels:
            ax.tick_params(labelsize=8)
        fig.text(0.765, 0.912, "A trace replayed k = 1, 2, 4, ... times in a "
                 "row; colours as on the left", ha="center", fontsize=10)
        fig.text(0.765, 0.125, "document size (log scale)", ha="center",
                 fontsize=10)
    fig.suptitle("How the cost of a patch grows with the document",
                 fontsize=11, y=0.99)
    fig.text(0.01, 0.012, "Median of the repetitions of each workload; "
             "slope: least squares of log(time per patch) on log(size); a "
             "KB is 1024 bytes.\n" + naming.footer(context),
             fontsize=8, ha="left", va="bottom", linespacing=1.45)
    return fig


def make(plt, path, order, naming):
    series, context = read(path)
    text = (table(series, order) + "\n" +
            "\n".join(naming.header_lines(context)) + "\n")
    return ({"scale": draw(plt, series, order, context, naming)},
            {"scale.md": text})


def main(argv=None):
    return plotting.report_main(argv, __doc__, "scale_report", make)


if __name__ == "__main__":
    sys.exit(main())
