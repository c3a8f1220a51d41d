#!/usr/bin/env python3
"""Runs replay-stats on the four recorded traces and checks every figure.

The expected values are the reference figures of the chunk buffer for the
Automerge, Tesk, Rust and Svelte traces: the state after the last patch, the
extremes after any one patch, how often each insertion row and deletion case
is taken, the chunks the seeks move during insertions, and the length and
SHA-256 digest of the final document. The rows of EXPECTED are in the order
of the JSON output, so they also fix its shape. The first three, the number
of patches and the length and digest of the document, are the traces'
reference figures, read from the file given as --reference-figures
(traces/reference_figures.json).

The "memory" section, what the chunk blocks cost, comes last. Its figures
depend on how the store lays out and reuses its blocks, not only on the
buffer's cases, but they are as deterministic as the rest: they are pinned
exactly too, so that a change in how the store copies or reuses blocks
shows, and they are also checked against what must hold for any such
store: bounds from the document and the block size, and agreement between
the figures.

--without-sha256 is for a replay-stats built without libcrypto: its objects
must then have no digest and its table must say that none was computed.
"""

import argparse
import json
import subprocess
import sys
import unittest

LABELS = ("Automerge", "Tesk", "Rust", "Svelte")

# (section, key): value for Automerge, Tesk, Rust, Svelte. Section None is the
# top level of the object. main() puts the rows of the reference figures in
# front.
EXPECTED = [
    ("final", "chunks", 136, 68, 79, 15),
    ("final", "left", 3, 25, 2, 3),
    ("final", "right", 133, 43, 77, 12),
    ("final", "cursor", 2213, 20698, 1070, 2361),
    ("final", "largestChunk", 1024, 1024, 2662, 3624),
    ("final", "smallestChunk", 96, 333, 9, 0),
    ("final", "emptyChunks", 0, 0, 0, 1),
    ("final", "chunksOver1024", 0, 0, 10, 5),
    ("final", "mergeablePairs", 0, 0, 1, 0),
    ("during", "mostChunks", 136, 71, 81, 18),
    ("during", "longestChunk", 1024, 13966, 69106, 14888),
    ("during", "patchesWithEmptyChunk", 587, 21, 10209, 2009),
    ("during", "mostEmptyChunks", 1, 1, 3, 2),
    ("insert", "A1", 1, 1, 1, 5),
    ("insert", "A2", 104900, 85423, 19242, 9231),
    ("insert", "A3", 0, 0, 0, 0),
    ("insert", "A4", 149, 122, 126, 84),
    ("insert", "A5", 0, 7, 12, 2),
    ("insert", "R-empty", 0, 0, 0, 0),
    ("insert", "R-end joined", 1152, 1370, 619, 127),
    ("insert", "R-end not joined", 4, 22, 13, 8),
    ("insert", "R1", 1232, 2105, 1143, 517),
    ("insert", "R2", 18, 34, 114, 12),
    ("insert", "R3", 0, 3, 20, 7),
    ("insert", "R4", 0, 0, 29, 5),
    ("insert", "L-empty", 0, 0, 0, 0),
    ("insert", "L-start joined", 12, 68, 147, 43),
    ("insert", "L-start not joined", 0, 8, 52, 1),
    ("insert", "L1", 74647, 39545, 13547, 7680),
    ("insert", "L2", 200, 143, 124, 45),
    ("insert", "L3", 0, 4, 41, 16),
    ("insert", "L4", 0, 0, 19, 3),
    ("insert", "SeekRight moved", 1855, 1672, 3994, 322),
    ("insert", "SeekLeft moved", 2057, 1796, 4157, 381),
    ("delete", "R1", 2, 26, 21, 2),
    ("delete", "R2", 0, 22, 18, 8),
    ("delete", "R3", 31, 75, 123, 29),
    ("delete", "R4", 1249, 1885, 1054, 437),
    ("delete", "R-empty", 0, 0, 0, 0),
    ("delete", "A", 28391, 760, 237, 94),
    ("delete", "S", 0, 119, 99, 39),
    ("delete", "L1", 14, 65, 96, 18),
    ("delete", "L2", 47762, 8958, 5395, 2571),
    ("delete", "L3", 14, 37, 76, 10),
    ("delete", "L4", 0, 74, 29, 19),
    ("delete", "L-empty", 0, 0, 0, 0),
    ("delete", "empty S pushed", 45752, 5716, 2412, 936),
    ("memory", "peakChunkBytes", 106979, 57379, 49620, 12610),
    ("memory", "peakBlocks", 136, 71, 69, 18),
    ("memory", "blocksAllocated", 928, 1181, 1360, 460),
    ("memory", "bytesCopied", 1078093, 1336671, 1322796, 477166),
    ("memory", "slabBytes", 393216, 262144, 262144, 131072),
]

