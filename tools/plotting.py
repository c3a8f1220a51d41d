"""What the picture scripts (bench/bench_plot.py, stats/stats_plot.py,
bench/questions/*_report.py) share: matplotlib without a display, writing a
figure as PNG and SVG, and the run around their drawing (run below).

Every figure is drawn at DPI, and a chart of one or two panels is SIZE
inches (1200 x 650 pixels); each structure has one colour in every picture.
The PNG is reduced to a palette of 256 colours, which a chart of a few
colours loses nothing visible by and which keeps it small enough to commit;
its pixel size is that of the figure at DPI. The SVG carries no date, so two
drawings of the same figures give the same file.
"""

import argparse
import io
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import provenance  # noqa: E402


DPI = 100
SIZE = (12.0, 6.5)
# The colours of the structures, given in the order of their registry
# (bench/structures/registry.cmake): matplotlib's ten, then again.
PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
           "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"]


def structure_colours(structures):
    """{structure: colour}, by the structure's place in the registry's
    order."""
    return {s: PALETTE[i % len(PALETTE)] for i, s in enumerate(structures)}


class PlotError(Exception):
    """A picture could not be drawn; the message says why, in one line."""


def pyplot():
    """matplotlib.pyplot on the Agg backend, or PlotError without it."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        # The SVG's element ids are hashes salted at random unless a salt
        # is set; a fixed one makes a redrawn picture the same file.
        matplotlib.rcParams["svg.hashsalt"] = "chunk-buffer-replay"
        import matplotlib.pyplot as plt
        from PIL import Image  # noqa: F401  (the PNG writer below)
    except ImportError as e:
        raise PlotError("matplotlib is needed (Debian: python3-matplotlib): %s"
                        % e) from None
    return plt


def footer_provenance(fig):
    """The provenance drawn at the foot of fig by provenance.footer, as the
    lines of provenance.header_lines; None when fig has no such footer."""
    for text in fig.texts:
        lines = text.get_text().splitlines()
        for i, line in enumerate(lines):
            if line.startswith("commit ") and i + 2 < len(lines):
                return provenance.footer_as_header(lines[i:i + 3])
    return None


def save(fig, directory, stem):
    """Writes fig as directory/stem.png and directory/stem.svg and returns
    the two paths. The PNG carries the provenance of its footer, if it has
    one, in a text chunk named "provenance", so that a copy of the picture
    still says where it was measured to a program that reads it."""
    from PIL import Image, PngImagePlugin
    os.makedirs(directory, exist_ok=True)
    png = os.path.join(directory, stem + ".png")
    svg = os.path.join(directory, stem + ".svg")
    raw = io.BytesIO()
    fig.savefig(raw, format="png", dpi=DPI)
    raw.seek(0)
    info = PngImagePlugin.PngInfo()
    lines = footer_provenance(fig)
    if lines:
        info.add_text("provenance", "\n".join(lines))
    with Image.open(raw) as image:
        image.convert("RGB").quantize(256).save(png, optimize=True,
                                                pnginfo=info)
    fig.savefig(svg, format="svg", dpi=DPI, metadata={"Date": None})
    return [png, svg]


def log_ticks(axis, low, high, steps=(1, 2, 5), label=None):
    """Major ticks of a logarithmic axis (ax.xaxis or ax.yaxis) at the
    numbers steps x 10^n between low and high, labelled as plain numbers
    ("0.2", "50") or by label(value); the minor ticks keep no label."""
    from matplotlib import ticker
    ticks = []
    n = math.floor(math.log10(low)) - 1
    while 10.0 ** n <= high:
        for step in steps:
            value = step * 10.0 ** n
            if low <= value <= high:
                ticks.append(value)
        n += 1
    axis.set_major_locator(ticker.FixedLocator(ticks))
    axis.set_major_formatter(ticker.FuncFormatter(
        lambda value, _: label(value) if label else "%g" % value))
    axis.set_minor_formatter(ticker.NullFormatter())


def size_ticks(axis, low, high, every=1):
    """Major ticks of a logarithmic axis of sizes in bytes at the powers of
    two from 1 KB (every one of them, or every second with every=2, ...)
    between low and high, named by size_label; the minor ticks keep no
    label."""
    from matplotlib import ticker
    ticks = [2.0 ** k for k in range(10, 63, every) if low <= 2.0 ** k <= high]
    axis.set_major_locator(ticker.FixedLocator(ticks))
    axis.set_major_formatter(ticker.FuncFormatter(
        lambda value, _: size_label(value)))
    axis.set_minor_formatter(ticker.NullFormatter())


def size_label(n):
    """A size in bytes as the reports write it: 512 B, 16 KB, 1.5 MB (a KB
    is 1024 bytes)."""
    for unit, scale in (("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= scale:
            return "%.3g %s" % (n / scale, unit)
    return "%d B" % n


# What reading a malformed input can raise: each is reported in one line.
INPUT_ERRORS = (OSError, ValueError, KeyError, TypeError, AttributeError,
                IndexError, ZeroDivisionError)


def run(prog, input_name, make, output_dir):
    """The body of a picture script; returns its exit status.

    make(plt) reads the input and returns (figures, texts): {stem: figure}
    to save as stem.png and stem.svg, and {file name: text} to write beside
    them, in output_dir; each path written is printed. Without matplotlib,
    with an input make cannot read, or when a file cannot be written, one
    line on standard error says why and the status is 1.
    """
    try:
        plt = pyplot()
    except PlotError as e:
        print("%s: %s" % (prog, e), file=sys.stderr)
        return 1
    try:
        figures, texts = make(plt)
    except INPUT_ERRORS as e:
        print("%s: %s: %s" % (prog, input_name, e), file=sys.stderr)
        return 1
    try:
        os.makedirs(output_dir, exist_ok=True)
        for name, text in texts.items():
            path = os.path.join(output_dir, name)
            with open(path, "w") as f:
                f.write(text)
            print(path)
        for stem, fig in figures.items():
            for path in save(fig, output_dir, stem):
                print(path)
            plt.close(fig)
    except OSError as e:
        print("%s: %s" % (prog, e), file=sys.stderr)
        return 1
    return 0


# The command that a report of bench-questions names, unless told another.
QUESTIONS_COMMAND = "cmake --build build/release --target bench-questions"


def write_measured(output_dir, stem, text, lines):
    """The files of a question that measures instead of reading an input:
    its runs' JSON lines as <stem>.jsonl and its table as <stem>.md, in
    output_dir. Returns the table's path."""
    with open(os.path.join(output_dir, stem + ".jsonl"), "w") as f:
        f.write(lines)
    path = os.path.join(output_dir, stem + ".md")
    with open(path, "w") as f:
        f.write(text)
    return path


