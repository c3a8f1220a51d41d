#!/usr/bin/env python3
"""Finds the four recorded traces in a directory by what they hold.

A trace is the file whose endContent, encoded as UTF-8, has the SHA-256
that traces/reference_figures.json gives for its label, whatever the file
is called: the collection of editing traces names its files otherwise than
this build does. The *.json.gz files of the directory are looked at in two
rounds: first the four usual names (<label in lower case>.json.gz), whose
files must be the traces they are named after, then every other file in
the order of its name, until each trace is found. A file that cannot be read
as a trace is passed over unless it has one of the usual names.

Decoding a trace takes most of a second for the largest of the four, so the
digests are kept in --cache, a JSON file in the build tree, keyed by the
file's absolute path, size and modification time; a file that has not
changed is not read again. The cache is rewritten (atomically) only when a
file was read.

Output, on stdout, one JSON object:
    {"traces": {"<Label>": "<path>" or null, ...},
     "wrong": [{"file": "<path>", "label": "<Label>",
                "sha256": "<hex>" or null, "error": "<why>" or null,
                "expected": "<hex>"}, ...],
     "hashed": <number of files read>}
"wrong" holds, in the order of the labels, each file under a usual name
that is not its trace: its digest, or why it has none. The exit status is 0
unless the arguments are wrong or the reference figures cannot be read.
"""

import argparse
import hashlib
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trace_file import TraceError, load_trace  # noqa: E402

CACHE_VERSION = 1
SUFFIX = ".json.gz"


def usual_name(label):
    return label.lower() + SUFFIX


def end_content_digest(path):
    """The SHA-256 of the file's endContent; raises TraceError."""
    trace = load_trace(path)
    if not isinstance(trace, dict) or "endContent" not in trace:
        raise TraceError('no "endContent"')
    end = trace["endContent"]
    if not isinstance(end, str):
        raise TraceError('"endContent" is not a string')
    try:
        return hashlib.sha256(end.encode("utf-8")).hexdigest()
    except UnicodeEncodeError:
        raise TraceError("endContent is not valid Unicode")


class DigestCache:
    """Digests (or why there is none) by path, size and modification time."""

    def __init__(self, path):
        self.path = path
        self.entries = {}
        self.hashed = 0
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            if data.get("version") == CACHE_VERSION:
                self.entries = dict(data["files"])
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            # Missing or unreadable: every file is read again.
            self.entries = {}

    def lookup(self, path):
        """(sha256, None) or (None, why) for the file at path."""
        try:
            st = os.stat(path)
        except OSError as e:
            return None, "cannot read: %s" % (e.strerror or e)
        entry = self.entries.get(path)
        if (isinstance(entry, dict) and entry.get("size") == st.st_size
                and entry.get("mtimeNs") == st.st_mtime_ns):
            return entry.get("sha256"), entry.get("error")
        self.hashed += 1
        try:
            digest, error = end_content_digest(path), None
        except TraceError as e:
            digest, error = None, str(e)
        self.entries[path] = {"size": st.st_size, "mtimeNs": st.st_mtime_ns,
                              "sha256": digest, "error": error}
        return digest, error

    def save(self):
        if self.hashed == 0:
            return
        files = {path: entry for path, entry in self.entries.items()
                 if os.path.exists(path)}
        directory = os.path.dirname(self.path) or "."
        os.makedirs(directory, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=directory,
                                   prefix=os.path.basename(self.path) + ".",
                                   suffix=".tmp")
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump({"version": CACHE_VERSION, "files": files}, f,
                          indent=1, sort_keys=True)
                f.write("\n")
            os.replace(tmp, self.path)
        except BaseException:
            os.unlink(tmp)
            raise


def identify(directory, expected, cache):
    """expected: {label: sha256}, in label order. Returns the output object."""
    traces = {label: None for label in expected}
    wrong = []
    try:
        names = sorted(name for name in os.listdir(directory)
                       if name.endswith(SUFFIX)
                       and os.path.isfile(os.path.join(directory, name)))
    except OSError:
        names = []
    usual = {usual_name(label): label for label in expected}
    for label, digest in expected.items():
        name = usual_name(label)
        if name not in names:
            continue
        path = os.path.join(directory, name)
        found, error = cache.lookup(path)
        if found == digest:
            traces[label] = path
        else:
            wrong.append({"file": path, "label": label, "sha256": found,
                          "error": error, "expected": digest})
    by_digest = {digest: label for label, digest in expected.items()}
    for name in names:
        if None not in traces.values():
            break
        if name in usual:
            continue
        path = os.path.join(directory, name)
        found, _ = cache.lookup(path)
        label = by_digest.get(found)
        if label is not None and traces[label] is None:
            traces[label] = path
    return {"traces": traces, "wrong": wrong, "hashed": cache.hashed}


def read_expected(path):
    with open(path, encoding="utf-8") as f:
        figures = json.load(f)
    return {t["label"]: t["documentSha256"] for t in figures["traces"]}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True,
                        help="the directory to look in (REPLAY_TRACE_DIR)")
    parser.add_argument("--reference-figures", required=True,
                        help="traces/reference_figures.json")
    parser.add_argument("--cache", required=True,
                        help="the digest cache, a JSON file in the build tree")
    args = parser.parse_args(argv)
    try:
        expected = read_expected(args.reference_figures)
    except (OSError, ValueError, KeyError, TypeError) as e:
        print("identify_traces: %s: %s" % (args.reference_figures, e),
              file=sys.stderr)
        return 1
    cache = DigestCache(os.path.abspath(args.cache))
    result = identify(os.path.abspath(args.dir), expected, cache)
    cache.save()
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
