#!/usr/bin/env python3
"""Tests of generate_table.py: the checks of its input and the tables it writes."""

import argparse
import contextlib
import gzip
import io
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "generate_table.py")
sys.path.insert(0, HERE)
import code_point_document  # noqa: E402
import generate_table  # noqa: E402
import trace_file  # noqa: E402


# The files of the four recorded traces by label; set from --recorded-trace.
RECORDED = {}
REAL_TRACES = ("Automerge", "Tesk", "Rust", "Svelte")

CONCURRENT = ("only sequential traces can be replayed: flatten it first (the "
              "collection of editing traces ships flattened copies, named "
              "*_flat)")


def trace(patches_by_txn, end="", start="", positions=None):
    obj = {"startContent": start, "endContent": end,
           "txns": [{"time": "t%d" % i, "patches": p}
                    for i, p in enumerate(patches_by_txn)]}
    if positions is not None:
        obj["positions"] = positions
    return obj


def apply_patches(document, patches):
    """The plain replay, on a str (code points) or on bytes."""
    as_text = isinstance(document, str)
    doc = list(document) if as_text else bytearray(document)
    for position, delete_count, text in patches:
        if delete_count >= 1:
            lo = max(position, 0)
            hi = min(position + delete_count, len(doc))
            if lo < hi:
                del doc[lo:hi]
        if text:
            at = min(max(position, 0), len(doc))
            doc[at:at] = list(text) if as_text else text
    return "".join(doc) if as_text else bytes(doc)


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
        ("no startContent: a concurrent trace",
         gz({"endContent": "", "txns": []}), "Foo",
         'a concurrent trace (no "startContent"); ' + CONCURRENT),
        ("kind concurrent",
         gz({"kind": "concurrent", "endContent": "a", "numAgents": 2,
             "txns": [{"parents": [], "numChildren": 1, "agent": 0,
                       "patches": [[0, 0, "a"]]}]}), "Foo",
         'a concurrent trace ("kind": "concurrent"); ' + CONCURRENT),
        ("kind concurrent with a startContent",
         gz(dict(trace([[[0, 0, "a"]]], "a"), kind="concurrent")), "Foo",
         'a concurrent trace ("kind": "concurrent"); ' + CONCURRENT),
        ("positions not a known unit", gz(trace([], positions="chars")), "Foo",
         '"positions" is "chars", expected "codepoints" or "bytes"'),
        ("positions not a string", gz(trace([], positions=1)), "Foo",
         '"positions" is an integer, expected "codepoints" or "bytes"'),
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
        ("unpaired surrogate in endContent",
         gzip.compress(b'{"startContent": "", "endContent": "\\udc80",'
                       b' "txns": []}'),
         "Foo", "endContent is not valid Unicode (unpaired surrogate at "
         "character 0)"),
        ("surrogates in the wrong order",
         gzip.compress(b'{"startContent": "", "endContent": "",'
                       b' "txns": [{"patches": [[0, 0, "\xc3\xa9"],'
                       b' [1, 0, "\\udd1e\\ud834"]]}]}'),
         "Foo", "record 1 (txn 0, patch 1): text is not valid Unicode "
         "(unpaired surrogate at character 0)"),
        # Values in range as code points and out of it in bytes:
        # CodePointTest.LIMIT_CASES.
        ("start not empty", gz(trace([], end="x", start="x")), "Foo",
         "startContent is not empty (1 characters)"),
        ("replay differs",
         gz(trace([[[0, 0, "hello"], [2, 2, "LL"]]], end="heLLo!")), "Foo",
         "replaying the patches does not give endContent: they first differ "
         "at byte 5 (replay 5 bytes, endContent 6 bytes)"),
        ("replay differs inside", gz(trace([[[0, 0, "abc"]]], end="abd")), "Foo",
         "first differ at byte 2 (replay 3 bytes, endContent 3 bytes)"),
        # A trace that counts bytes but does not say so.
        ("byte positions read as code points",
         gz(trace([[[0, 0, "\u00e9a"], [2, 0, "x"]]], end="\u00e9xa")), "Foo",
         "replaying the patches does not give endContent: they first differ "
         "at byte 2, character 1 (replay 4 bytes, endContent 4 bytes); "
         "positions and counts were read as code points (a trace that counts "
         'bytes declares "positions": "bytes")'),
        # Code points declared as bytes: the first patch that cuts a
        # character is named, by its position or by its deletion's end.
        ("code points read as bytes, position",
         gz(trace([[[0, 0, "\u00e9"], [1, 0, "x"]]], end="\u00e9x",
                  positions="bytes")), "Foo",
         "replaying the patches does not give endContent: they first differ "
         "at byte 1 (replay 3 bytes, endContent 3 bytes); the first record to "
         "cut a character is record 1 (txn 0, patch 1): its position 1 falls "
         "inside one"),
        ("code points read as bytes, deletion",
         gz(trace([[[0, 0, "\u20aca"]], [], [[0, 2, ""]]], end="a",
                  positions="bytes")), "Foo",
         "they first differ at byte 0 (replay 2 bytes, endContent 1 bytes); "
         "the first record to cut a character is record 1 (txn 2, patch 0): "
         "its deletion ends inside one, at byte 2"),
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
                with mock.patch.multiple(trace_file, **limits), \
                        contextlib.redirect_stderr(err):
                    rc = generate_table.main(argv)
                self.assertEqual(rc, 1)
                self.assertEqual(err.getvalue(), "generate_table: %s: %s\n"
                                 % (path, message))
                self.assertEqual(os.listdir(self.out), [])
                # One byte more of room and the same trace is accepted.
                bigger = {k: v + 1 for k, v in limits.items()}
                with mock.patch.multiple(trace_file, **bigger):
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


