#!/usr/bin/env python3
"""How the cost of a patch grows with the document: the table and the
picture of a replay-scale run.

    scale_report.py --input scale.jsonl --output-dir DIR
                    [--labels Automerge,Tesk,...]

Reads one JSON object a line, as replay-scale prints them, and writes

  scale.md            per structure, the slope of a least-squares line
                      through log(time per patch) against log(document
                      bytes): for the scattered edits and for each trace's
                      longer sessions (0: the cost of a patch does not grow
                      with the document; 1: it grows in proportion), then
                      the time per patch of the scattered edits at every
                      size, and the smallest size from which the chunk
                      buffer is slower than each other structure;
  scale.png, .svg     the time per patch against the document size on
                      log-log axes, one line per structure: the scattered
                      edits on the left, the longer sessions on the right
                      (one line style per trace).

A file it cannot read is reported in one line on standard error, with exit
status 1.
"""

import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plotting  # noqa: E402

ORDER = ["ChunkBuffer", "GapBuffer", "SgiRope", "AbslCord", "PieceTree",
         "PlainString"]
BASELINE = "ChunkBuffer"
STYLES = ["-", "--", ":", "-."]


def read(path):
    """{(family, trace or None, structure): [(bytes, ns per patch)]}, the
    points sorted by size."""
    series = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                p = json.loads(line)
                key = (p["family"], p["trace"], p["structure"])
                point = (int(p["bytes"]), float(p["median"]))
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
    return series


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
    found = {s for _, _, s in series}
    return [s for s in ORDER if s in found] + sorted(found - set(ORDER))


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


def crossover(series, other):
    """The smallest scattered size at which ChunkBuffer's time per patch is
    above other's, and stays so at every larger size both have; None when
    there is none."""
    base = dict(series.get(("scattered", None, BASELINE), []))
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
        for other in structures:
            if other == BASELINE:
                continue
            at = crossover(series, other)
            if at is None:
                lines.append("- %s is not slower than %s at the largest "
                             "size both were measured at." % (BASELINE, other))
            else:
                lines.append("- %s is slower than %s at every size from %s "
                             "on." % (BASELINE, other, size_name(at)))
        lines.append("")
    lines.append("Median over the repetitions of the wall time of all the "
                 "patches of a workload over their number; the starting "
                 "document is put in before the clock starts. An empty "
                 "cell: the structure was left out there (a replay too long).")
    return "\n".join(lines) + "\n"


def draw(plt, series, order):
    structures = structures_of(series)
    traces = traces_of(series, order)
    fig, (left, right) = plt.subplots(1, 2, figsize=plotting.SIZE,
                                      dpi=plotting.DPI, sharey=True)
    fig.subplots_adjust(left=0.07, right=0.99, top=0.88, bottom=0.2,
                        wspace=0.06)
    for s in structures:
        points = series.get(("scattered", None, s))
        if points:
            left.plot([x for x, _ in points], [y for _, y in points],
                      marker="o", markersize=4,
                      color=plotting.STRUCTURE_COLOURS.get(s),
                      label="%s (slope %s)" % (s, fmt_slope(slope(points))))
        for i, t in enumerate(traces):
            points = series.get(("sessions", t, s))
            if points:
                right.plot([x for x, _ in points], [y for _, y in points],
                           marker=".", linestyle=STYLES[i % len(STYLES)],
                           color=plotting.STRUCTURE_COLOURS.get(s),
                           label=s if i == 0 else None)
    for ax in (left, right):
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.grid(which="both", alpha=0.25)
        ax.set_xlabel("document bytes (log scale)")
    left.set_ylabel("time per patch (ns, log scale)")
    left.set_title("Scattered single-byte edits on a document of S bytes",
                   fontsize=10)
    right.set_title("A trace replayed k = 1, 2, 4, ... times in a row",
                    fontsize=10)
    left.legend(fontsize=8.5, frameon=False)
    handles, names = right.get_legend_handles_labels()
    for i, t in enumerate(traces):
        handles.append(plt.Line2D([], [], color="black",
                                  linestyle=STYLES[i % len(STYLES)]))
        names.append(t)
    right.legend(handles, names, fontsize=8.5, frameon=False, ncols=2)
    fig.suptitle("How the cost of a patch grows with the document",
                 fontsize=11)
    fig.text(0.01, 0.02, "Median of the repetitions of each workload; slope: "
             "least squares of log(time per patch) on log(bytes).",
             fontsize=8.5)
    return fig


def make(plt, path, order):
    series = read(path)
    return ({"scale": draw(plt, series, order)},
            {"scale.md": table(series, order)})


def main(argv=None):
    return plotting.report_main(argv, __doc__, "scale_report", make)


if __name__ == "__main__":
    sys.exit(main())
