#!/usr/bin/env python3
"""Checks the pages a reader follows: README.md and docs/*.md.

Every relative link and picture must name a file of the tree (and, for an
anchor, a heading of that page); every table and picture under
docs/results/ must say where it was measured: a Markdown file opens with the
commit, the machine and the command, a PNG carries the same in its
"provenance" text chunk. Outside docs/results/, no page may state a time:
a measured time goes stale with the next commit or the next machine, so the
pages point at the generated files instead.

    docs_links_test.py --source-dir DIR
"""

import argparse
import os
import re
import struct
import sys
import unittest
import zlib

ARGS = None
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^(```|~~~)")
# A time in prose: a number followed by a unit of time.
TIME = re.compile(r"(?<![\w.])\d+(?:\.\d+)?\s?(?:ms|µs|us|ns)\b")
PROVENANCE_LINES = ("Commit ", "Machine: ", "Command: ")  # provenance.HEADER_STARTS


def prose_lines(text, keep_code=False):
    """The lines of a Markdown text outside fenced code blocks, with their
    numbers; without inline code unless keep_code."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line.lstrip()):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line if keep_code else re.sub(r"`[^`]*`", "", line)


def anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, spaces as
    hyphens, punctuation dropped."""
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return {anchor(line.lstrip("#")) for _, line in prose_lines(text, True)
            if line.startswith("#")}


def png_text(path):
    """The tEXt chunks of a PNG, as {keyword: text}."""
    chunks = {}
    with open(path, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            raise ValueError("%s is not a PNG" % path)
        while True:
            head = f.read(8)
            if len(head) < 8:
                break
            length, kind = struct.unpack(">I4s", head)
            data = f.read(length)
            f.read(4)
            if kind == b"tEXt":
                key, _, value = data.partition(b"\0")
                chunks[key.decode("latin-1")] = value.decode("latin-1")
            elif kind == b"iTXt":
                key, _, rest = data.partition(b"\0")
                compressed, _method = rest[0], rest[1]
                _lang, _, rest = rest[2:].partition(b"\0")
                _key, _, value = rest.partition(b"\0")
                if compressed:
                    value = zlib.decompress(value)
                chunks[key.decode("latin-1")] = value.decode("utf-8")
            elif kind == b"IEND":
                break
    return chunks


def provenance_problem(path):
    """Why the generated file at path does not say where it was measured,
    or None."""
    if path.endswith(".md"):
        with open(path, encoding="utf-8") as f:
            head = [line for line in f.read().splitlines()[:12] if line]
        for start in PROVENANCE_LINES:
            if not any(line.startswith(start) for line in head):
                return "no line starting %r among its first lines" % start
        return None
    if path.endswith(".png"):
        text = png_text(path).get("provenance", "")
        for start in PROVENANCE_LINES:
            if start not in text:
                return "its provenance text chunk has no %r" % start
        return None
    return None


def pages(source_dir):
    docs = os.path.join(source_dir, "docs")
    found = [os.path.join(source_dir, "README.md")]
    for directory, _, files in os.walk(docs):
        found += [os.path.join(directory, name) for name in sorted(files)
                  if name.endswith(".md")]
    return found


class Pages(unittest.TestCase):
    def test_links_name_files_and_headings(self):
        for page in pages(ARGS.source_dir):
            with open(page, encoding="utf-8") as f:
                text = f.read()
            for number, line in prose_lines(text):
                for target in LINK.findall(line):
                    if re.match(r"[a-z]+:", target):
                        continue
                    where = "%s:%d: %s" % (os.path.relpath(page, ARGS.source_dir),
                                           number, target)
                    path, _, fragment = target.partition("#")
                    path = (os.path.normpath(os.path.join(os.path.dirname(page), path))
                            if path else page)
                    with self.subTest(where):
                        self.assertTrue(os.path.exists(path), "no such file")
                        if fragment and path.endswith(".md"):
                            self.assertIn(fragment, anchors(path), "no such heading")

    def test_generated_files_say_where_they_were_measured(self):
        results = os.path.join(ARGS.source_dir, "docs", "results")
        linked = set()
        for page in pages(ARGS.source_dir):
            with open(page, encoding="utf-8") as f:
                for _, line in prose_lines(f.read()):
                    for target in LINK.findall(line):
                        path = os.path.normpath(os.path.join(
                            os.path.dirname(page), target.partition("#")[0]))
                        if path.startswith(results + os.sep):
                            linked.add(path)
        self.assertTrue(linked, "no page links docs/results/")
        for path in sorted(linked):
            if not os.path.exists(path):
                continue  # the link test reports it
            with self.subTest(os.path.relpath(path, ARGS.source_dir)):
                self.assertIsNone(provenance_problem(path))

    def test_no_time_outside_the_generated_files(self):
        results = os.path.join(ARGS.source_dir, "docs", "results")
        for page in pages(ARGS.source_dir):
            if page.startswith(results + os.sep):
                continue
            with open(page, encoding="utf-8") as f:
                text = f.read()
            for number, line in prose_lines(text):
                with self.subTest("%s:%d" % (os.path.relpath(page, ARGS.source_dir), number)):
                    self.assertIsNone(TIME.search(line), line)


class Checks(unittest.TestCase):
    """The checks above on small made-up pages, so that each can fail."""

    def test_headings_keep_their_code(self):
        self.assertEqual(
            [line for _, line in prose_lines("# `a` b\n```\n# c\n```\n", True)],
            ["# `a` b"])

    def test_prose_skips_code(self):
        text = "a 3 ms\n```\n4 ms\n```\n`5 ms` b\n"
        self.assertEqual([TIME.search(line) is not None
                          for _, line in prose_lines(text)], [True, False])

    def test_anchor(self):
        self.assertEqual(anchor(" The benchmark: `replay-bench`"),
                         "the-benchmark-replay-bench")
        self.assertEqual(anchor("A/B, and noise"), "ab-and-noise")

    def test_links(self):
        self.assertEqual(LINK.findall("see [a](x.md#y) and ![p](r/p.png \"t\")"),
                         ["x.md#y", "r/p.png"])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.source_dir = os.path.abspath(ARGS.source_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
