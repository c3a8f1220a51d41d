#!/usr/bin/env python3
"""Runs profile_report.py, scale_report.py and limits_report.py on made-up
outputs of replay-profile, replay-scale and replay-limits: the tables'
figures and shape, the files written and the pixel size of each PNG, the
run's commit and machine under each table and picture, what the pictures
name, and the one line each gives for an input it cannot read.

    questions_report_test.py --python PYTHON_WITH_MATPLOTLIB
"""

import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plot_test_util  # noqa: E402
from plot_test_util import (  # noqa: E402
    assert_provenance, assert_refused, head_commit, png_size, run_script,
    svg_texts)

PROFILE = os.path.join(HERE, "profile_report.py")
SCALE = os.path.join(HERE, "scale_report.py")
LIMITS = os.path.join(HERE, "limits_report.py")


def klass(delete, insert, seek, patches, cycles, median, general=None):
    # A patch whose seek moved chunks, or of a row other than A2 and L2, is
    # one the general path took, unless said otherwise.
    if general is None:
        general = seek or (delete or "L2") != "L2" or (insert or "A2") != "A2"
    return {"delete": delete, "insert": insert, "seek": seek,
            "general": general, "patches": patches, "moved": 3 * patches if seek else 0,
            "cycles": cycles, "median": median}


# The context every line of a run carries: a run pinned to two CPUs of
# eight, in UTC.
CONTEXT = {"date": "2026-12-24T06:05:00+00:00", "num_cpus": 8,
           "cpus_usable": "2,6", "load_avg": [1.5, 0.75, 0.25]}
# How the machine line under its table and picture ends.
MACHINE_END = ("; GNU 12.2.0, Release build; CPUs 2,6 usable (2 of 8); "
               "load average 1.50 0.75 0.25")


def profile(label, classes):
    return {"label": label, "patches": sum(c["patches"] for c in classes),
            "repetitions": 5, "counter": "tsc", "counterOverhead": 40,
            "cycles": sum(c["cycles"] for c in classes), "classes": classes,
            "context": CONTEXT}


# Two traces: in Tesk a fifth of the patches, those of which the general
# path took a half, a third of them L2 deletions, take 60% of the cycles; in
# Rust a class of 0.5% of the cycles goes to "other".
PROFILES = [
    profile("Rust", [klass(None, "A2", False, 800, 39800, 50),
                     klass(None, "R1", True, 200, 200, 1)]),
    profile("Tesk", [klass(None, "A2", False, 600, 30000, 50),
                     klass("L2", None, False, 200, 10000, 40),
                     klass("L2", None, False, 100, 10000, 100, general=True),
                     klass("R4", "A2", False, 50, 25000, 500),
                     klass(None, "R1", True, 50, 25000, 500)]),
]


def point(family, trace, copies, size, structure, ns):
    return {"family": family, "trace": trace, "copies": copies,
            "bytes": size, "patches": 100, "structure": structure,
            "nsPerPatch": [ns, ns * 2, ns / 2], "median": ns,
            "context": CONTEXT}


# Scattered: the chunk buffer grows as the size (slope 1), the rope as its
# square root (slope 0.5) and crosses it at 64 KB; sessions: flat.
POINTS = ([point("scattered", None, 1, s, "ChunkBuffer", s / 1024.0)
           for s in (16384, 65536, 262144)] +
          [point("scattered", None, 1, s, "SgiRope", 32.0 * (s / 16384) ** 0.5)
           for s in (16384, 65536, 262144)] +
          [point("sessions", "Tesk", k, 1000 * k, st, 7.0)
           for k in (1, 2, 4) for st in ("ChunkBuffer", "SgiRope")])


