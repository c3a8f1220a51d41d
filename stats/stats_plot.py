#!/usr/bin/env python3
"""Draws what a replay does to the chunk buffer, from replay-stats --series.

    stats_plot.py (--input series.jsonl | --program replay-stats)
                  --output-dir plots [--labels Automerge,Tesk,Rust,Svelte]
                  [--command "cmake --build build/release --target ..."]

The input holds one JSON object a line, a sample of one trace's replay
(label, patch, length, position, cursor, left, right, builtBytes, ...);
--program runs `replay-stats --series` for it instead. Each trace gets one
panel: above, the position of each sampled edit as a dot and the document's
length as a line against the patch index; below, on the same patch axis,
the number of chunks and the bytes held in built chunks. The traces named
by --labels go on one sheet, replay-series; every other trace of the input
on a second, replay-series-extra, written only when there are any. Under
each sheet stand the commit, the date and this machine (tools/provenance.py;
the figures are counts, the same on every machine) and the command. Each
sheet is written as PNG and SVG. An input it cannot read is reported in one
line on standard error, with exit status 1.
"""

import argparse
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tools"))
import plotting  # noqa: E402
import provenance  # noqa: E402

# Size of a sheet in inches, per row of two panels, and of its title and
# foot; its pixels are these at plotting.DPI.
WIDTH = 12.5
ROW_HEIGHT = 4.2
TITLE_HEIGHT = 0.6
FOOT_HEIGHT = 0.5
COMMAND = "cmake --build build/release --target stats-plot"
KEYS = ("patch", "length", "position", "left", "right", "builtBytes")


def read_series(lines, source):
    """{label: [sample]}, the labels in order of appearance."""
    series = {}
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        try:
            sample = json.loads(line)
        except ValueError as e:
            raise ValueError("line %d: not JSON: %s" % (number, e)) from None
        if not isinstance(sample, dict) or not isinstance(
                sample.get("label"), str):
            raise ValueError("line %d: not a sample object with a label"
                             % number)
        for key in KEYS:
            if not isinstance(sample.get(key), int):
                raise ValueError("line %d: no whole number \"%s\""
                                 % (number, key))
        series.setdefault(sample["label"], []).append(sample)
    if not series:
        raise ValueError("no samples in %s" % source)
    return series


def draw_sheet(plt, series, labels, title, command):
    columns = 2 if len(labels) > 1 else 1
    rows = math.ceil(len(labels) / columns)
    # The pixel size is fixed by the number of panels alone.
    fig = plt.figure(figsize=(WIDTH, ROW_HEIGHT * rows + TITLE_HEIGHT +
                              FOOT_HEIGHT), dpi=plotting.DPI)
    height = fig.get_figheight()
    outer = fig.add_gridspec(rows, columns, hspace=0.32,
                             wspace=0.4, left=0.075, right=0.92,
                             top=1 - 0.7 / height,
                             bottom=(0.55 + FOOT_HEIGHT) / height)
    fig.text(0.01, 0.08 / height, provenance.footer(command), fontsize=8,
             ha="left", va="bottom", linespacing=1.45)
    fig.suptitle(title, fontsize=12)
    for i, label in enumerate(labels):
        samples = series[label]
        row, column = divmod(i, columns)
        panel = outer[row, column].subgridspec(2, 1, height_ratios=[2, 1],
                                               hspace=0.08)
        top = fig.add_subplot(panel[0])
        bottom = fig.add_subplot(panel[1], sharex=top)
        patch = [s["patch"] for s in samples]
        top.scatter(patch, [s["position"] for s in samples], s=1.5,
                    color="#1f77b4", linewidths=0,
                    label="edit position")
        top.plot(patch, [s["length"] for s in samples], color="black",
                 linewidth=1.2, label="document length")
        top.set_title("%s: %d patches, %d samples"
                      % (label, patch[-1], len(samples)), fontsize=10)
        top.set_ylabel("bytes")
        top.legend(loc="upper left", fontsize=8, frameon=False,
                   markerscale=4)
        top.tick_params(labelbottom=False)
        top.grid(alpha=0.25)
        chunks = [s["left"] + s["right"] for s in samples]
        bottom.plot(patch, chunks, color="#d62728", linewidth=1,
                    label="chunks")
        bottom.set_ylabel("chunks", color="#d62728")
        bottom.set_xlabel("patch index")
        bottom.grid(alpha=0.25)
        built = bottom.twinx()
        built.plot(patch, [s["builtBytes"] for s in samples],
                   color="#2ca02c", linewidth=1, label="bytes in built chunks")
        built.set_ylabel("bytes in built chunks", color="#2ca02c")
        built.set_ylim(bottom=0)
        bottom.set_ylim(bottom=0)
        bottom.set_xlim(0, patch[-1])
    return fig


def read_input(args):
    """The samples, from --input or from running --program --series."""
    if args.input:
        with open(args.input) as f:
            return read_series(f, args.input)
    result = subprocess.run([args.program, "--series"],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        last = (result.stderr.strip().splitlines() or ["no message"])[-1]
        raise ValueError("--series failed with status %d: %s"
                         % (result.returncode, last))
    return read_series(result.stdout.splitlines(), args.program)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--input", help="the output of replay-stats --series")
    source.add_argument("--program", help="replay-stats, to run with --series")
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="Automerge,Tesk,Rust,Svelte",
                        help="comma-separated labels of the first sheet")
    parser.add_argument("--command", default=COMMAND,
                        help="the command named under the sheets")
    args = parser.parse_args(argv)
    wanted = [label for label in args.labels.split(",") if label]

    def make(plt):
        series = read_input(args)
        main_labels = [label for label in wanted if label in series]
        extra = [label for label in series if label not in wanted]
        figures = {}
        if main_labels:
            figures["replay-series"] = draw_sheet(
                plt, series, main_labels,
                "The chunk buffer during each replay", args.command)
        if extra:
            figures["replay-series-extra"] = draw_sheet(
                plt, series, extra,
                "The chunk buffer during each replay: extra traces",
                args.command)
        return figures, {}

    return plotting.run("stats_plot", args.input or args.program, make,
                        args.output_dir)


if __name__ == "__main__":
    sys.exit(main())
