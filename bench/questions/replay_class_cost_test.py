#!/usr/bin/env python3
"""replay-class-cost and class_cost_report.py.

Without --callgrind: runs replay-class-cost on Svelte for both structures
and sets its slots against replay-stats (every patch in one slot, and per
insertion row and deletion case as many patches as replay-stats counts;
the same slots for both structures), and reads a hand-written callgrind
file with the report's reader.

With --callgrind: runs the report on Svelte under valgrind and checks that
the slots' instructions add up to callgrind's total of the collected replay
less the loop's own few instructions a patch, and that every slot has its
function. Without valgrind it is skipped (exit status 77).

    replay_class_cost_test.py --program REPLAY_CLASS_COST --stats REPLAY_STATS
                              [--callgrind --valgrind VALGRIND]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import class_cost_report  # noqa: E402

PROGRAM = None
STATS = None
VALGRIND = None
LABEL = "Svelte"
# The loop around the ApplySlot calls: loading a patch and its slot and the
# indirect call, measured at 17 instructions a patch with g++ 12 at -O2
# and -O3; twice that leaves room for another compiler.
LOOP_INSTRUCTIONS_PER_PATCH = 34


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True,
                          check=False)


def one_line(structure, classes=None):
    args = [PROGRAM, "--structure=" + structure, LABEL]
    if classes is not None:
        args.insert(2, "--classes=%d" % classes)
    result = run(*args)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 1, lines
    return json.loads(lines[0])


class SlotsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lines = {s: one_line(s) for s in class_cost_report.STRUCTURES}
        result = run(STATS, "--json", LABEL)
        assert result.returncode == 0, result.stderr
        cls.stats = json.loads(result.stdout)

    def test_slots_match_the_counts_of_replay_stats(self):
        for structure, line in self.lines.items():
            with self.subTest(structure=structure):
                self.assertEqual(line["label"], LABEL)
                self.assertEqual(line["structure"], structure)
                self.assertEqual(line["patches"], self.stats["patches"])
                slots = line["slots"]
                self.assertEqual([s["slot"] for s in slots],
                                 list(range(len(slots))))
                self.assertEqual(sum(s["patches"] for s in slots),
                                 self.stats["patches"])
                inserts, deletes, keys = {}, {}, []
                for s in slots:
                    self.assertEqual(s["patches"],
                                     sum(c["patches"] for c in s["classes"]))
                    for c in s["classes"]:
                        keys.append(class_cost_report.class_name(c))
                        if c["insert"] is not None:
                            inserts[c["insert"]] = (inserts.get(c["insert"], 0)
                                                    + c["patches"])
                        if c["delete"] is not None:
                            deletes[c["delete"]] = (deletes.get(c["delete"], 0)
                                                    + c["patches"])
                self.assertEqual(len(keys), len(set(keys)), "a class twice")
                for row, count in self.stats["insert"].items():
                    if not row.startswith("Seek"):
                        self.assertEqual(inserts.get(row, 0), count, row)
                for case, count in self.stats["delete"].items():
                    if case != "empty S pushed":
                        self.assertEqual(deletes.get(case, 0), count, case)

    def test_the_most_frequent_classes_have_their_own_slots(self):
        for classes in (1, 5, 20):
            with self.subTest(classes=classes):
                slots = one_line("GapBuffer", classes)["slots"]
                self.assertEqual(len(slots), classes + 1)
                own, other = slots[:-1], slots[-1]
                self.assertTrue(all(len(s["classes"]) == 1 and
                                    "other" not in s for s in own))
                self.assertTrue(other["other"])
                counts = [s["patches"] for s in own]
                self.assertEqual(counts, sorted(counts, reverse=True))
                self.assertLessEqual(
                    max(c["patches"] for c in other["classes"]), counts[-1])

    def test_both_structures_get_the_same_slots(self):
        self.assertEqual(self.lines["ChunkBuffer"]["slots"],
                         self.lines["GapBuffer"]["slots"])

    def test_refused_arguments(self):
        usage = ("usage: replay-class-cost [--structure=ChunkBuffer|GapBuffer] "
                 "[--classes=N]\n                         [--output=FILE] "
                 "[LABEL...]\n")
        cases = [
            ([], "--structure is needed"),
            (["--structure=Rope"], "--structure=Rope: not ChunkBuffer or "
                                   "GapBuffer"),
            (["--structure=GapBuffer", "--classes=64"],
             "--classes=64: not a whole number from 1 to 63"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(PROGRAM, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr,
                                 "replay-class-cost: " + message + "\n" + usage)


# Two slots' functions that both call memcpy, named once and then by
# number, with relative positions, a recursive call and a call from the
# loop that is not a slot.
FIXTURE = """# callgrind format
version: 1
positions: line
events: Ir Dr
summary: 925 7

