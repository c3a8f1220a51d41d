"""What the picture scripts (bench/bench_plot.py, app/stats/stats_plot.py)
share: matplotlib without a display, and writing a figure as PNG and SVG.

The PNG is reduced to a palette of 256 colours, which a chart of a few
colours loses nothing visible by and which keeps it small enough to commit;
its pixel size is that of the figure at its DPI. The SVG carries no date, so
two drawings of the same figures give the same file.
"""

import io
import os


class PlotError(Exception):
    """A picture could not be drawn; the message says why, in one line."""


def pyplot():
    """matplotlib.pyplot on the Agg backend, or PlotError without it."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from PIL import Image  # noqa: F401  (the PNG writer below)
    except ImportError as e:
        raise PlotError("matplotlib is needed (Debian: python3-matplotlib): %s"
                        % e) from None
    return plt


def save(fig, directory, stem, dpi):
    """Writes fig as directory/stem.png and directory/stem.svg and returns
    the two paths."""
    from PIL import Image
    os.makedirs(directory, exist_ok=True)
    png = os.path.join(directory, stem + ".png")
    svg = os.path.join(directory, stem + ".svg")
    raw = io.BytesIO()
    fig.savefig(raw, format="png", dpi=dpi)
    raw.seek(0)
    with Image.open(raw) as image:
        image.convert("RGB").quantize(256).save(png, optimize=True)
    fig.savefig(svg, format="svg", dpi=dpi, metadata={"Date": None})
    return [png, svg]
