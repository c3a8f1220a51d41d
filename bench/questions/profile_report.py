#!/usr/bin/env python3
"""Where the time of a replay goes: the table and the picture of a
replay-profile run.

    profile_report.py --input profile.jsonl --output-dir DIR
                      [--labels Automerge,Tesk,...] [--command TEXT]
                      [--compiler TEXT] [--build-type TEXT]

Reads one JSON object a line, as replay-profile prints them, and writes

  profile.md          per class of patch (the deletion case and insertion
                      row it took, whether a seek moved chunks, and whether
                      the general path took a half of it) and per trace:
                      the share of the patches, the share of the replay's
                      cycles and the median cycles per patch; the classes
                      under 1% of the cycles in every trace are summed in
                      one row. Two rows below set the patches the fast
                      paths did in place against those of which the general
                      path took a half;
  profile.png, .svg   one stacked bar per trace: the share of the cycles of
                      each class of the table, the classes the fast paths
                      did alone in cool colours below a black line, those
                      of which the general path took a half in warm ones
                      above it (a class whose seek moved chunks hatched, in
                      the colour of the same class without the seek).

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

# A class below this share of the cycles in every trace is summed in "other".
MIN_SHARE = 0.01


def class_name(c):
    parts = []
    if c["delete"] is not None:
        parts.append("delete " + c["delete"])
    if c["insert"] is not None:
        parts.append("insert " + c["insert"])
    name = ", ".join(parts) if parts else "nothing"
    return (name + (", seek" if c["seek"] else "") +
            (", general path" if c["general"] else ""))


def read(path):
    """{label: profile} in the order of the file."""
    profiles = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                p = json.loads(line)
                label = p["label"]
                for c in p["classes"]:
                    c["name"] = class_name(c)
                    int(c["patches"]), float(c["cycles"]), float(c["median"])
                int(p["patches"]), float(p["cycles"])
            except (ValueError, KeyError, TypeError) as e:
                raise ValueError("line %d: %s" % (number, e)) from None
            if sum(c["patches"] for c in p["classes"]) != p["patches"]:
                raise ValueError("line %d: the classes of %s do not add up to "
                                 "its %d patches" % (number, label,
                                                     p["patches"]))
            profiles[label] = p
    if not profiles:
        raise ValueError("no profile in it")
    return profiles


def ordered_labels(profiles, order):
    labels = [label for label in order if label in profiles]
    return labels + [label for label in profiles if label not in labels]


def rows(profiles, labels):
    """The class names shown on their own, by their largest share of cycles
    in any trace, largest first."""
    best = {}
    for label in labels:
        p = profiles[label]
        for c in p["classes"]:
            share = c["cycles"] / p["cycles"] if p["cycles"] else 0.0
            best[c["name"]] = max(best.get(c["name"], 0.0), share)
    shown = [name for name, share in best.items() if share >= MIN_SHARE]
    return sorted(shown, key=lambda name: (-best[name], name))


def group(p, names):
    """{row: (patches, cycles, median or None)} for one trace: the shown
    classes, "other" and the two path rows."""
    out = {}
    other = [c for c in p["classes"] if c["name"] not in names]
    for c in p["classes"]:
        if c["name"] in names:
            out[c["name"]] = (c["patches"], c["cycles"], c["median"])
    out["other"] = (sum(c["patches"] for c in other),
                    sum(c["cycles"] for c in other), None)
    for key, general in (("fast", False), ("general", True)):
        chosen = [c for c in p["classes"] if bool(c["general"]) == general]
        out[key] = (sum(c["patches"] for c in chosen),
                    sum(c["cycles"] for c in chosen), None)
    return out


def cell(figures, p):
    if figures is None:
        return " | | "
    patches, cycles, median = figures
    share_p = 100.0 * patches / p["patches"] if p["patches"] else 0.0
    share_c = 100.0 * cycles / p["cycles"] if p["cycles"] else 0.0
    m = "" if median is None else "%.0f" % median
    return "%.1f%% | %.1f%% | %s" % (share_p, share_c, m)


def table(profiles, labels):
    names = rows(profiles, labels)
    groups = {label: group(profiles[label], names) for label in labels}
    head = "| Patches that took |" + "".join(
        " %s: patches | cycles | median |" % label for label in labels)
    lines = [head, "|---|" + "---:|---:|---:|" * len(labels)]

    def line(title, key):
        lines.append("| %s | %s |" % (title, " | ".join(
            cell(groups[label].get(key), profiles[label])
            for label in labels)))

    for name in names:
        line(name, name)
    counts = {label: len([c for c in profiles[label]["classes"]
                          if c["name"] not in names]) for label in labels}
    line("other classes (%s)" % ", ".join(
        "%d in %s" % (counts[label], label) for label in labels), "other")
    lines.append("| **all patches** | %s |" % " | ".join(
        "%d | %.2f M | %.0f" % (profiles[label]["patches"],
                                profiles[label]["cycles"] / 1e6,
                                median_of(profiles[label]))
        for label in labels))
    line("done by the fast paths alone", "fast")
    line("a half taken by the general path", "general")
    p0 = profiles[labels[0]]
    notes = [
        "",
        "Share of the patches and of the replay's counter cycles, and the "
        "median cycles of one patch, per class of patch; %d repetitions, "
        "each patch the mean of its readings less the highest, less the "
        "%s cost of an empty pair of reads (%s). For all patches: their "
        "number, the replay's cycles in millions and the median of the "
        "classes' medians weighted by their patches." % (
            p0.get("repetitions", 0), p0.get("counter", "counter"),
            ", ".join("%s %s" % (label, profiles[label].get("counterOverhead"))
                      for label in labels)),
    ]
    return "\n".join(lines + notes) + "\n", names, groups


def median_of(p):
    """The median per patch over all classes, from the classes' medians
    weighted by their patches (an approximation: the tool keeps no
    per-patch figures)."""
    pairs = sorted((c["median"], c["patches"]) for c in p["classes"])
    half = p["patches"] / 2.0
    seen = 0
    for median, count in pairs:
        seen += count
        if seen >= half:
            return median
    return 0.0


# The picture shows the classes of the table in a colour family for each
# path: those the fast paths did alone in cool colours, those of which the
# general path took a half in warm ones. A class whose seek moved chunks
# has the colour of the same class without the seek, hatched, and stands
# above it; the legend names each colour once. The classes of a family
# beyond its colours, and those under MIN_SHARE, are summed in one segment.
FAST_COLOURS = ["#08519c", "#4292c6", "#9ecae1", "#17becf", "#2ca02c",
                "#98df8a"]
GENERAL_COLOURS = ["#d62728", "#ff7f0e", "#8c564b", "#e377c2", "#e6ab02",
                   "#ff9896", "#7f2704"]
OTHER_COLOURS = {False: "#cfdbe6", True: "#e2d3c5"}


def picture_segments(profiles, labels, names):
    """[(name, general, colour, hatched, {label: cycles})], bottom to top:
    the table's classes (names) that the fast paths did alone, then the
    sum of the others of that path, then the same for the general path.
    In a family a class and its seek variant share a colour; the colours
    go by the largest share of the cycles of the pair in any trace."""
    best = {}
    general_of = {}
    cycles = {}
    for label in labels:
        p = profiles[label]
        for c in p["classes"]:
            share = c["cycles"] / p["cycles"] if p["cycles"] else 0.0
            best[c["name"]] = max(best.get(c["name"], 0.0), share)
            general_of[c["name"]] = bool(c["general"])
            cycles.setdefault(c["name"], {})[label] = c["cycles"]
    segments = []
    for general, colours in ((False, FAST_COLOURS), (True, GENERAL_COLOURS)):
        bases = {}
        for n in names:
            if general_of[n] == general:
                base = n.replace(", seek", "")
                bases[base] = max(bases.get(base, 0.0), best[n])
        shown = sorted(bases, key=lambda b: (-bases[b], b))[:len(colours)]
        for base, colour in zip(shown, colours):
            pair = sorted((n for n in names if general_of[n] == general and
                           n.replace(", seek", "") == base),
                          key=lambda n: ", seek" in n)
            for n in pair:
                segments.append((n, general, colour, ", seek" in n,
                                 {label: cycles[n].get(label, 0.0)
                                  for label in labels}))
        drawn = {seg[0] for seg in segments}
        rest = [n for n in general_of
                if general_of[n] == general and n not in drawn]
        if rest:
            segments.append(("other classes of this path", general,
                             OTHER_COLOURS[general], False,
                             {label: sum(cycles[n].get(label, 0.0)
                                         for n in rest)
                              for label in labels}))
    return segments


def dark(colour):
    """Whether black text would be hard to read on colour."""
    r, g, b = (int(colour[i:i + 2], 16) / 255.0 for i in (1, 3, 5))
    return 0.299 * r + 0.587 * g + 0.114 * b < 0.45


def draw(plt, profiles, labels, names, groups, context, naming):
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.07, right=0.58, top=0.92, bottom=0.2)
    bottoms = [0.0] * len(labels)
    # Per family, one legend entry per colour: the class without a seek
    # when there is one, else its seek variant.
    entries = {False: {}, True: {}}
    for name, general, colour, hatched, cycles in picture_segments(
            profiles, labels, names):
        heights = [100.0 * cycles[label] / profiles[label]["cycles"]
                   if profiles[label]["cycles"] else 0.0 for label in labels]
        bars = ax.bar(range(len(labels)), heights, 0.6, bottom=bottoms,
                      color=colour, hatch="//" if hatched else None,
                      edgecolor="white", linewidth=0.5)
        entries[general].setdefault(colour, (bars, name))
        for j, h in enumerate(heights):
            if h >= 4:
                ax.text(j, bottoms[j] + h / 2, "%.0f%%" % h, ha="center",
                        va="center", fontsize=8,
                        color="white" if dark(colour) else "black")
        bottoms = [b + h for b, h in zip(bottoms, heights)]
    # A line where the general path's patches begin in each bar.
    for j, label in enumerate(labels):
        fast = 100.0 - 100.0 * groups[label]["general"][1] / (
            profiles[label]["cycles"] or 1)
        ax.plot([j - 0.34, j + 0.34], [fast, fast], color="black",
                linewidth=1.2)
    ax.set_xticks(range(len(labels)),
                  ["%s\ngeneral path: %.0f%%" % (
                      label, 100.0 * groups[label]["general"][1] /
                      (profiles[label]["cycles"] or 1))
                   for label in labels])
    ax.set_xlim(-0.5, len(labels) - 0.5)
    ax.set_ylim(0, 100)
    ax.set_ylabel("share of the replay's cycles (%)")
    # One legend that reads top to bottom as the bars are stacked, each
    # family under a heading of its own.
    blank = plt.Rectangle((0, 0), 1, 1, visible=False)
    handles = [blank]
    names_shown = ["Above the black line: patches of which the general "
                   "path took a half"]
    for bars, name in reversed(list(entries[True].values())):
        handles.append(bars)
        names_shown.append(name)
    handles.append(plt.Rectangle((0, 0), 1, 1, facecolor="white",
                                 edgecolor="#555555", hatch="////",
                                 linewidth=0.5))
    names_shown.append("hatched: the same with a seek that moved chunks")
    handles.append(blank)
    names_shown.append("Below it: patches the fast paths did alone")
    for bars, name in reversed(list(entries[False].values())):
        handles.append(bars)
        names_shown.append(name)
    legend = ax.legend(handles, names_shown, loc="upper left",
                       bbox_to_anchor=(1.02, 1.0), fontsize=8.5,
                       frameon=False, handlelength=1.6)
    for handle, text in zip(handles, legend.get_texts()):
        if handle is blank:
            text.set_fontweight("bold")
            text.set_position((-30, 0))
    ax.set_title("Where the time of a replay goes, by the cases the patches "
                 "took", fontsize=11)
    p0 = profiles[labels[0]]
    fig.text(0.01, 0.012, "Counter cycles of each patch (%s), the mean of %d "
             "replays less the highest reading; classes by the cases they "
             "took.\n" % (p0.get("counter", "counter"),
                           p0.get("repetitions", 0)) +
             naming.footer(context), fontsize=8, ha="left",
             va="bottom", linespacing=1.45)
    return fig


def make(plt, path, order, naming):
    profiles = read(path)
    labels = ordered_labels(profiles, order)
    context = profiles[labels[0]].get("context")
    text, names, groups = table(profiles, labels)
    text += "\n" + "\n".join(naming.header_lines(context)) + "\n"
    fig = draw(plt, profiles, labels, names, groups, context, naming)
    return {"profile": fig}, {"profile.md": text}


def main(argv=None):
    return plotting.report_main(argv, __doc__, "profile_report", make)


if __name__ == "__main__":
    sys.exit(main())
