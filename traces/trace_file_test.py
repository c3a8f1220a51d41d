#!/usr/bin/env python3
"""Tests of trace_file.py: what load_trace and extract_patches make of a
trace, and the one-line message of each file they cannot read.

The messages of malformed contents, through the generator's command line,
are generate_table_test.py's; here the reading is tried on its own.
"""

import gzip
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import trace_file  # noqa: E402
from trace_file import BYTES, CODE_POINTS, TraceError  # noqa: E402


def trace(patches_by_txn, end="", **keys):
    obj = {"startContent": "", "endContent": end,
           "txns": [{"time": "t%d" % i, "patches": p}
                    for i, p in enumerate(patches_by_txn)]}
    obj.update(keys)
    return obj


class ExtractPatchesTest(unittest.TestCase):
    def test_patches_in_order_across_transactions(self):
        # Values as the file gives them, even outside the document; texts
        # as UTF-8; an empty transaction adds no record.
        checked = trace_file.extract_patches(trace(
            [[[0, 0, "ab"], [9, -2, "\u00e9"]], [], [[-1, 3, ""]],
             [[1, 0, "\U0001f600"]]], end="x\u20ac"))
        self.assertEqual(checked.patches, [
            (0, 0, b"ab"), (9, -2, b"\xc3\xa9"), (-1, 3, b""),
            (1, 0, b"\xf0\x9f\x98\x80")])
        self.assertEqual(checked.end_bytes, b"x\xe2\x82\xac")
        self.assertEqual(checked.txn_starts, [0, 2, 2, 3])

    def test_what_the_positions_count(self):
        # (keys of the trace, what its positions count)
        cases = [
            ({}, CODE_POINTS),
            ({"positions": "codepoints"}, CODE_POINTS),
            ({"positions": "bytes"}, BYTES),
        ]
        for keys, positions in cases:
            with self.subTest(keys=keys):
                self.assertEqual(
                    trace_file.extract_patches(trace([], **keys)).positions,
                    positions)

    def test_ascii_only_when_every_text_and_the_end_are(self):
        # (name, patches of one transaction, endContent, ascii). Both
        # readings of the values agree only on an ASCII trace.
        cases = [
            ("no text", [], "", True),
            ("ASCII, tabs and line feeds", [[0, 0, "a\tb\n"], [0, 0, "~"]],
             "~a\tb\n", True),
            ("a text that is not", [[0, 0, "a"], [1, 0, "\u00e9"]],
             "a\u00e9", False),
            ("a repeated text that is not", [[0, 0, "\u00e9"], [0, 1, "\u00e9"]],
             "\u00e9", False),
            ("only the end is not", [[0, 0, "a"]], "\u00e9", False),
            ("a text that is deleted again", [[0, 0, "\u20ac"], [0, 1, ""]],
             "", False),
        ]
        for name, patches, end, ascii in cases:
            with self.subTest(name):
                self.assertEqual(
                    trace_file.extract_patches(trace([patches], end)).ascii,
                    ascii)

    def test_problems_raise_one_line(self):
        # A few of generate_table_test's cases, to show that the reading
        # raises TraceError with the message alone, without the file.
        cases = [
            ([], 'top level is an array, expected an object'),
            (trace([[[0, 0, 1]]]),
             "record 0 (txn 0, patch 0): text is an integer, expected a string"),
            (trace([[[0, 0, "a"]], [[2**31, 0, ""]]]),
             "record 1 (txn 1, patch 0): position 2147483648 is outside the "
             "32-bit signed range"),
        ]
        for obj, message in cases:
            with self.subTest(message):
                with self.assertRaises(TraceError) as e:
                    trace_file.extract_patches(obj)
                self.assertEqual(str(e.exception), message)


class RecordNameTest(unittest.TestCase):
    def test_names_the_transaction_and_patch_of_a_record(self):
        # Transactions 1 and 3 are empty: a record is named after the
        # transaction that holds it, not an empty one that starts with it.
        txn_starts = [0, 2, 2, 3, 3]
        cases = [
            (0, "record 0 (txn 0, patch 0)"),
            (1, "record 1 (txn 0, patch 1)"),
            (2, "record 2 (txn 2, patch 0)"),
            (3, "record 3 (txn 4, patch 0)"),
            (5, "record 5 (txn 4, patch 2)"),
        ]
        for index, name in cases:
            with self.subTest(index=index):
                self.assertEqual(trace_file.record_name(index, txn_starts),
                                 name)


class LoadTraceTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def write(self, data):
        path = os.path.join(self.dir, "trace.json.gz")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_decodes_the_json_of_a_gzip_file(self):
        obj = trace([[[0, 0, "\u00e9\t"]]], "\u00e9\t", positions="codepoints")
        path = self.write(gzip.compress(json.dumps(obj).encode("utf-8")))
        self.assertEqual(trace_file.load_trace(path), obj)

    def test_files_it_cannot_read(self):
        good = gzip.compress(json.dumps(trace([])).encode())
        # (name, file bytes or None for the directory itself, message)
        cases = [
            ("a directory", None, "cannot read: Is a directory"),
            ("not gzip", b"{}", "not a gzip file"),
            ("cut short", good[:-6], "corrupt gzip data: "),
            ("not UTF-8", gzip.compress(b'["\xc3"]'), "not UTF-8 text at byte 2"),
            ("not JSON", gzip.compress(b'{"txns": 1,}'),
             "malformed JSON at line 1 column 12: "),
            ("nested too deeply", gzip.compress(b"[" * 100000),
             "malformed JSON: nested too deeply"),
            ("an integer of too many digits",
             gzip.compress(b"[" + b"9" * 5000 + b"]"), "cannot decode JSON: "),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.dir if data is None else self.write(data)
                with self.assertRaises(TraceError) as e:
                    trace_file.load_trace(path)
                self.assertTrue(str(e.exception).startswith(message),
                                str(e.exception))
                self.assertNotIn("\n", str(e.exception))
                self.assertNotIn(self.dir, str(e.exception))


if __name__ == "__main__":
    unittest.main()
