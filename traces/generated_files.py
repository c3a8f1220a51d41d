"""What the generators of C++ files share: the form of a trace label, and
the writing of their outputs, which replaces a file atomically and leaves it
untouched when its content is already up to date, so that nothing that
includes it is rebuilt for nothing.
"""

import os
import re
import tempfile

# A trace label: ASCII letters only. It names the table's type, header and
# program, so it must be a C++ identifier and a file name both.
LABEL_RE = re.compile(r"[A-Za-z]+")


def write_outputs(files):
    """Replaces each (path, content) whose content differs, atomically.

    All temporary files are written before any output is replaced, so a
    failure while writing leaves the previous outputs (or none) in place.
    """
    umask = os.umask(0)
    os.umask(umask)
    staged = []
    try:
        for path, content in files:
            data = content.encode("ascii")
            try:
                with open(path, "rb") as f:
                    if f.read() == data:
                        continue
            except OSError:
                pass
            fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path) or ".",
                                       prefix=os.path.basename(path) + ".",
                                       suffix=".tmp")
            staged.append((tmp, path))
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.chmod(tmp, 0o666 & ~umask)
        for tmp, path in staged:
            os.replace(tmp, path)
        staged = []
    finally:
        for tmp, _ in staged:
            try:
                os.unlink(tmp)
            except OSError:
                pass