def run_measuring(command, what):
    """Runs the command of a question that measures (`what` names it in a
    failure) and returns its standard output; raises RuntimeError, with the
    command, its status and the last line of its standard error, when it
    fails."""
    result = subprocess.run(command, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        last = (result.stderr.strip().splitlines() or ["no message"])[-1]
        raise RuntimeError("%s failed with status %d: %s: %s" % (
            what, result.returncode, " ".join(command), last))
    return result.stdout


class Naming:
    """What a report names beside the context of its run: the command that
    made it and the compiler and build type of the program measured. Its
    lines are those of tools/provenance.py."""

    def __init__(self, command, compiler=None, build_type=None):
        self.command = command
        self.compiler = compiler
        self.build_type = build_type

    def header_lines(self, context):
        return provenance.header_lines(self.command, context, self.compiler,
                                       self.build_type)

    def footer(self, context):
        return provenance.footer(self.command, context, self.compiler,
                                 self.build_type)


def report_main(argv, doc, prog, make):
    """The command line of a report script: --input FILE --output-dir DIR
    [--labels A,B,...] [--command TEXT] [--compiler TEXT]
    [--build-type TEXT]; make(plt, input path, labels in table order,
    Naming) as for run. Returns the exit status."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in table order")
    parser.add_argument("--command", default=QUESTIONS_COMMAND,
                        help="the command named under the table and picture")
    parser.add_argument("--compiler", help="the compiler of the program")
    parser.add_argument("--build-type", help="its build type")
    args = parser.parse_args(argv)
    order = [label for label in args.labels.split(",") if label]
    naming = Naming(args.command, args.compiler, args.build_type)
    return run(prog, args.input,
               lambda plt: make(plt, args.input, order, naming),
               args.output_dir)
