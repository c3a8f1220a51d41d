#!/usr/bin/env python3
"""Tests of code_point_document.py: CodePointDocument against a plain
Python string, edit by edit, with blocks small enough that every edit meets
several, and the shape of its blocks after every edit.
"""

import os
import random
import sys
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from code_point_document import CodePointDocument  # noqa: E402

M = 2**31 - 1

# Characters of 1 to 4 bytes, a line feed among them.
PIECES = ["a", "bc\n", "\u00e9", "\u00df", "\u20ac", "\u4e2d\u6587",
          "\U0001f600", "\U0001d11e"]


def plain_edit(text, position, delete_count, new):
    """The rule of a patch over a str: the oracle."""
    if delete_count >= 1:
        lo = max(position, 0)
        hi = min(position + delete_count, len(text))
        if lo < hi:
            text = text[:lo] + text[hi:]
    if new:
        at = min(max(position, 0), len(text))
        text = text[:at] + new + text[at:]
    return text


def byte_value(text, x):
    """Code point x of text as a byte value: its offset inside the text, its
    distance kept outside it."""
    if x < 0:
        return x
    if x > len(text):
        return x + len(text.encode("utf-8")) - len(text)
    return len(text[:x].encode("utf-8"))


class CodePointDocumentTest(unittest.TestCase):
    def check_shape(self, document, text, where):
        blocks, sizes = document.blocks, document.sizes
        self.assertEqual("".join(blocks), text, where)
        self.assertEqual(sizes, [len(b.encode("utf-8")) for b in blocks], where)
        self.assertEqual((document.chars, document.bytes),
                         (len(text), len(text.encode("utf-8"))), where)
        # The cursor's block and the characters and bytes before it.
        i = document.block
        self.assertTrue(0 <= i < len(blocks), where)
        self.assertEqual((document.block_chars, document.block_bytes),
                         (sum(map(len, blocks[:i])), sum(sizes[:i])), where)
        # No block past the limit, and none empty but the only one.
        self.assertLessEqual(max(map(len, blocks)), document.MAX_BLOCK, where)
        if len(blocks) > 1:
            self.assertNotIn("", blocks, where)

    def test_random_edits_against_a_plain_string(self):
        rng = random.Random(2213)
        with mock.patch.multiple(CodePointDocument, BLOCK=4, MAX_BLOCK=8):
            for run in range(30):
                start = "".join(rng.choice(PIECES)
                                for _ in range(rng.choice([0, 1, 7, 30])))
                text = start
                document = CodePointDocument(text)
                self.check_shape(document, text, "run %d, start" % run)
                for i in range(150):
                    n = len(text)
                    position = rng.choice([
                        rng.randint(0, n), rng.randint(0, n), 0, n,
                        max(n - rng.randint(1, 6), 0), rng.randint(-6, -1),
                        rng.randint(n + 1, n + 6)])
                    delete_count = rng.choice([
                        0, 0, 1, rng.randint(1, 12), rng.randint(n, n + 5),
                        rng.randint(-4, -1)])
                    new = "".join(rng.choice(PIECES) for _ in range(
                        rng.choice([0, 1, 1, 3, 12])))
                    where = "run %d, edit %d" % (run, i)
                    written = document.edit(position, delete_count, new,
                                            len(new.encode("utf-8")))
                    start_byte = byte_value(text, position)
                    self.assertEqual(written, (
                        start_byte,
                        byte_value(text, position + delete_count) - start_byte),
                        where)
                    text = plain_edit(text, position, delete_count, new)
                    self.check_shape(document, text, where)

    def test_long_text_is_cut_into_blocks(self):
        # (start, its blocks) with blocks of four characters.
        cases = [
            ("", [""]),
            ("abc", ["abc"]),
            ("abcd\u20ac", ["abcd", "\u20ac"]),
            ("\u00e9" * 9, ["\u00e9" * 4, "\u00e9" * 4, "\u00e9"]),
        ]
        with mock.patch.multiple(CodePointDocument, BLOCK=4, MAX_BLOCK=8):
            for start, blocks in cases:
                with self.subTest(start=start):
                    self.assertEqual(CodePointDocument(start).blocks, blocks)

    def test_deletions_past_the_end_stay_in_the_range(self):
        # (start, patch, its values in bytes). "\u20acab" is 3 characters
        # and 5 bytes: past its end every value counts 2 bytes more, except
        # where that would carry a deletion's end past 2^31 - 1.
        cases = [
            ("\u20acab", (9, 0, ""), (11, 0)),
            ("\u20acab", (9, 2, ""), (11, 2)),
            ("\u20acab", (1, M - 1, ""), (3, M - 3)),
            ("\u20acab", (4, M - 4, ""), (6, M - 6)),
            ("\u20ac", (-1, M, ""), (-1, M)),
            # The end in code points is out of the range already: kept.
            ("\u20acab", (1, M, ""), (3, M)),
        ]
        for start, (position, count, new), written in cases:
            with self.subTest(start=start, patch=(position, count)):
                document = CodePointDocument(start)
                self.assertEqual(document.edit(position, count, new, len(new)),
                                 written)


if __name__ == "__main__":
    unittest.main()