def table_patches(source, name):
    """The generated records as (position, deleteCount, text bytes)."""
    text_bytes = unescape_literals(source, name)
    return [(position, count, text_bytes[offset:offset + length])
            for position, count, offset, length in parse_records(source, name)]


class CodePointTest(GeneratorCase):
    UTF8_FIXTURE = os.path.join(HERE, "testdata", "utf8.json")

    def test_fixture_against_plain_replays(self):
        # The file is compressed as it is: one of its texts is a JSON
        # surrogate pair, one code point of four bytes.
        with open(self.UTF8_FIXTURE, "rb") as f:
            raw = f.read()
        self.assertIn(b'"\\ud834\\udd1e"', raw)
        obj = json.loads(raw)
        end = obj["endContent"]
        patches = [tuple(p) for txn in obj["txns"] for p in txn["patches"]]
        self.assertEqual(apply_patches("", patches), end)

        rc, out, err = self.run_generator(self.write_input(gzip.compress(raw)))
        self.assertEqual((rc, out, err), (0, "", ""))
        with open(os.path.join(self.out, "foo_trace.cc")) as f:
            records = table_patches(f.read(), "FooTrace")
        self.assertEqual([text.decode("utf-8") for _, _, text in records],
                         [text for _, _, text in patches])
        self.assertEqual(apply_patches(b"", records), end.encode("utf-8"))
        # Characters lie across the 1024-byte joins of the buffer.
        data = end.encode("utf-8")
        for boundary in (1024, 2048):
            self.assertEqual(data[boundary] & 0xC0, 0x80, boundary)

        # (record, code-point values, byte values)
        values = [
            # Backspacing over a 4-, a 3- and a 1-byte character.
            (9, (74, 1), (108, 4)),
            (10, (73, 1), (105, 3)),
            (11, (72, 1), (104, 1)),
            # Past the end: the 505 bytes that the characters so far add
            # to their count are added to the position.
            (13, (99999, 0), (100504, 0)),
            # Before the start: stays.
            (14, (-4, 0), (-4, 0)),
            # A negative count over three ASCII characters.
            (15, (30, -3), (41, -3)),
            # Twelve characters of 21 bytes.
            (16, (200, 12), (295, 21)),
            # From before the start to the end of the third character.
            (20, (-2, 5), (-2, 6)),
            # The last three characters (5 bytes) and 47 past the end.
            (21, (1456, 50), (2724, 52)),
            (23, (1461, 3), (2729, 3)),
        ]
        for index, given, written in values:
            self.assertEqual(patches[index][:2], given, index)
            self.assertEqual(records[index][:2], written, index)

    # Code points of 1 to 4 bytes, and texts long enough to fill and cut
    # the tiny blocks below.
    PIECES = ["a", "bc\n", "\u00e9", "\u00df", "\u20ac", "\u4e2d\u6587",
              "\U0001f600", "\U0001d11e"]

    def random_patches(self, rng, count, ascii_first):
        patches = []
        length = 0
        for i in range(count):
            position = rng.choice([
                rng.randint(0, length), rng.randint(0, length), 0, length,
                max(length - rng.randint(1, 6), 0), rng.randint(-6, -1),
                rng.randint(length + 1, length + 6)])
            delete_count = rng.choice([
                0, 0, 1, rng.randint(1, 12), rng.randint(length, length + 5),
                rng.randint(-4, -1)])
            pieces = self.PIECES[:2] if i < ascii_first else self.PIECES
            text = "".join(rng.choice(pieces) for _ in range(
                rng.choice([0, 1, 1, 1, 3, 40])))
            patches.append([position, delete_count, text])
            length = len(apply_patches("", [tuple(p) for p in patches]))
        return patches

    def test_random_edits_against_a_plain_string(self):
        # Each byte value is where its code point starts in the document at
        # its turn, or keeps its distance from the document outside it, and
        # the bytes written replay, patch by patch, to the string's bytes.
        rng = random.Random(1857)
        with mock.patch.multiple(code_point_document.CodePointDocument,
                                 BLOCK=4, MAX_BLOCK=8):
            for run in range(40):
                patches = self.random_patches(rng, 200, ascii_first=run % 15)
                checked = trace_file.extract_patches(
                    trace([patches], apply_patches("", map(tuple, patches))))
                written = generate_table.byte_patches(checked)
                text, data = "", b""
                for i, ((position, count, new), (byte_position, byte_count,
                                                 new_bytes)) in enumerate(
                                                     zip(patches, written)):
                    def byte_value(x):
                        if x < 0:
                            return x
                        if x > len(text):
                            return x + len(data) - len(text)
                        return len(text[:x].encode("utf-8"))
                    where = "run %d, record %d" % (run, i)
                    self.assertEqual(
                        (byte_position, byte_count, new_bytes),
                        (byte_value(position),
                         byte_value(position + count) - byte_value(position),
                         new.encode("utf-8")), where)
                    text = apply_patches(text, [(position, count, new)])
                    data = apply_patches(data, [written[i]])
                    self.assertEqual(data, text.encode("utf-8"), where)

    M = 2**31 - 1
    # Values near the top of the 32-bit range, read as code points: (name;
    # the top of the range, M or a small one in its place where M would
    # need a document of 2^31 bytes; the patches of one transaction;
    # endContent; the last record's (position, deleteCount), or the message
    # that refuses the trace). "\u20acab" is 3 characters and 5 bytes.
    LIMIT_CASES = [
        # A deletion that runs past the end ends anywhere past it within
        # the range: unchanged, this one would end at byte 2^31 + 1.
        ("past the end to the top of the range", M,
         [[0, 0, "\u20acab"], [1, M - 1, ""]], "\u20ac", (3, M - 3)),
        ("from past the end to the top of the range", M,
         [[0, 0, "\u20acab"], [4, M - 4, ""]], "\u20acab", (6, M - 6)),
        # Its count in bytes is held to the range too.
        ("from before the start to past the end", M,
         [[0, 0, "\u20ac"], [-1, M, ""]], "", (-1, M)),
        ("past the end, its end in bytes in range", M,
         [[0, 0, "\u20acab"], [1, M - 4, ""]], "\u20ac", (3, M - 4)),
        # The trace's own end leaves the range: written as it is, so that
        # the replay reports Overflow as the trace does, or refused when the
        # count in bytes does not fit.
        ("the trace's end out of range", M,
         [[0, 0, "\u20acab"], [1, M, ""]], "\u20ac", (3, M)),
        ("the trace's end out of range, its count in bytes too", M,
         [[0, 0, "a\u20ac"], [1, M, ""]], "a",
         "record 1 (txn 0, patch 1): deleteCount 2147483647 is 2147483649 "
         "bytes, outside the 32-bit signed range"),
        # Past the end a position keeps its distance; a count of 0 or less
        # removes nothing and is not added to it.
        ("a position out of range in bytes", M,
         [[0, 0, "\u20ac"], [M - 1, 0, "x"]], "\u20acx",
         "record 1 (txn 0, patch 1): position 2147483646 is byte offset "
         "2147483648, outside the 32-bit signed range"),
        ("a negative count at the top of the range", M,
         [[0, 0, "\u20acab"], [M - 2, -5, "x"]], "\u20acabx", (M, -5)),
        # No value past the end fits: a deletion from the top of the range,
        # and (under a small limit) one whose count cannot reach past the
        # end from before the start, against one that can.
        ("a deletion from the top of the range", M,
         [[0, 0, "\u20ac"], [M - 2, 1, ""]], "\u20ac",
         "record 1 (txn 0, patch 1): the deletion of 1 at position "
         "2147483645 ends at byte offset 2147483648, outside the 32-bit "
         "signed range"),
        ("no count reaches past the end", 12,
         [[0, 0, "\u20ac\u20ac\u20aca"], [-3, 12, ""]], "",
         "record 1 (txn 0, patch 1): deleteCount 12 is 18 bytes, outside "
         "the 32-bit signed range"),
        ("a count reaches past the end", 12,
         [[0, 0, "\u20ac\u20ac\u20aca"], [-1, 12, ""]], "", (-1, 12)),
    ]

    def test_values_at_the_limit_of_the_range(self):
        for name, limit, patches, end, expected in self.LIMIT_CASES:
            # The top of the range as the checks of the values in bytes
            # and the document's mapping of them both see it.
            with self.subTest(name), \
                    mock.patch.object(generate_table, "INT32_MAX", limit), \
                    mock.patch.object(code_point_document, "INT32_MAX", limit):
                obj = trace([patches], end)
                if isinstance(expected, str):
                    with self.assertRaises(trace_file.TraceError) as e:
                        generate_table.build_table(obj)
                    self.assertEqual(str(e.exception), expected)
                    continue
                # build_table also replays the records to endContent.
                records, _ = generate_table.build_table(obj)
                self.assertEqual(records[-1][:2], expected)
                # The sum the replay makes leaves the range exactly where
                # the trace's does.
                position, count, _ = patches[-1]
                self.assertEqual(expected[0] + expected[1] > limit,
                                 position + count > limit)

    def test_readings_agree_on_an_ascii_trace(self):
        # Out of range and negative values are written as they are.
        patches = [[[0, 0, "abc\n"], [9, 0, "xyz"], [-5, 0, "<"]],
                   [[2, -3, "\t"], [-2, 4, ""], [6, 99, ">"], [3, 0, ""]]]
        end = "\tbc\nxy>"
        outputs = []
        for positions in (None, "codepoints", "bytes"):
            outputs.append(self.generate(trace(patches, end,
                                               positions=positions)))
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[2], outputs[0])
        self.assertEqual(
            [r[:2] for r in parse_records(outputs[0][1], "FooTrace")],
            [tuple(p[:2]) for txn in patches for p in txn])

    def test_codepoints_may_be_declared(self):
        patches = [[[0, 0, "\u00e9\u20ac"], [1, 1, "e"], [9, 0, "!"]]]
        end = "\u00e9e!"
        implicit = self.generate(trace(patches, end))
        self.assertEqual(
            self.generate(trace(patches, end, positions="codepoints")),
            implicit)
        self.assertEqual(
            [r[:2] for r in parse_records(implicit[1], "FooTrace")],
            [(0, 0), (2, 3), (10, 0)])

    def test_byte_trace_may_cut_a_character_that_it_mends(self):
        # Read as given: the cut is mended before the end, so the trace
        # builds, with its values unchanged.
        patches = [[[0, 0, "\u00e9"], [1, 0, "x"]], [[1, 1, ""]]]
        _, source = self.generate(trace(patches, "\u00e9", positions="bytes"))
        self.assertEqual(table_patches(source, "FooTrace"),
                         [(0, 0, b"\xc3\xa9"), (1, 0, b"x"), (1, 1, b"")])


