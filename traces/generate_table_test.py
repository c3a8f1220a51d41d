#!/usr/bin/env python3
"""Tests of generate_table.py: the checks of its input and the tables it writes."""

import contextlib
import gzip
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "generate_table.py")
sys.path.insert(0, HERE)
import generate_table  # noqa: E402


def trace(patches_by_txn, end="", start=""):
    return {"startContent": start, "endContent": end,
            "txns": [{"time": "t%d" % i, "patches": p}
                     for i, p in enumerate(patches_by_txn)]}


def gz(obj):
    return gzip.compress(json.dumps(obj).encode("utf-8"))


def unescape_literals(source, name):
    """The bytes of the string literal that defines name::kTextBytes."""
    m = re.search(r"const char %s::kTextBytes\[\] =\n((?:    \".*\"\n?)+);"
                  % name, source)
    assert m, "no kTextBytes definition"
    pieces = re.findall(r'^    "(.*)"$', m.group(1), re.M)
    out = bytearray()
    for piece in pieces:
        i = 0
        while i < len(piece):
            if piece[i] == "\\":
                digits = piece[i + 1:i + 4]
                assert re.fullmatch("[0-7]{3}", digits), piece
                out.append(int(digits, 8))
                i += 4
            else:
                assert piece[i] not in '"?', piece
                out.append(ord(piece[i]))
                i += 1
    return bytes(out)


def parse_records(source, name):
    m = re.search(r"const PatchRecord %s::kRecords\[\] = \{\n(.*?)\n\};"
                  % name, source, re.S)
    assert m, "no kRecords definition"
    records = []
    for line in m.group(1).split("\n"):
        r = re.fullmatch(r"    \{(-?\d+), (-?\d+), (\d+), (\d+)\},", line)
        assert r, line
        records.append(tuple(int(x) for x in r.groups()))
    return records


