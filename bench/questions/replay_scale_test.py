#!/usr/bin/env python3
"""Runs replay-scale on tiny workloads: its document check of every
structure against documents rebuilt here, by other means (the fixture's
endContent, repeated, for the longer sessions; the scattered edits drawn
again with the same SplitMix64 and applied to a Python string), the
structures it leaves out, a short timed run's output, and the arguments it
refuses. The structures, and those of them that the registry marks
QUADRATIC, are the build's, given by CMake.

    replay_scale_test.py --scale REPLAY_SCALE --fixture fixture.json
                         --structures A,B,... [--quadratic A,...]
"""

import argparse
import json
import re
import subprocess
import sys
import unittest

SCALE = None
FIXTURE = None
STRUCTURES = None
QUADRATIC = None
LETTERS = "abcdefghijklmnopqrstuvwxyz"
MASK = (1 << 64) - 1
TINY = ["--labels=Fixture", "--max-copies=4", "--min-bytes=1000",
        "--max-bytes=16000", "--edits=300", "--seed=7"]


def run(*args):
    return subprocess.run([SCALE, *args], capture_output=True, text=True,
                          check=False)


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & MASK
    return "%016x" % h


def splitmix(seed):
    state = seed
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def scattered(size, edits, seed):
    doc = list("\n" if i % 64 == 63 else LETTERS[i % 64 % 26]
               for i in range(size))
    random = splitmix(seed)
    for i in range(edits):
        r = next(random)
        if i % 2 == 0:
            doc.insert(r % (len(doc) + 1), LETTERS[(r >> 58) % 26])
        else:
            del doc[r % len(doc)]
    return "".join(doc).encode()


def expected_documents():
    """{workload name: document bytes}, as replay-scale names them."""
    with open(FIXTURE) as f:
        # The fixture counts bytes; its document is not all ASCII.
        end = json.load(f)["endContent"].encode()
    docs = {}
    for k in (1, 2, 4):
        docs["sessions/Fixture/%d" % k] = end * k
    for size in (1000, 4000, 16000):
        docs["scattered/%d" % size] = scattered(size, 300, 7)
    return docs


CHECK = re.compile(r"^(\w+)/(\S+): (\d+) bytes, fnv1a ([0-9a-f]{16}), "
                   r"as expected$")


class ReplayScaleTest(unittest.TestCase):
    def checks(self, *args):
        result = run("--check-only", *TINY, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        lines = result.stdout.splitlines()
        found = {}
        for line in lines[:-1]:
            m = CHECK.match(line)
            self.assertIsNotNone(m, line)
            found[(m.group(1), m.group(2))] = (int(m.group(3)), m.group(4))
        self.assertEqual(lines[-1], "%d checks, all passed" % (len(lines) - 1))
        return found

    def test_every_structure_gives_the_document_of_an_independent_replay(self):
        found = self.checks()
        docs = expected_documents()
        self.assertEqual(set(found),
                         {(s, w) for s in STRUCTURES for w in docs})
        for (structure, workload), (size, digest) in found.items():
            with self.subTest(structure=structure, workload=workload):
                self.assertEqual(size, len(docs[workload]))
                self.assertEqual(digest, fnv1a(docs[workload]))

    def test_quadratic_structures_only_up_to_their_size(self):
        found = self.checks("--quadratic-max-bytes=4000")
        small = {w for w, doc in expected_documents().items()
                 if len(doc) <= 4000}
        # The fixture's sessions pass the cap between 2 and 4 copies.
        self.assertEqual(sorted(small), ["scattered/1000", "scattered/4000",
                                         "sessions/Fixture/1",
                                         "sessions/Fixture/2"])
        for structure in STRUCTURES:
            with self.subTest(structure=structure):
                checked = {w for s, w in found if s == structure}
                self.assertEqual(checked, small if structure in QUADRATIC
                                 else set(expected_documents()))

    def test_a_timed_run_gives_one_line_per_structure_and_workload(self):
        result = run(*TINY, "--seconds=0", "--repetitions=3")
        self.assertEqual(result.returncode, 0, result.stderr)
        points = [json.loads(line) for line in result.stdout.splitlines()]
        docs = expected_documents()
        self.assertEqual(len(points), len(STRUCTURES) * len(docs))
        for p in points:
            name = ("sessions/%s/%d" % (p["trace"], p["copies"])
                    if p["family"] == "sessions" else
                    "scattered/%d" % p["bytes"])
            self.assertIn(name, docs)
            self.assertIn(p["structure"], STRUCTURES)
            # --seconds=0: one timed run, then the structure is done.
            self.assertEqual(len(p["nsPerPatch"]), 1, p)
            # The run's machine, for the report's footer.
            self.assertEqual(sorted(p["context"]), ["cpus_usable", "date",
                                                    "load_avg", "num_cpus"])
            self.assertEqual(p["median"], p["nsPerPatch"][0])
            self.assertGreater(p["median"], 0)
            if p["family"] == "sessions":
                self.assertEqual(p["bytes"], len(docs[name]))
                self.assertEqual(p["patches"], p["copies"] * 18)
            else:
                self.assertEqual(p["patches"], 300)

    def test_refused_arguments(self):
        usage = run("--help").stdout.partition("\n\n")[0] + "\n"
        self.assertTrue(usage.startswith("usage: replay-scale [--check-only] "),
                        usage)
        for arg, message in (
                ("--edits=0", "--edits=0: not a whole number from 1 to "
                              "16777216"),
                ("--max-copies=x", "--max-copies=x: not a whole number from "
                                   "1 to 1024"),
                ("--families=other", "--families=other: each item must be "
                                     "one of: sessions, scattered"),
                ("--seconds=-1", "--seconds=-1: not a number from 0 to 3600"),
                ("--max-run-seconds=0", "--max-run-seconds=0: not a number "
                                        "above 0, up to 3600"),
                ("--output=", "--output=: FILE must not be empty"),
                ("--frobnicate", "unknown option --frobnicate"),
                ("Fixture", "unknown argument Fixture")):
            with self.subTest(arg=arg):
                result = run(arg)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr,
                                 "replay-scale: " + message + "\n" + usage)
        result = run("--labels=NoSuchTrace")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        first, _, rest = result.stderr.partition("\n")
        prefix = ('replay-scale: no trace labelled "NoSuchTrace" in this '
                  'build; it has: ')
        self.assertTrue(first.startswith(prefix), first)
        self.assertIn("Fixture", first[len(prefix):].split(" "))
        self.assertEqual(rest, usage)


def main():
    global SCALE, FIXTURE, STRUCTURES, QUADRATIC
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--structures", required=True)
    parser.add_argument("--quadratic", default="",
                        help="the structures marked QUADRATIC, A,B,...")
    args, rest = parser.parse_known_args()
    SCALE, FIXTURE = args.scale, args.fixture
    STRUCTURES = args.structures.split(",")
    QUADRATIC = {s for s in args.quadratic.split(",") if s}
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