class RecordedTracesTest(GeneratorCase):
    """The four recorded traces, when the build has them."""

    # Each letter becomes a character of two, three or four bytes; the
    # code-point positions of a trace stay right.
    WIDER = str.maketrans({"e": "\u00e9", "t": "\u20ac", "a": "\U0001f600",
                           "o": "\u4e2d"})

    def traces(self):
        for label in REAL_TRACES:
            path = RECORDED.get(label)
            with self.subTest(label):
                if path is None:
                    self.skipTest("no --recorded-trace %s=PATH" % label)
                if not os.path.exists(path):
                    self.skipTest("%s is missing" % path)
                yield label, path

    def test_both_readings_give_identical_tables(self):
        # The traces are ASCII, so reading their values as code points
        # must write exactly the table that reading them as bytes does.
        for label, path in self.traces():
            as_bytes = trace_file.load_trace(path)
            as_bytes["positions"] = "bytes"
            copy_dir = os.path.join(self.dir, label)
            os.mkdir(copy_dir)
            copy = os.path.join(copy_dir, os.path.basename(path))
            with open(copy, "wb") as f:
                f.write(gzip.compress(json.dumps(as_bytes).encode(),
                                      compresslevel=1))
            outputs = []
            for input_path in (path, copy):
                rc, out, err = self.run_generator(input_path, label)
                self.assertEqual((rc, out, err), (0, "", ""))
                files = {}
                for name in sorted(os.listdir(self.out)):
                    with open(os.path.join(self.out, name), "rb") as f:
                        files[name] = f.read()
                    os.unlink(os.path.join(self.out, name))
                outputs.append(files)
            lower = label.lower()
            self.assertEqual(sorted(outputs[0]),
                             [lower + "_trace.cc", lower + "_trace.h"])
            self.assertTrue(outputs[0] == outputs[1],
                            "%s: the two readings differ" % label)

    def test_wider_characters(self):
        # The edits of a real trace over characters of several bytes: the
        # table must replay to the wider endContent.
        for label, path in self.traces():
            obj = trace_file.load_trace(path)
            obj["endContent"] = obj["endContent"].translate(self.WIDER)
            for txn in obj["txns"]:
                for patch in txn["patches"]:
                    patch[2] = patch[2].translate(self.WIDER)
            records, text_bytes = generate_table.build_table(obj)
            document = apply_patches(b"", (
                (position, count, text_bytes[offset:offset + length])
                for position, count, offset, length in records))
            self.assertTrue(document == obj["endContent"].encode("utf-8"),
                            "%s: the table does not replay to endContent"
                            % label)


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
    parser = argparse.ArgumentParser()
    parser.add_argument(
        "--recorded-trace", action="append", default=[], metavar="LABEL=PATH",
        help="the file of one of the four recorded traces, as the build "
             "found it; by default <label>.json.gz in ../shared/traces")
    args, rest = parser.parse_known_args()
    RECORDED = dict(entry.split("=", 1) for entry in args.recorded_trace)
    if not args.recorded_trace:
        RECORDED = {label: os.path.join(HERE, os.pardir, os.pardir, "shared",
                                        "traces", label.lower() + ".json.gz")
                    for label in REAL_TRACES}
    unittest.main(argv=sys.argv[:1] + rest)
