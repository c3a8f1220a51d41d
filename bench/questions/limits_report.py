#!/usr/bin/env python3
"""What the merge limit changes: the table and the picture of a
replay-limits run.

    limits_report.py --input limits.jsonl --output-dir DIR
                     [--labels Automerge,Tesk,...] [--command TEXT]
                     [--compiler TEXT] [--build-type TEXT]

Reads one JSON object a line, as replay-limits prints them: the lines with
a limit are the chunk buffer's at that limit, the line without one per trace
is its yardstick's, each named by its "structure", the registry's name.
Writes

  limits.md           per trace, one row per limit: the median replay time
                      and its ratio to the yardstick's, how many deletions
                      and insertions took the general path, the bytes
                      copied into blocks, the blocks taken, the most bytes
                      held in built chunks, and the chunks at the end and at
                      the most; then the fastest limit of each trace;
  limits.png, .svg    the median replay time (left) and the bytes copied
                      (right) against the limit on log-2 axes, one line per
                      trace, with each trace's yardstick time as a dashed
                      line of its colour.

Under the table and the picture stand the commit, the date and the machine
of the run (the "context" of its lines, with --compiler and --build-type)
and the command (--command, by default that of bench-questions). A file it
cannot read is reported in one line on standard error, with exit status 1.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plotting  # noqa: E402

REFERENCE_LIMIT = 1024


class Names:
    """The registry's names of the two structures of a run, as its lines
    give them: the baseline, whose lines have a limit, and its yardstick."""

    def __init__(self):
        self.baseline = None
        self.yardstick = None

    def take(self, role, structure):
        """Records structure in role ("baseline" or "yardstick"); raises
        ValueError when the role already has another name."""
        known = getattr(self, role)
        if known is not None and known != structure:
            raise ValueError("a second %s, %r, beside %r" % (
                "structure with a limit" if role == "baseline" else
                "structure without a limit", structure, known))
        setattr(self, role, structure)


def read(path):
    """({trace: {limit: line}}, {trace: yardstick median or None}, the
    context of the run from its first line, the Names of its structures),
    the traces in the order they first appear."""
    limits = {}
    gap = {}
    names = Names()
    context = None
    with open(path) as f:
        for number, text in enumerate(f, 1):
            if not text.strip():
                continue
            try:
                line = json.loads(text)
                if context is None:
                    context = line.get("context")
                trace = str(line["trace"])
                structure = str(line["structure"])
                median = float(line["median"])
                if line["limit"] is None:
                    names.take("yardstick", structure)
                    gap[trace] = median
                    continue
                names.take("baseline", structure)
                limit = int(line["limit"])
                stats = line["stats"]
                figures = {
                    "median": median,
                    "generalDelete": int(line["generalPath"]["delete"]),
                    "generalInsert": int(line["generalPath"]["insert"]),
                    "patches": int(stats["patches"]),
                    "bytesCopied": int(stats["memory"]["bytesCopied"]),
                    "blocksAllocated": int(stats["memory"]["blocksAllocated"]),
                    "peakChunkBytes": int(stats["memory"]["peakChunkBytes"]),
                    "finalChunks": int(stats["final"]["chunks"]),
                    "mostChunks": int(stats["during"]["mostChunks"]),
                }
            except (ValueError, KeyError, TypeError) as e:
                raise ValueError("line %d: %s" % (number, e)) from None
            if limit < 1 or median < 0:
                raise ValueError("line %d: a limit must be above 0 and a "
                                 "time not below 0" % number)
            limits.setdefault(trace, {})[limit] = figures
            gap.setdefault(trace, None)
    if not limits:
        raise ValueError("no line with a limit in it")
    return limits, gap, context, names


def traces_of(limits, order):
    labels = [label for label in order if label in limits]
    return labels + [t for t in limits if t not in labels]


def fmt_ms(t):
    return "%.3f" % t


def fmt_bytes(n):
    for unit, scale in (("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= scale:
            return "%.1f %s" % (n / scale, unit)
    return "%d B" % n


def timed(figures):
    return figures["median"] > 0


def table(limits, gap, order, names):
    yardstick = names.yardstick or "no yardstick"
    lines = []
    best = []
    for trace in traces_of(limits, order):
        rows = limits[trace]
        reference = gap.get(trace)
        lines += ["**%s**%s" % (trace, "" if not reference else
                                " (%s: %s ms)" % (yardstick,
                                                  fmt_ms(reference))),
                  "",
                  "| Limit | ms | / %s | general path (deletions + "
                  "insertions) | bytes copied | blocks taken | peak in built "
                  "chunks | chunks at the end | most chunks |" % yardstick,
                  "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for limit in sorted(rows):
            f = rows[limit]
            ratio = ("%.2f" % (f["median"] / reference)
                     if reference and timed(f) else "")
            name = "**%d**" % limit if limit == REFERENCE_LIMIT else str(limit)
            lines.append("| %s | %s | %s | %d + %d | %s | %d | %s | %d | %d |"
                         % (name, fmt_ms(f["median"]) if timed(f) else "",
                            ratio, f["generalDelete"], f["generalInsert"],
                            fmt_bytes(f["bytesCopied"]), f["blocksAllocated"],
                            fmt_bytes(f["peakChunkBytes"]), f["finalChunks"],
                            f["mostChunks"]))
        lines.append("")
        measured = [limit for limit in sorted(rows) if timed(rows[limit])]
        if measured:
            fastest = min(measured, key=lambda limit: rows[limit]["median"])
            best.append((trace, fastest, rows[fastest]["median"],
                         rows.get(REFERENCE_LIMIT)))
    if best:
        lines.append("Fastest limit per trace:")
        lines.append("")
        for trace, limit, median, reference in best:
            against = ""
            if reference and timed(reference) and limit != REFERENCE_LIMIT:
                against = ", %.0f %% %s than at %d" % (
                    abs(1 - median / reference["median"]) * 100,
                    "faster" if median < reference["median"] else "slower",
                    REFERENCE_LIMIT)
            lines.append("- %s: %d bytes (%s ms%s)" % (trace, limit,
                                                       fmt_ms(median),
                                                       against))
        lines.append("")
    lines.append("ms: the median over the rounds of one whole replay into a "
                 "fresh %s, every limit%s taking turns in a shuffled "
                 "order in each round. General path: the halves of a patch "
                 "that the fast paths left to it. Bytes copied, blocks taken "
                 "and the peak are those of replay-stats --json at that "
                 "limit; **%d** is the limit of the programs."
                 % (names.baseline, also(names), REFERENCE_LIMIT))
    return "\n".join(lines) + "\n"


def also(names):
    """' and <yardstick>', or nothing for a run without one."""
    return " and %s" % names.yardstick if names.yardstick else ""


def draw(plt, limits, gap, order, context, names, naming):
    traces = traces_of(limits, order)
    fig, (left, right) = plt.subplots(1, 2, figsize=plotting.SIZE,
                                      dpi=plotting.DPI)
    fig.subplots_adjust(left=0.07, right=0.99, top=0.86, bottom=0.22,
                        wspace=0.22)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for i, trace in enumerate(traces):
        colour = colours[i % len(colours)]
        rows = limits[trace]
        xs = sorted(limit for limit in rows if timed(rows[limit]))
        if xs:
            left.plot(xs, [rows[x]["median"] for x in xs], marker="o",
                      markersize=4, color=colour, label=trace)
        if gap.get(trace):
            left.axhline(gap[trace], color=colour, linestyle="--",
                         linewidth=1)
        xs = sorted(rows)
        right.plot(xs, [max(rows[x]["bytesCopied"], 1) for x in xs],
                   marker="o", markersize=4, color=colour, label=trace)
    ticks = sorted({limit for rows in limits.values() for limit in rows})
    for ax in (left, right):
        ax.set_xscale("log", base=2)
        ax.set_xticks(ticks, [str(t) for t in ticks])
        ax.minorticks_off()
        ax.grid(which="both", alpha=0.25)
        ax.set_xlabel("merge limit (bytes, log-2 scale)")
        ax.axvline(REFERENCE_LIMIT, color="grey", linewidth=0.8, alpha=0.6)
    left.set_ylim(bottom=0)
    right.set_yscale("log")
    copied = [max(rows[x]["bytesCopied"], 1) for rows in limits.values()
              for x in rows]
    low, high = min(copied) / 1.3, max(copied) * 1.3
    right.set_ylim(low, high)
    plotting.size_ticks(right.yaxis, low, high)
    left.set_ylabel("replay time (ms, median)")
    right.set_ylabel("copied into blocks (log scale; a KB is 1024 bytes)")
    left.set_title("Replay time; dashed: %s on the same trace"
                   % names.yardstick if names.yardstick else "Replay time",
                   fontsize=10)
    right.set_title("Bytes copied over the whole replay", fontsize=10)
    handles, legend_names = left.get_legend_handles_labels()
    if names.yardstick:
        handles.append(plt.Line2D([], [], color="black", linestyle="--",
                                  linewidth=1))
        legend_names.append(names.yardstick)
    left.legend(handles, legend_names, fontsize=8.5, frameon=False, ncols=2)
    right.legend(fontsize=8.5, frameon=False)
    fig.suptitle("What the merge limit changes (the programs use %d bytes)"
                 % REFERENCE_LIMIT, fontsize=11)
    fig.text(0.01, 0.012, "Each limit is its own build of %s in one "
             "program; times are medians of whole replays, all limits%s "
             "taking turns.\n" % (names.baseline, also(names)) +
             naming.footer(context), fontsize=8, ha="left",
             va="bottom", linespacing=1.45)
    return fig


def make(plt, path, order, naming):
    limits, gap, context, names = read(path)
    text = (table(limits, gap, order, names) + "\n" +
            "\n".join(naming.header_lines(context)) + "\n")
    return ({"limits": draw(plt, limits, gap, order, context, names,
                            naming)},
            {"limits.md": text})


def main(argv=None):
    return plotting.report_main(argv, __doc__, "limits_report", make)


if __name__ == "__main__":
    sys.exit(main())
