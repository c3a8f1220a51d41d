"""What the tests of the picture scripts share: running a script, and the
pixel size a PNG file declares in its header, and the interpreter they run
the scripts with."""

import argparse
import struct
import subprocess

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    """(width, height) from the IHDR chunk, which must come first."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def run(python, script, *args):
    return subprocess.run([python, script, *args], capture_output=True,
                          text=True, check=False)


def python_argument():
    """The interpreter named by --python (one that has matplotlib), and the
    rest of the command line, for unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", required=True)
    args, rest = parser.parse_known_args()
    return args.python, rest