def limit_line(trace, limit, median, copied):
    stats = {"patches": 100,
             "final": {"chunks": 40 - limit // 128},
             "during": {"mostChunks": 50 - limit // 128},
             "memory": {"bytesCopied": copied, "blocksAllocated": limit // 16,
                        "peakChunkBytes": 3000}}
    return {"trace": trace, "structure": "ChunkBuffer", "limit": limit,
            "ms": [median, median * 2, median / 2], "median": median,
            "generalPath": {"delete": limit // 64, "insert": limit // 32},
            "longestBuiltChunk": limit, "stats": stats, "context": CONTEXT}


def gap_line(trace, median):
    return {"trace": trace, "structure": "GapBuffer", "limit": None,
            "ms": [median], "median": median, "context": CONTEXT}


# Tesk is fastest at the programs' limit, Rust at 2048 (25 % faster than at
# 1024); the lines come in no order.
LIMIT_LINES = [limit_line("Rust", 1024, 1.2, 4096),
               limit_line("Tesk", 2048, 1.8, 2 << 20),
               limit_line("Tesk", 512, 2.0, 1000),
               limit_line("Tesk", 1024, 1.5, 1536),
               gap_line("Tesk", 1.25),
               limit_line("Rust", 512, 1.0 + 0.5, 2048),
               limit_line("Rust", 2048, 0.9, 8192),
               gap_line("Rust", 1.0)]


def lines(objects):
    return "".join(json.dumps(o) + "\n" for o in objects)


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.input = os.path.join(self.dir.name, "in.jsonl")
        self.out = os.path.join(self.dir.name, "out")

    def report(self, script, content):
        with open(self.input, "w") as f:
            f.write(content)
        return run_script(script, "--input", self.input, "--output-dir",
                          self.out, "--labels", "Tesk,Rust", "--compiler",
                          "GNU 12.2.0", "--build-type", "Release")

    def written(self, result, stem):
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [stem + ".md", stem + ".png", stem + ".svg"]
        self.assertEqual(sorted(os.listdir(self.out)), names)
        self.assertEqual(result.stdout.split(),
                         [os.path.join(self.out, n) for n in names])
        self.assertEqual(png_size(os.path.join(self.out, stem + ".png")),
                         (1200, 650))
        with open(os.path.join(self.out, stem + ".md")) as f:
            return f.read()

    def rows(self, text):
        """{first cell: other cells} of the table lines, all of the same
        width as the head."""
        table = [line for line in text.splitlines() if line.startswith("|")]
        width = table[0].count("|")
        for line in table:
            self.assertEqual(line.count("|"), width, line)
        return {cells[0]: cells[1:] for cells in
                ([c.strip() for c in line.strip("|").split("|")]
                 for line in table[2:])}

    def test_profile_table_and_picture(self):
        text = self.written(self.report(PROFILE, lines(PROFILES)), "profile")
        head = text.splitlines()[0]
        self.assertTrue(head.startswith("| Patches that took | Tesk: patches"),
                        head)
        rows = self.rows(text)
        # Tesk first, as --labels orders; classes by largest share.
        self.assertEqual(list(rows)[:5], [
            "insert A2", "delete R4, insert A2, general path",
            "insert R1, seek, general path", "delete L2",
            "delete L2, general path"])
        self.assertEqual(rows["insert A2"],
                         ["60.0%", "30.0%", "50", "80.0%", "99.5%", "50"])
        self.assertEqual(rows["delete L2"],
                         ["20.0%", "10.0%", "40", "", "", ""])
        self.assertEqual(rows["delete L2, general path"],
                         ["10.0%", "10.0%", "100", "", "", ""])
        self.assertEqual(rows["insert R1, seek, general path"],
                         ["5.0%", "25.0%", "500", "20.0%", "0.5%", "1"])
        # The paths by what the patches took, not by their rows.
        self.assertEqual(rows["done by the fast paths alone"],
                         ["80.0%", "40.0%", "", "80.0%", "99.5%", ""])
        self.assertEqual(rows["a half taken by the general path"],
                         ["20.0%", "60.0%", "", "20.0%", "0.5%", ""])
        self.assertEqual(rows["**all patches**"],
                         ["1000", "0.10 M", "50", "1000", "0.04 M", "50"])

    def test_scale_table_and_picture(self):
        text = self.written(self.report(SCALE, lines(POINTS)), "scale")
        rows = self.rows(text.split("\n\n")[0])
        self.assertEqual(rows, {"ChunkBuffer": ["1.00", "0.00"],
                                "SgiRope": ["0.50", "0.00"]})
        self.assertIn("| ChunkBuffer | 16 | 64 | 256 |", text)
        self.assertIn("| SgiRope | 32 | 64 | 128 |", text)
        self.assertIn("- ChunkBuffer is slower than SgiRope at every size "
                      "from 256 KB on.", text)

    def test_limits_table_and_picture(self):
        text = self.written(self.report(LIMITS, lines(LIMIT_LINES)),
                            "limits")
        blocks = text.split("\n\n")
        # Tesk first, as --labels orders.
        self.assertEqual(blocks[0], "**Tesk** (GapBuffer: 1.250 ms)")
        self.assertEqual(self.rows(blocks[1]), {
            "512": ["2.000", "1.60", "8 + 16", "1000 B", "32", "2.9 KB",
                    "36", "46"],
            "**1024**": ["1.500", "1.20", "16 + 32", "1.5 KB", "64",
                         "2.9 KB", "32", "42"],
            "2048": ["1.800", "1.44", "32 + 64", "2.0 MB", "128", "2.9 KB",
                     "24", "34"]})
        self.assertEqual(blocks[2], "**Rust** (GapBuffer: 1.000 ms)")
        self.assertEqual(self.rows(blocks[3])["2048"][:2], ["0.900", "0.90"])
        self.assertIn("- Tesk: 1024 bytes (1.500 ms)\n", text)
        self.assertIn("- Rust: 2048 bytes (0.900 ms, 25 % faster than at "
                      "1024)\n", text)

    def test_limits_names_the_structures_its_input_names(self):
        renamed = [dict(line, structure="Cord" if line["limit"] is None
                        else "Pieces") for line in LIMIT_LINES]
        text = self.written(self.report(LIMITS, lines(renamed)), "limits")
        blocks = text.split("\n\n")
        self.assertEqual(blocks[0], "**Tesk** (Cord: 1.250 ms)")
        self.assertTrue(blocks[1].startswith("| Limit | ms | / Cord | "),
                        blocks[1])
        self.assertIn("one whole replay into a fresh Pieces, every limit and "
                      "Cord taking turns", text)
        texts = self.svg("limits")
        self.assertIn("Replay time; dashed: Cord on the same trace", texts)
        self.assertIn("Cord", texts)

    def svg(self, stem):
        return svg_texts(os.path.join(self.out, stem + ".svg"))

    def test_the_run_under_every_table_and_picture(self):
        for script, stem, content in ((PROFILE, "profile", lines(PROFILES)),
                                      (SCALE, "scale", lines(POINTS)),
                                      (LIMITS, "limits", lines(LIMIT_LINES))):
            with self.subTest(stem):
                self.out = os.path.join(self.dir.name, stem)
                text = self.written(self.report(script, content), stem)
                commit, machine, command = text.splitlines()[-3:]
                self.assertRegex(commit, r"^Commit %s(\+changes)?, "
                                 r"2026-12-24 06:05 UTC\.$" % head_commit())
                self.assertTrue(machine.startswith("Machine: "), machine)
                self.assertTrue(machine.endswith(MACHINE_END + "."), machine)
                self.assertEqual(command, "Command: `cmake --build "
                                 "build/release --target bench-questions`.")
                assert_provenance(self, self.svg(stem),
                                  "2026-12-24 06:05 UTC", MACHINE_END,
                                  png=os.path.join(self.out, stem + ".png"))

    def test_the_profile_legend_keeps_each_path_under_its_heading(self):
        self.written(self.report(PROFILE, lines(PROFILES)), "profile")
        texts = self.svg("profile")
        start = texts.index("Above the black line: patches of which the "
                            "general path took a half")
        # Top to bottom as stacked: the general path's classes by their
        # largest share (a tie by name), each colour once, then the fast
        # paths'.
        self.assertEqual(texts[start + 1:start + 8], [
            "delete L2, general path", "insert R1, seek, general path",
            "delete R4, insert A2, general path",
            "hatched: the same with a seek that moved chunks",
            "Below it: patches the fast paths did alone", "delete L2",
            "insert A2"])

    def test_the_scale_picture_names_sizes_and_has_a_panel_per_trace(self):
        self.written(self.report(SCALE, lines(POINTS)), "scale")
        texts = self.svg("scale")
        for tick in ("16 KB", "64 KB", "256 KB"):
            self.assertIn(tick, texts)
        self.assertIn("Tesk sessions", texts)
        self.assertFalse([t for t in texts if "2^" in t], texts)

    def test_an_input_it_cannot_read_gives_one_line(self):
        cases = [
            (PROFILE, "not JSON", "{\n", "line 1"),
            (PROFILE, "empty", "", "no profile in it"),
            (PROFILE, "classes short of the patches",
             json.dumps(dict(PROFILES[0], patches=1001)) + "\n",
             "do not add up to its 1001 patches"),
            (PROFILE, "no classes",
             json.dumps({"label": "Rust", "patches": 1}) + "\n", "'classes'"),
            (SCALE, "not JSON", "[\n", "line 1"),
            (SCALE, "empty", "\n", "no measurement in it"),
            (SCALE, "no median",
             json.dumps({k: v for k, v in POINTS[0].items()
                         if k != "median"}) + "\n", "'median'"),
            (SCALE, "a time of 0", json.dumps(dict(POINTS[0], median=0)) + "\n",
             "a size and a time must be above 0"),
            (LIMITS, "not JSON", "{\n", "line 1"),
            (LIMITS, "only the yardstick", lines(LIMIT_LINES[4:5]),
             "no line with a limit in it"),
            (LIMITS, "no stats",
             json.dumps({k: v for k, v in LIMIT_LINES[0].items()
                         if k != "stats"}) + "\n", "'stats'"),
            (LIMITS, "a limit of 0",
             json.dumps(dict(LIMIT_LINES[0], limit=0)) + "\n",
             "a limit must be above 0"),
            (LIMITS, "two structures with a limit",
             lines([LIMIT_LINES[0], dict(LIMIT_LINES[1], structure="Rope")]),
             "line 2: a second structure with a limit, 'Rope', beside "
             "'ChunkBuffer'"),
            (LIMITS, "two structures without one",
             lines([LIMIT_LINES[0], LIMIT_LINES[4],
                    dict(LIMIT_LINES[7], structure="Rope")]),
             "line 3: a second structure without a limit, 'Rope', beside "
             "'GapBuffer'"),
        ]
        for script, name, content, message in cases:
            with self.subTest(script=os.path.basename(script), case=name):
                start = "%s: %s: " % (os.path.basename(script)[:-3],
                                      self.input)
                assert_refused(self, self.report(script, content), start,
                               message)


if __name__ == "__main__":
    plot_test_util.main()
