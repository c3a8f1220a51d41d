#!/usr/bin/env python3
"""Tests of identify_traces.py on small made-up traces: which file is taken
for a trace, and when a file is read again rather than its digest reused."""

import gzip
import hashlib
import io
import json
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import identify_traces  # noqa: E402

DOCUMENTS = {"One": "first document\n", "Two": "second \u20ac document\n"}
EXPECTED = {label: hashlib.sha256(text.encode()).hexdigest()
            for label, text in DOCUMENTS.items()}


def trace_bytes(document):
    # Stored, not compressed: documents of one length give files of one size.
    return gzip.compress(json.dumps(
        {"startContent": "", "endContent": document,
         "txns": [{"patches": [[0, 0, document]]}]}).encode(), compresslevel=0)


class IdentifyTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = os.path.join(scratch.name, "traces")
        os.mkdir(self.dir)
        self.cache_path = os.path.join(scratch.name, "build", "digests.json")

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def identify(self):
        cache = identify_traces.DigestCache(self.cache_path)
        result = identify_traces.identify(self.dir, EXPECTED, cache)
        cache.save()
        return result

    def test_which_file_is_taken(self):
        # (files, the file taken for each label, the files refused)
        one, two = trace_bytes(DOCUMENTS["One"]), trace_bytes(DOCUMENTS["Two"])
        cases = [
            ({"one.json.gz": one, "two.json.gz": two},
             {"One": "one.json.gz", "Two": "two.json.gz"}, []),
            # The usual name first, then the others by name.
            ({"b.json.gz": one, "one.json.gz": one, "a.json.gz": two,
              "c.json.gz": two},
             {"One": "one.json.gz", "Two": "a.json.gz"}, []),
            # Only *.json.gz files; files that are no trace are passed over.
            ({"one.json": one, "x.json.gz": b"plain", "y.json.gz": two},
             {"One": None, "Two": "y.json.gz"}, []),
            # A usual name must hold its own document, even when the right
            # one is there under another name.
            ({"one.json.gz": two, "two.json.gz": b"plain", "z.json.gz": one},
             {"One": "z.json.gz", "Two": None},
             [("one.json.gz", "One", EXPECTED["Two"], None),
              ("two.json.gz", "Two", None, "not a gzip file")]),
            ({"two.json.gz": gzip.compress(b'{"txns": []}')},
             {"One": None, "Two": None},
             [("two.json.gz", "Two", None, 'no "endContent"')]),
        ]
        for files, taken, refused in cases:
            with self.subTest(files=sorted(files)):
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))
                for name, data in files.items():
                    self.write(name, data)
                result = self.identify()
                self.assertEqual(result["traces"], {
                    label: name and os.path.join(self.dir, name)
                    for label, name in taken.items()})
                self.assertEqual(result["wrong"], [
                    {"file": os.path.join(self.dir, name), "label": label,
                     "sha256": found, "error": error,
                     "expected": EXPECTED[label]}
                    for name, label, found, error in refused])

    def test_no_such_directory(self):
        os.rmdir(self.dir)
        self.assertEqual(self.identify(), {
            "traces": {"One": None, "Two": None}, "wrong": [], "hashed": 0})

    def test_a_file_is_read_again_only_when_it_changed(self):
        path = self.write("one.json.gz", trace_bytes(DOCUMENTS["One"]))
        self.write("two.json.gz", trace_bytes(DOCUMENTS["Two"]))
        self.assertEqual(self.identify()["hashed"], 2)
        stamp = os.stat(self.cache_path).st_mtime_ns

        # (change, files read, the file taken for One)

        def same_size_other_document():
            st = os.stat(path)
            self.write("one.json.gz", trace_bytes("first documenT\n"))
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 10**9))
            self.assertEqual(os.stat(path).st_size, st.st_size)

        def other_size_same_time():
            st = os.stat(path)
            # The same document, with a second, empty gzip member after it.
            self.write("one.json.gz", trace_bytes(DOCUMENTS["One"])
                       + gzip.compress(b""))
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

        def corrupt_cache():
            with open(self.cache_path, "w") as f:
                f.write("{not json")

        steps = [("nothing", lambda: None, 0, path),
                 ("same size, later time", same_size_other_document, 1, None),
                 ("other size, same time", other_size_same_time, 1, path),
                 ("cache corrupt", corrupt_cache, 2, path)]
        for change, make, read, taken in steps:
            with self.subTest(change):
                make()
                result = self.identify()
                self.assertEqual(result["hashed"], read)
                self.assertEqual(result["traces"]["One"], taken)
        # The cache is rewritten only when something was read.
        self.assertNotEqual(os.stat(self.cache_path).st_mtime_ns, stamp)
        stamp = os.stat(self.cache_path).st_mtime_ns
        self.assertEqual(self.identify()["hashed"], 0)
        self.assertEqual(os.stat(self.cache_path).st_mtime_ns, stamp)

    def test_command_line(self):
        self.write("one.json.gz", trace_bytes(DOCUMENTS["One"]))
        figures = os.path.join(self.dir, "figures.json")
        with open(figures, "w") as f:
            json.dump({"traces": [{"label": label, "documentSha256": digest}
                                  for label, digest in EXPECTED.items()]}, f)
        out = io.StringIO()
        with redirect_stdout(out):
            status = identify_traces.main(
                ["--dir", self.dir, "--reference-figures", figures,
                 "--cache", self.cache_path])
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(out.getvalue()), {
            "traces": {"One": os.path.join(self.dir, "one.json.gz"),
                       "Two": None},
            "wrong": [], "hashed": 1})


if __name__ == "__main__":
    unittest.main()
