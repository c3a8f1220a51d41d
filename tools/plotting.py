"""What the picture scripts (bench/bench_plot.py, app/stats/stats_plot.py,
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
import os
import sys


DPI = 100
SIZE = (12.0, 6.5)
STRUCTURE_COLOURS = {"ChunkBuffer": "#1f77b4", "GapBuffer": "#ff7f0e",
                     "PlainString": "#2ca02c", "SgiRope": "#d62728",
                     "AbslCord": "#9467bd", "PieceTree": "#8c564b"}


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


def save(fig, directory, stem):
    """Writes fig as directory/stem.png and directory/stem.svg and returns
    the two paths."""
    from PIL import Image
    os.makedirs(directory, exist_ok=True)
    png = os.path.join(directory, stem + ".png")
    svg = os.path.join(directory, stem + ".svg")
    raw = io.BytesIO()
    fig.savefig(raw, format="png", dpi=DPI)
    raw.seek(0)
    with Image.open(raw) as image:
        image.convert("RGB").quantize(256).save(png, optimize=True)
    fig.savefig(svg, format="svg", dpi=DPI, metadata={"Date": None})
    return [png, svg]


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


def report_main(argv, doc, prog, make):
    """The command line of a report script: --input FILE --output-dir DIR
    [--labels A,B,...]; make(plt, input path, labels in table order) as for
    run. Returns the exit status."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="",
                        help="comma-separated trace labels, in table order")
    args = parser.parse_args(argv)
    order = [label for label in args.labels.split(",") if label]
    return run(prog, args.input, lambda plt: make(plt, args.input, order),
               args.output_dir)
