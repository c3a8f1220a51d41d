#!/usr/bin/env python3
"""Where the time of a replay goes: the table and the picture of a
replay-profile run.

    profile_report.py --input profile.jsonl --output-dir DIR
                      [--labels Automerge,Tesk,...]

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
                      each class of the table.

A file it cannot read is reported in one line on standard error, with exit
status 1.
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


def draw(plt, profiles, labels, names, groups):
    fig, ax = plt.subplots(figsize=plotting.SIZE, dpi=plotting.DPI)
    fig.subplots_adjust(left=0.07, right=0.62, top=0.9, bottom=0.1)
    colours = plt.get_cmap("tab20").colors
    keys = names + ["other"]
    bottoms = [0.0] * len(labels)
    for i, key in enumerate(keys):
        heights = []
        for label in labels:
            p = profiles[label]
            figures = groups[label].get(key)
            heights.append(100.0 * figures[1] / p["cycles"]
                           if figures and p["cycles"] else 0.0)
        colour = "#bbbbbb" if key == "other" else colours[i % len(colours)]
        hatch = "//" if ", seek" in key else None
        ax.bar(range(len(labels)), heights, 0.6, bottom=bottoms,
               label="other classes" if key == "other" else key,
               color=colour, hatch=hatch, edgecolor="white", linewidth=0.5)
        for j, h in enumerate(heights):
            if h >= 4:
                ax.text(j, bottoms[j] + h / 2, "%.0f%%" % h, ha="center",
                        va="center", fontsize=8)
        bottoms = [b + h for b, h in zip(bottoms, heights)]
    ax.set_xticks(range(len(labels)),
                  ["%s\ngeneral path: %.0f%%" % (
                      label, 100.0 * groups[label]["general"][1] /
                      profiles[label]["cycles"])
                   for label in labels])
    ax.set_ylim(0, 100)
    ax.set_ylabel("share of the replay's cycles (%)")
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8.5,
              frameon=False, title="patches that took (hatched: a seek "
              "moved chunks)", title_fontsize=8.5)
    ax.set_title("Where the time of a replay goes, by the cases the patches "
                 "took", fontsize=11)
    return fig


def make(plt, path, order):
    profiles = read(path)
    labels = ordered_labels(profiles, order)
    text, names, groups = table(profiles, labels)
    fig = draw(plt, profiles, labels, names, groups)
    return {"profile": fig}, {"profile.md": text}


def main(argv=None):
    return plotting.report_main(argv, __doc__, "profile_report", make)


if __name__ == "__main__":
    sys.exit(main())