class GeneratorCase(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def write_input(self, data, name="trace.json.gz"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_generator(self, path, label="Foo"):
        p = subprocess.run(
            [sys.executable, GENERATOR, "--label", label, "--input", path,
             "--output-dir", self.out],
            stdin=subprocess.DEVNULL, capture_output=True)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def generate(self, obj, label="Foo"):
        rc, out, err = self.run_generator(self.write_input(gz(obj)), label)
        self.assertEqual((rc, out, err), (0, "", ""))
        lower = label.lower()
        with open(os.path.join(self.out, lower + "_trace.h")) as f:
            header = f.read()
        with open(os.path.join(self.out, lower + "_trace.cc")) as f:
            source = f.read()
        return header, source


class MalformedInputTest(GeneratorCase):
    # (name, input bytes or None for a missing file, label, message part)
    CASES = [
        ("missing file", None, "Foo", "cannot read: No such file or directory"),
        ("not gzip", json.dumps(trace([])).encode(), "Foo", "not a gzip file"),
        ("truncated gzip", gz(trace([[[0, 0, "abc"]]], "abc"))[:-6], "Foo",
         "corrupt gzip data"),
        ("malformed JSON", gzip.compress(b'{"txns": [}'), "Foo",
         "malformed JSON at line 1 column 11"),
        ("not UTF-8", gzip.compress(b'{"a": "\xff"}'), "Foo",
         "not UTF-8 text at byte 7"),
        ("top level array", gz([]), "Foo",
         "top level is an array, expected an object"),
        ("missing txns", gz({"startContent": "", "endContent": ""}), "Foo",
         'missing key "txns"'),
        ("missing startContent", gz({"endContent": "", "txns": []}), "Foo",
         'missing key "startContent"'),
        ("endContent not a string",
         gz({"startContent": "", "endContent": 3, "txns": []}), "Foo",
         '"endContent" is an integer, expected a string'),
        ("txns not an array",
         gz({"startContent": "", "endContent": "", "txns": {}}), "Foo",
         '"txns" is an object, expected an array'),
        ("txn not an object",
         gz({"startContent": "", "endContent": "", "txns": [
             {"patches": []}, "txn"]}), "Foo",
         "txn 1: is a string, expected an object"),
        ("txn without patches",
         gz({"startContent": "", "endContent": "", "txns": [{"time": 0}]}),
         "Foo", 'txn 0: missing key "patches"'),
        ("patch too short", gz(trace([[[0, 0, "a"], [1, 0]]], "a")), "Foo",
         "record 1 (txn 0, patch 1): patch is an array of 2 elements, "
         "expected [position, deleteCount, text]"),
        ("patch not an array", gz(trace([[{"pos": 0}]])), "Foo",
         "record 0 (txn 0, patch 0): patch is an object"),
        ("boolean position",
         gz(trace([[[0, 0, "a"], [1, 0, "b"]], [], [[2, 0, "c"], [True, 0, "d"]]])),
         "Foo", "record 3 (txn 2, patch 1): position is a boolean, "
         "expected an integer"),
        ("float deleteCount", gz(trace([[[0, 1.0, "a"]]])), "Foo",
         "record 0 (txn 0, patch 0): deleteCount is a number with a fraction "
         "or exponent, expected an integer"),
        ("string position", gz(trace([[["0", 0, "a"]]])), "Foo",
         "record 0 (txn 0, patch 0): position is a string, expected an integer"),
        ("null text", gz(trace([[[0, 0, None]]])), "Foo",
         "record 0 (txn 0, patch 0): text is null, expected a string"),
        ("position above 32 bits", gz(trace([[[2**31, 0, "a"]]])), "Foo",
         "record 0 (txn 0, patch 0): position 2147483648 is outside the 32-bit "
         "signed range"),
        ("deleteCount below 32 bits", gz(trace([[[0, -2**31 - 1, "a"]]])), "Foo",
         "deleteCount -2147483649 is outside the 32-bit signed range"),
        ("unpaired surrogate",
         gzip.compress(b'{"startContent": "", "endContent": "",'
                       b' "txns": [{"patches": [[0, 0, "a\\ud800"]]}]}'),
         "Foo", "record 0 (txn 0, patch 0): text is not valid Unicode"),
        ("start not empty", gz(trace([], end="x", start="x")), "Foo",
         "startContent is not empty (1 characters)"),
        ("replay differs",
         gz(trace([[[0, 0, "hello"], [2, 2, "LL"]]], end="heLLo!")), "Foo",
         "replaying the patches does not give endContent: they first differ "
         "at byte 5 (replay 5 bytes, endContent 6 bytes)"),
        ("replay differs inside", gz(trace([[[0, 0, "abc"]]], end="abd")), "Foo",
         "first differ at byte 2 (replay 3 bytes, endContent 3 bytes)"),
        ("label not letters", gz(trace([])), "Foo_1",
         "label 'Foo_1' must be ASCII letters only"),
        ("label with a path separator", gz(trace([])), "../Foo",
         "label '../Foo' must be ASCII letters only"),
        ("label not ASCII", gz(trace([])), "\u00dcber",
         "label '\u00dcber' must be ASCII letters only"),
    ]

    def test_each_problem_has_its_own_message(self):
        for name, data, label, message in self.CASES:
            with self.subTest(name):
                path = (os.path.join(self.dir, "absent.json.gz") if data is None
                        else self.write_input(data))
                rc, out, err = self.run_generator(path, label)
                self.assertEqual(rc, 1)
                self.assertEqual(out, "")
                self.assertRegex(err, r"\A[^\n]*\n\Z", "one line")
                self.assertTrue(
                    err.startswith("generate_table: %s: " % path), err)
                self.assertIn(message, err)
                self.assertEqual(os.listdir(self.out), [])

    def test_directory_as_input(self):
        rc, _, err = self.run_generator(self.dir)
        self.assertEqual(rc, 1)
        self.assertEqual(err, "generate_table: %s: cannot read: Is a directory\n"
                         % self.dir)

    def test_limits_on_text_sizes(self):
        # The real limits need gigabytes of text; the checks are the same
        # with small ones.
        cases = [
            ("text too long", {"MAX_TEXT_BYTES": 3},
             trace([[[0, 0, "abc"], [0, 0, "abcd"]]], "abcdabc"),
             "record 1 (txn 0, patch 1): text of 4 bytes is longer than 3 bytes"),
            # Equal texts are stored once: abc + de fit in 5 bytes, f does not.
            ("texts total too much", {"MAX_TOTAL_TEXT_BYTES": 5},
             trace([[[0, 0, "abc"], [0, 0, "abc"], [0, 0, "de"]],
                    [[0, 0, "f"]]], "fdeabcabc"),
             "record 3 (txn 1, patch 0): the distinct texts total more than "
             "5 bytes"),
        ]
        for name, limits, obj, message in cases:
            with self.subTest(name):
                path = self.write_input(gz(obj))
                argv = ["--label", "Foo", "--input", path, "--output-dir",
                        self.out]
                err = io.StringIO()
                with mock.patch.multiple(generate_table, **limits), \
                        contextlib.redirect_stderr(err):
                    rc = generate_table.main(argv)
                self.assertEqual(rc, 1)
                self.assertEqual(err.getvalue(), "generate_table: %s: %s\n"
                                 % (path, message))
                self.assertEqual(os.listdir(self.out), [])
                # One byte more of room and the same trace is accepted.
                bigger = {k: v + 1 for k, v in limits.items()}
                with mock.patch.multiple(generate_table, **bigger):
                    self.assertEqual(generate_table.main(argv), 0)
                for f in os.listdir(self.out):
                    os.unlink(os.path.join(self.out, f))

    def test_unwritable_output_dir(self):
        path = self.write_input(gz(trace([])))
        blocker = os.path.join(self.dir, "file")
        open(blocker, "w").close()
        p = subprocess.run(
            [sys.executable, GENERATOR, "--label", "Foo", "--input", path,
             "--output-dir", blocker], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertRegex(p.stderr, r"\Agenerate_table: .*: cannot write .*\n\Z")

    def test_failed_run_keeps_previous_outputs(self):
        header, source = self.generate(trace([[[0, 0, "ab"]]], "ab"))
        rc, _, _ = self.run_generator(
            self.write_input(gz(trace([[[0, 0, "ab"]]], "abc"))))
        self.assertEqual(rc, 1)
        self.assertEqual(sorted(os.listdir(self.out)),
                         ["foo_trace.cc", "foo_trace.h"])
        with open(os.path.join(self.out, "foo_trace.h")) as f:
            self.assertEqual(f.read(), header)
        with open(os.path.join(self.out, "foo_trace.cc")) as f:
            self.assertEqual(f.read(), source)


class GeneratedTableTest(GeneratorCase):
    # Inserts at the start, the end and before the start, a removal inside,
    # one reaching past the end, a negative count, a record that does
    # nothing, texts that repeat and texts that need escapes.
    PATCHES = [
        [[0, 0, "ab"], [2, 0, "\t\n"]],
        [],
        [[1, 1, ""], [0, 0, "ab"], [-3, -1, 'q"\\?']],
        [[99, 5, "\u00e9\x01\x7f"], [0, 0, ""]],
    ]
    END = 'q"\\?aba\t\n\u00e9\x01\x7f'
    TEXTS = [b"ab", b"\t\n", b"", b"ab", b'q"\\?', b"\xc3\xa9\x01\x7f", b""]

    def test_records_and_shared_texts(self):
        header, source = self.generate(trace(self.PATCHES, self.END))
        self.assertEqual(parse_records(source, "FooTrace"), [
            (0, 0, 0, 2), (2, 0, 2, 2), (1, 1, 0, 0), (0, 0, 0, 2),
            (-3, -1, 4, 4), (99, 5, 8, 4), (0, 0, 0, 0)])
        self.assertIn(
            "const char FooTrace::kTextBytes[] =\n"
            '    "ab\\011\\012"\n'
            '    "q\\042\\134\\077\\303\\251\\001\\177";\n', source)
        text_bytes = unescape_literals(source, "FooTrace")
        for (_, _, offset, length), text in zip(
                parse_records(source, "FooTrace"), self.TEXTS):
            self.assertEqual(text_bytes[offset:offset + length], text)
        self.assertIn('#include "foo_trace.h"', source)

    def test_header_interface(self):
        header, _ = self.generate(trace(self.PATCHES, self.END))
        for line in [
                "#ifndef REPLAY_TRACES_GENERATED_FOO_TRACE_H_",
                "#include <cstddef>",
                '#include "traces/patch.h"',
                "namespace replay::traces {",
                "struct FooTrace {",
                '  static constexpr TraceLabel kLabel = "Foo";',
                "  static constexpr std::size_t kPatchCount = 7;",
                "  static const PatchRecord kRecords[];",
                "  static const char kTextBytes[];",
                "  static constexpr PatchTable<kPatchCount> Table() {",
                "    return PatchTable<kPatchCount>(kRecords, kTextBytes);"]:
            self.assertIn(line + "\n", header)

    def test_empty_table(self):
        header, source = self.generate(trace([[], []]), label="Nothing")
        self.assertIn("  static constexpr std::size_t kPatchCount = 0;\n", header)
        self.assertIn("  static constexpr const PatchRecord* kRecords = nullptr;\n",
                      header)
        self.assertNotIn("kRecords", source)
        self.assertIn('const char NothingTrace::kTextBytes[] =\n    "";\n', source)

    def test_long_text_over_many_lines(self):
        # Escapes followed by digits must keep their three digits apart.
        text = '?1"2\\3\t4\n5\x7f6' * 40
        _, source = self.generate(trace([[[0, 0, text]]], text))
        self.assertEqual(unescape_literals(source, "FooTrace"), text.encode())
        literal_lines = re.findall(r'^    ".*"', source, re.M)
        self.assertGreater(len(literal_lines), 40)
        self.assertLessEqual(max(map(len, literal_lines)), 90)

    def test_unchanged_output_is_not_rewritten(self):
        obj = trace([[[0, 0, "ab"]]], "ab")
        self.generate(obj)
        paths = [os.path.join(self.out, f) for f in ("foo_trace.h", "foo_trace.cc")]
        for p in paths:
            os.utime(p, (1000000000, 1000000000))
        self.generate(obj)
        self.assertEqual([os.stat(p).st_mtime for p in paths],
                         [1000000000, 1000000000])
        # A change in the records rewrites the source, not the header.
        _, source = self.generate(trace([[[0, 0, "ba"]]], "ba"))
        self.assertEqual(os.stat(paths[0]).st_mtime, 1000000000)
        self.assertNotEqual(os.stat(paths[1]).st_mtime, 1000000000)
        self.assertEqual(unescape_literals(source, "FooTrace"), b"ba")
        self.assertEqual(sorted(os.listdir(self.out)),
                         ["foo_trace.cc", "foo_trace.h"])


class ReplayTest(unittest.TestCase):
    def test_clamping(self):
        # (patches, document): removal ranges are cut to the document and
        # insertions outside it go to its nearer end.
        cases = [
            ([(0, 0, b"abc"), (-2, 3, b"")], b"bc"),
            ([(0, 0, b"abc"), (2, 9, b"")], b"ab"),
            ([(0, 0, b"abc"), (5, 2, b"")], b"abc"),
            ([(0, 0, b"abc"), (-5, 2, b"")], b"abc"),
            ([(0, 0, b"abc"), (1, -4, b"X")], b"aXbc"),
            ([(0, 0, b"abc"), (-9, 0, b"X")], b"Xabc"),
            ([(0, 0, b"abc"), (9, 0, b"X")], b"abcX"),
            ([(0, 0, b"abc"), (1, 1, b"XY")], b"aXYc"),
            ([(0, 0, b"abc"), (2, 5, b"XY")], b"abXY"),
            ([(0, 0, b"abc"), (-1, 9, b"XY")], b"XY"),
        ]
        for patches, document in cases:
            with self.subTest(patches=patches):
                self.assertEqual(generate_table.replay(patches), document)


if __name__ == "__main__":
    unittest.main()
