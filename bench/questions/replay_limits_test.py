#!/usr/bin/env python3
"""Runs replay-limits without timing and sets its figures against
replay-stats and the reference figures: at 1024 bytes, every figure of
replay-stats --json exactly; at every other limit, the same final document
and no built chunk over the limit; at every limit, a general path that
takes every half of a patch no fast path serves, and not every half; and the
arguments it refuses. The registry's structures come from the build, in its
order: the first, the baseline, is the chunk buffer at every limit, the
second its yardstick.

    replay_limits_test.py --limits REPLAY_LIMITS --stats REPLAY_STATS
                          --reference-figures traces/reference_figures.json
                          --structures A,B,...
"""

import argparse
import json
import subprocess
import sys
import unittest

LIMITS = None
STATS = None
REFERENCE = None
BASELINE = None
YARDSTICK = None
STUDIED = [64, 128, 256, 512, 1024, 2048, 4096, 8192]
CONTEXT_KEYS = ["cpus_usable", "date", "load_avg", "num_cpus"]


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True,
                          check=False)


class ReplayLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result = run(LIMITS, "--figures-only")
        assert result.returncode == 0, result.stderr
        cls.lines = [json.loads(line) for line in result.stdout.splitlines()]
        result = run(STATS, "--json")
        assert result.returncode == 0, result.stderr
        cls.stats = {s["label"]: s for s in
                     map(json.loads, result.stdout.splitlines())}
        with open(REFERENCE) as f:
            cls.reference = {t["label"]: t for t in json.load(f)["traces"]}

    def chunk_buffer_lines(self, trace):
        return {line["limit"]: line for line in self.lines
                if line["trace"] == trace and
                line["structure"] == BASELINE}

    def test_every_trace_at_every_limit_and_the_yardstick(self):
        # The registry's names of the two, and no other structure.
        self.assertEqual({line["structure"] for line in self.lines},
                         {BASELINE, YARDSTICK})
        self.assertEqual(sorted({line["trace"] for line in self.lines}),
                         sorted(self.stats))
        for trace in self.stats:
            self.assertEqual(sorted(self.chunk_buffer_lines(trace)), STUDIED,
                             trace)
            yardstick = [line for line in self.lines
                         if line["trace"] == trace and
                         line["structure"] == YARDSTICK]
            self.assertEqual(len(yardstick), 1, trace)
            self.assertIsNone(yardstick[0]["limit"])
        for line in self.lines:
            self.assertEqual(line["ms"], [], "timed with --figures-only")
            # The run's machine, for the report's footer.
            self.assertEqual(sorted(line["context"]), CONTEXT_KEYS)

    def test_the_programs_limit_gives_the_figures_of_replay_stats(self):
        for trace, stats in self.stats.items():
            self.assertEqual(self.chunk_buffer_lines(trace)[1024]["stats"],
                             stats, trace)

    def test_every_limit_leaves_the_final_document(self):
        for trace, stats in self.stats.items():
            for limit, line in self.chunk_buffer_lines(trace).items():
                self.assertEqual(line["stats"]["document"], stats["document"],
                                 "%s at %d" % (trace, limit))
                self.assertEqual(line["stats"]["patches"], stats["patches"])
        # And that document is the recorded one.
        for trace, figures in self.reference.items():
            if trace not in self.stats:
                continue
            document = self.stats[trace]["document"]
            self.assertEqual(document["bytes"], figures["documentBytes"])
            if "sha256" in document:
                self.assertEqual(document["sha256"],
                                 figures["documentSha256"])

    def test_no_built_chunk_over_the_limit(self):
        for trace in self.stats:
            for limit, line in self.chunk_buffer_lines(trace).items():
                self.assertLessEqual(line["longestBuiltChunk"], limit,
                                     "%s at %d" % (trace, limit))
                self.assertLessEqual(line["longestBuiltChunk"],
                                     line["stats"]["during"]["longestChunk"])
        # Each recorded trace fills a chunk up to every limit studied, so a
        # buffer that ignored its limit would show here.
        for trace in self.reference:
            if trace not in self.stats:
                continue
            for limit, line in self.chunk_buffer_lines(trace).items():
                self.assertEqual(line["longestBuiltChunk"], limit,
                                 "%s at %d" % (trace, limit))

    def test_the_general_path_takes_what_no_fast_path_serves(self):
        # The fast paths serve only these rows: typing at the cursor (A2),
        # inside the chunk before it (L1), at its start when the text does not
        # fit with it (L-start not joined), inside the chunk after it (R1) or
        # again after that chunk (R-end joined), a deletion inside the chunk
        # before the cursor (L2) and one at the cursor (A). Every half of a
        # patch that takes another row is the general path's; on each
        # recorded trace, at every limit, the fast paths take some of the
        # rest.
        for trace in self.stats:
            for limit, line in self.chunk_buffer_lines(trace).items():
                stats, general = line["stats"], line["generalPath"]
                halves = {
                    "delete": sum(n for case, n in stats["delete"].items()
                                  if case != "empty S pushed"),
                    "insert": sum(n for row, n in stats["insert"].items()
                                  if not row.startswith("Seek"))}
                served = {
                    "delete": stats["delete"]["L2"] + stats["delete"]["A"],
                    "insert": stats["insert"]["A2"] + stats["insert"]["L1"] +
                              stats["insert"]["L-start not joined"] +
                              stats["insert"]["R1"] +
                              stats["insert"]["R-end joined"]}
                for edit in ("delete", "insert"):
                    where = "%s of %s at %d" % (edit, trace, limit)
                    self.assertGreaterEqual(general[edit],
                                            halves[edit] - served[edit], where)
                    if trace in self.reference:
                        self.assertLess(general[edit], halves[edit], where)

    def test_a_label_in_any_case_picks_its_trace(self):
        trace = sorted(self.stats, key=lambda t: self.stats[t]["patches"])[0]
        result = run(LIMITS, "--figures-only", trace.lower())
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual({line["trace"] for line in lines}, {trace})
        self.assertEqual(len(lines), len(STUDIED) + 1)

    def test_refused_arguments(self):
        usage = ("usage: replay-limits [--figures-only] [--repetitions=N] "
                 "[--output=FILE]\n"
                 "                     [LABEL...]\n")
        bad_repetitions = ": not a whole number from 1 to 9999\n"
        for args, status, message in (
                (["--repetitions=0"], 2,
                 "--repetitions=0" + bad_repetitions + usage),
                (["--repetitions=x"], 2,
                 "--repetitions=x" + bad_repetitions + usage),
                (["--output="], 2,
                 "--output=: FILE must not be empty\n" + usage),
                (["--nonsense"], 2, "unknown option --nonsense\n" + usage),
                (["--figures-only", "--output=/nonexistent/dir/x"], 1,
                 "cannot write /nonexistent/dir/x\n")):
            result = run(LIMITS, *args)
            self.assertEqual(result.returncode, status, args)
            self.assertEqual(result.stderr, "replay-limits: " + message, args)
            self.assertEqual(result.stdout, "", args)
        # An unknown label, with the labels of the build.
        result = run(LIMITS, "NoSuchTrace")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr,
                         'replay-limits: no trace labelled "NoSuchTrace" in '
                         'this build; it has: %s\n%s'
                         % (" ".join(self.build_labels()), usage))

    def build_labels(self):
        """The labels of the build in its order: those replay-stats
        replays."""
        return list(self.stats)


def main():
    global LIMITS, STATS, REFERENCE, BASELINE, YARDSTICK
    parser = argparse.ArgumentParser()
    parser.add_argument("--limits", required=True)
    parser.add_argument("--stats", required=True)
    parser.add_argument("--reference-figures", required=True)
    parser.add_argument("--structures", required=True,
                        help="the registry's structures, in its order")
    args, rest = parser.parse_known_args()
    LIMITS, STATS, REFERENCE = args.limits, args.stats, args.reference_figures
    BASELINE, YARDSTICK = args.structures.split(",")[:2]
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