MEMORY_KEYS = [key for section, key, *_ in EXPECTED if section == "memory"]
BLOCK_BYTES = 2048
MERGE_LIMIT = 1024

NOT_COMPUTED = "not computed (built without libcrypto)"

PROGRAM = None
WITHOUT_SHA256 = False


def reference_rows(path):
    """The rows of EXPECTED that the reference figures give."""
    with open(path, encoding="utf-8") as f:
        traces = json.load(f)["traces"]
    if [t["label"] for t in traces] != list(LABELS):
        raise SystemExit("%s: the traces must be %s, in that order"
                         % (path, ", ".join(LABELS)))
    return [(section, key, *[t[field] for t in traces])
            for section, key, field in [(None, "patches", "records"),
                                        ("document", "bytes", "documentBytes"),
                                        ("document", "sha256",
                                         "documentSha256")]]


def run(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True,
                          check=False, timeout=600)


def flatten(obj):
    """[(section, key, value)] of a parsed line, in its order, without the
    label."""
    out = []
    for key, value in obj.items():
        if key == "label":
            continue
        if isinstance(value, dict):
            out.extend((key, k, v) for k, v in value.items())
        else:
            out.append((None, key, value))
    return out


class ReferenceFigures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result = run("--json", *LABELS)
        cls.lines = cls.result.stdout.splitlines()
        cls.objects = [json.loads(line) for line in cls.lines]

    def test_one_line_per_trace_in_build_order(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.result.stderr, "")
        self.assertEqual([o["label"] for o in self.objects], list(LABELS))
        # "label" comes first in every object.
        for o in self.objects:
            self.assertEqual(next(iter(o)), "label")

    def test_lines_are_canonical_json(self):
        # Key order as parsed, ", " and ": " separators, nothing else.
        for line, obj in zip(self.lines, self.objects):
            self.assertEqual(json.dumps(obj), line)

    def test_every_figure(self):
        expected = [row for row in EXPECTED
                    if not (WITHOUT_SHA256 and row[1] == "sha256")]
        expected_keys = [(section, key) for section, key, *_ in expected]
        for column, obj in enumerate(self.objects):
            with self.subTest(label=obj["label"]):
                got = flatten(obj)
                self.assertEqual([(s, k) for s, k, _ in got], expected_keys)
                for (section, key, value), row in zip(got, expected):
                    want = row[2 + column]
                    self.assertIs(type(value), type(want), (section, key))
                    self.assertEqual(value, want, (section, key))

    def test_memory_figures_agree(self):
        for obj in self.objects:
            with self.subTest(label=obj["label"]):
                m = obj["memory"]
                for key in MEMORY_KEYS:
                    self.assertIs(type(m[key]), int, key)
                # Built chunks live one to a block and hold 1 to 1024 bytes.
                self.assertGreaterEqual(m["peakBlocks"], 1)
                self.assertLessEqual(m["peakChunkBytes"],
                                     m["peakBlocks"] * MERGE_LIMIT)
                self.assertGreaterEqual(m["peakChunkBytes"], m["peakBlocks"])
                self.assertGreaterEqual(m["blocksAllocated"], m["peakBlocks"])
                # Every byte of a built chunk was copied into it once.
                self.assertGreaterEqual(m["bytesCopied"], m["peakChunkBytes"])
                # Slabs come whole and hold every block in use at once.
                self.assertEqual(m["slabBytes"] % BLOCK_BYTES, 0)
                self.assertGreaterEqual(m["slabBytes"],
                                        m["peakBlocks"] * BLOCK_BYTES)
                # No more blocks in use than chunks at the busiest moment.
                self.assertLessEqual(m["peakBlocks"],
                                     obj["during"]["mostChunks"])