ob=(1) /bin/prog
fl=(1) prog.cc
fn=(1) void ReplaySlots<GapBufferReplay, PatchTable<3ul> >(GapBufferReplay&)
10 20 1
+1 5
cfn=(2) void ApplySlot<0, GapBufferReplay>(GapBufferReplay&, int, int)
calls=2 30
11 300 2
cfn=(3) void ApplySlot<1, GapBufferReplay>(GapBufferReplay&, int, int)
calls=1 40
* 600 3
fn=(2)
30 100
cfl=(2) string.c
cfn=(4) memcpy
calls=2 5
+1 200
fn=(3)
40 50
fi=(3) gap_buffer.h
7 150
cfn=(3)
calls=1 40
8 999
cfn=(4)
calls=1 5
8 400
fe=(1)
fn=(4)
5 600
totals: 925 7
"""


class ParserTest(unittest.TestCase):
    def test_inclusive_costs_of_a_fixture(self):
        inclusive, total = class_cost_report.parse_callgrind(
            FIXTURE.splitlines(True))
        self.assertEqual(total, 925)
        slots, loop = class_cost_report.slot_costs(inclusive)
        # Slot 1: its own 50 + 150, memcpy's 400; the recursive call's 999
        # is already in its own lines.
        self.assertEqual(slots, {0: 300, 1: 600})
        self.assertEqual(loop, 925)
        self.assertEqual(inclusive["memcpy"], 600)

    def test_refused_files(self):
        cases = [
            ("events: Ir\nfn=(1)\n10 5\ntotals: 5\n", "used before"),
            ("events: Ir\nfn=(1) f\n10 5\n", "no totals"),
            ("events: Ir\nfn=(1) f\n10 x\ntotals: 5\n", "line 3"),
            ("events: Dr\nfn=(1) f\n10 5\ntotals: 5\n", "line 1"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(class_cost_report.CallgrindError,
                                            message):
                    class_cost_report.parse_callgrind(text.splitlines(True))


class CallgrindTest(unittest.TestCase):
    def test_slots_add_up_to_the_collected_replay(self):
        with tempfile.TemporaryDirectory() as out:
            for structure in class_cost_report.STRUCTURES:
                with self.subTest(structure=structure):
                    line, slots, loop, total = class_cost_report.measure(
                        VALGRIND, PROGRAM, LABEL, structure, 20,
                        os.path.join(out, "callgrind"))
                    self.assertEqual(sorted(slots),
                                     [s["slot"] for s in line["slots"]])
                    self.assertTrue(all(cost > 0 for cost in slots.values()))
                    # Callgrind collected the replay loop and nothing else.
                    self.assertEqual(loop, total)
                    outside = total - sum(slots.values())
                    self.assertGreater(outside, line["patches"])
                    self.assertLessEqual(
                        outside, LOOP_INSTRUCTIONS_PER_PATCH * line["patches"])
            status = class_cost_report.main(
                ["--program", PROGRAM, "--valgrind", VALGRIND,
                 "--output-dir", out, "--labels", LABEL])
            self.assertEqual(status, 0)
            with open(os.path.join(out, "class_cost.md")) as f:
                text = f.read()
            self.assertIn("### Svelte", text)
            self.assertIn("| **all patches** | %d |" % line["patches"], text)
            self.assertIn("rep movsb", text)
            self.assertRegex(text, r"\nCommit \S+, ")
            with open(os.path.join(out, "class_cost.jsonl")) as f:
                structures = [json.loads(l)["structure"] for l in f]
            self.assertEqual(structures, list(class_cost_report.STRUCTURES))


def main():
    global PROGRAM, STATS, VALGRIND
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--stats")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--valgrind", default="")
    args, rest = parser.parse_known_args()
    PROGRAM, STATS, VALGRIND = args.program, args.stats, args.valgrind
    if args.callgrind:
        if not VALGRIND or VALGRIND.endswith("NOTFOUND"):
            print("SKIPPED: no valgrind, or a sanitized build")
            return 77
        tests = unittest.defaultTestLoader.loadTestsFromTestCase(CallgrindTest)
    else:
        loader = unittest.defaultTestLoader
        tests = unittest.TestSuite([loader.loadTestsFromTestCase(SlotsTest),
                                    loader.loadTestsFromTestCase(ParserTest)])
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
