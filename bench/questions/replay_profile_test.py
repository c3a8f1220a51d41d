#!/usr/bin/env python3
"""Runs replay-profile on the fixture trace and sets its classes against
the counts replay-stats gives for the same trace: every patch in exactly
one class, and per insertion row and deletion case as many patches as
replay-stats counts for it; the CPUs its context says it could use when
pinned; and the arguments it refuses.

    replay_profile_test.py --profile REPLAY_PROFILE --stats REPLAY_STATS
"""

import argparse
import json
import os
import subprocess
import sys
import unittest

PROFILE = None
STATS = None


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True,
                          check=False)


class ReplayProfileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result = run(PROFILE, "--repetitions=3", "Fixture")
        assert result.returncode == 0, result.stderr
        cls.lines = result.stdout.splitlines()
        result = run(STATS, "--json", "Fixture")
        assert result.returncode == 0, result.stderr
        cls.stats = json.loads(result.stdout)

    def test_one_object_for_the_trace(self):
        self.assertEqual(len(self.lines), 1)
        p = json.loads(self.lines[0])
        self.assertEqual(p["label"], "Fixture")
        self.assertEqual(p["patches"], self.stats["patches"])
        self.assertEqual(p["repetitions"], 3)

    def test_classes_match_the_counts_of_replay_stats(self):
        p = json.loads(self.lines[0])
        classes = p["classes"]
        self.assertEqual(sum(c["patches"] for c in classes), p["patches"])
        keys = [(c["delete"], c["insert"], c["seek"]) for c in classes]
        self.assertEqual(len(keys), len(set(keys)), "a class twice")
        inserts = {}
        deletes = {}
        for c in classes:
            if c["insert"] is not None:
                inserts[c["insert"]] = inserts.get(c["insert"], 0) + c["patches"]
            if c["delete"] is not None:
                deletes[c["delete"]] = deletes.get(c["delete"], 0) + c["patches"]
            # A class with a seek is one in which chunks were moved.
            self.assertEqual(c["seek"], c["moved"] > 0, c)
            # The fast paths edit at the cursor and never seek; a patch that
            # took no case was left to no path.
            if c["seek"]:
                self.assertTrue(c["general"], c)
            if c["delete"] is None and c["insert"] is None:
                self.assertFalse(c["general"], c)
        for row, count in self.stats["insert"].items():
            if row.startswith("Seek"):
                continue
            self.assertEqual(inserts.get(row, 0), count, "insert " + row)
        for case, count in self.stats["delete"].items():
            if case == "empty S pushed":
                continue
            self.assertEqual(deletes.get(case, 0), count, "delete " + case)
        # The fixture reaches both seeks; the insertions' moves are among
        # the moves of all classes.
        moved = (self.stats["insert"]["SeekRight moved"] +
                 self.stats["insert"]["SeekLeft moved"])
        self.assertGreater(moved, 0)
        self.assertGreaterEqual(sum(c["moved"] for c in classes), moved)

    def test_cycles_add_up(self):
        p = json.loads(self.lines[0])
        total = sum(c["cycles"] for c in p["classes"])
        # Each class's sum and the trace's are rounded on their own.
        self.assertLessEqual(abs(total - p["cycles"]), len(p["classes"]))
        for c in p["classes"]:
            self.assertGreaterEqual(c["median"], 0)
            self.assertLessEqual(c["median"] * c["patches"] / 2,
                                 c["cycles"] + c["patches"], c)

    def test_the_context_names_the_cpus_it_was_pinned_to(self):
        mine = sorted(os.sched_getaffinity(0))
        cases = [([mine[-1]], "%d" % mine[-1])]
        if len(mine) >= 3 and mine[2] == mine[0] + 2:
            cases.append((mine[:3], "%d-%d" % (mine[0], mine[2])))
            cases.append(([mine[0], mine[2]], "%d,%d" % (mine[0], mine[2])))
        for cpus, expected in cases:
            with self.subTest(cpus=cpus):
                result = subprocess.run(
                    [PROFILE, "--repetitions=1", "Fixture"],
                    capture_output=True, text=True, check=False,
                    preexec_fn=lambda: os.sched_setaffinity(0, cpus))
                self.assertEqual(result.returncode, 0, result.stderr)
                context = json.loads(result.stdout)["context"]
                self.assertEqual(context["cpus_usable"], expected)
                # The machine's count stays that of the machine.
                self.assertEqual(context["num_cpus"], os.cpu_count())
                self.assertEqual(len(context["load_avg"]), 3)
                self.assertRegex(context["date"],
                                 r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$")

    def test_refused_arguments(self):
        usage = ("usage: replay-profile [--repetitions=N] [--output=FILE] "
                 "[LABEL...]\n")
        bad_repetitions = ": not a whole number from 1 to 9999"
        cases = [
            (["--repetitions=0"], "--repetitions=0" + bad_repetitions),
            (["--repetitions=x"], "--repetitions=x" + bad_repetitions),
            (["--repetitions=10000"], "--repetitions=10000" + bad_repetitions),
            (["--frobnicate"], "unknown option --frobnicate"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(PROFILE, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr,
                                 "replay-profile: " + message + "\n" + usage)
        # The labels the message lists are those of the build: each one is
        # taken.
        result = run(PROFILE, "--repetitions=1", "NoSuchTrace")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        first, _, rest = result.stderr.partition("\n")
        prefix = ('replay-profile: no trace labelled "NoSuchTrace" in this '
                  'build; it has: ')
        self.assertTrue(first.startswith(prefix), first)
        self.assertIn("Fixture", first[len(prefix):].split(" "))
        self.assertEqual(rest, usage)


def main():
    global PROFILE, STATS
    parser = argparse.ArgumentParser()
    parser.add_argument("--profile", required=True)
    parser.add_argument("--stats", required=True)
    args, rest = parser.parse_known_args()
    PROFILE, STATS = args.profile, args.stats
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