USAGE = "usage: replay-stats [--json] [--series [N]] [LABEL...]\n"


class CommandLine(unittest.TestCase):
    def test_unknown_label(self):
        result = run("--json", "Svelte", "Nosuchtrace")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        first, _, usage = result.stderr.partition("\n")
        prefix = ('replay-stats: no trace labelled "Nosuchtrace" in this '
                  'build; it has: ')
        self.assertTrue(first.startswith(prefix), first)
        # The build's labels, the four recorded ones among them in order.
        has = first[len(prefix):].split(" ")
        self.assertEqual([l for l in has if l in LABELS], list(LABELS))
        self.assertEqual(usage, USAGE)

    def test_unknown_option(self):
        result = run("--jsn")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr,
                         "replay-stats: unknown option --jsn\n" + USAGE)

    def test_help_tells_a_build_without_digests(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(USAGE + "\n"))
        self.assertEqual("libcrypto" in result.stdout, WITHOUT_SHA256)

    def test_labels_restrict_and_keep_build_order(self):
        result = run("--json", "svelte", "Rust")
        self.assertEqual(result.returncode, 0, result.stderr)
        labels = [json.loads(l)["label"] for l in result.stdout.splitlines()]
        self.assertEqual(labels, ["Rust", "Svelte"])

    def test_table_shows_the_json_figures(self):
        labels = ["Rust", "Svelte"]
        jsons = run("--json", *labels)
        table = run(*labels)
        self.assertEqual(table.returncode, 0, table.stderr)
        objects = [json.loads(l) for l in jsons.stdout.splitlines()]
        lines = table.stdout.splitlines()
        self.assertEqual(lines[0].split(), labels)

        # Every row that ends in one integer per trace, read top to bottom,
        # gives that trace's integer figures in JSON order.
        columns = [[] for _ in labels]
        for line in lines[1:]:
            cells = line.split()
            tail = cells[-len(labels):]
            if len(cells) > len(labels) and all(c.isdigit() for c in tail):
                for column, cell in zip(columns, tail):
                    column.append(int(cell))
        for obj, column in zip(objects, columns):
            numbers = [v for _, _, v in flatten(obj) if isinstance(v, int)]
            self.assertEqual(column, numbers, obj["label"])
            self.assertIn(f"  {obj['label']}", table.stdout)
            if WITHOUT_SHA256:
                self.assertNotIn("sha256", obj["document"])
                self.assertIn([obj["label"], *NOT_COMPUTED.split()],
                              [l.split() for l in lines])
                continue
            digest = obj["document"]["sha256"]
            self.assertEqual(
                [l.split() for l in lines if digest in l],
                [[obj["label"], digest]])


def main():
    global PROGRAM, WITHOUT_SHA256
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True,
                        help="path of the replay-stats program")
    parser.add_argument("--reference-figures", required=True,
                        help="the traces' reference figures "
                             "(traces/reference_figures.json)")
    parser.add_argument("--without-sha256", action="store_true",
                        help="replay-stats was built without libcrypto")
    args, rest = parser.parse_known_args()
    EXPECTED[:0] = reference_rows(args.reference_figures)
    PROGRAM = args.program
    WITHOUT_SHA256 = args.without_sha256
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
