#!/usr/bin/env python3
"""Checks replay-stats --series on the four recorded traces.

The document length after each sampled patch and the position of that patch
are compared with a plain replay of the trace file itself, which knows
nothing of chunks; the last sample of each trace with the final state that
replay-stats --json reports; two sampling intervals with each other, at the
patches both sample; and the arguments that are refused.
"""

import argparse
import gzip
import json
import subprocess
import sys
import unittest

LABELS = ("Automerge", "Tesk", "Rust", "Svelte")
KEYS = ["label", "patch", "length", "position", "cursor", "left", "right",
        "largestChunk", "emptyChunks", "builtBytes"]

ARGS = None


def run(*args):
    return subprocess.run([ARGS.program, *args], capture_output=True,
                          text=True, check=False)


def series(*args):
    result = run("--series", *args)
    if result.returncode != 0:
        raise AssertionError("replay-stats --series %s: status %d: %s"
                             % (" ".join(args), result.returncode,
                                result.stderr))
    samples = {}
    for line in result.stdout.splitlines():
        sample = json.loads(line)
        samples.setdefault(sample["label"], []).append(sample)
    return samples


def plain_replay(label):
    """[(document length, position)] after each patch of the trace file, by
    the buffer's clamping rules; the four traces are ASCII, so a code point
    is a byte."""
    path = ARGS.recorded_trace[label]
    with gzip.open(path, "rt", encoding="utf-8") as f:
        trace = json.load(f)
    length = len(trace["startContent"].encode())
    out = []
    for txn in trace["txns"]:
        for position, count, text in txn["patches"]:
            if count > 0:
                start = max(position, 0)
                end = min(position + count, length)
                length -= max(end - start, 0)
            length += len(text.encode())
            out.append((length, position))
    return out


class SeriesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.default = series()
        final = run("--json")
        assert final.returncode == 0, final.stderr
        cls.final = {o["label"]: o for o in
                     map(json.loads, final.stdout.splitlines())}

    def test_every_trace_in_build_order_with_about_2000_samples(self):
        # The build's order, that of --json; a build with tests may list
        # small fixture traces of its own besides the four.
        self.assertEqual(list(self.default), list(self.final))
        self.assertLessEqual(set(LABELS), set(self.default))
        for label, samples in self.default.items():
            with self.subTest(label=label):
                patches = self.final[label]["patches"]
                interval = max(patches // 2000, 1)
                expected = list(range(interval, patches + 1, interval))
                if expected[-1] != patches:
                    expected.append(patches)
                self.assertEqual([s["patch"] for s in samples], expected)
                if label in LABELS:
                    self.assertTrue(1900 <= len(samples) <= 2300,
                                    len(samples))
                self.assertEqual([list(s) for s in samples[:1]], [KEYS])

    def test_length_and_position_match_a_plain_replay(self):
        for label in LABELS:
            with self.subTest(label=label):
                truth = plain_replay(label)
                got = [(s["patch"], s["length"], s["position"])
                       for s in self.default[label]]
                want = [(s["patch"],) + truth[s["patch"] - 1]
                        for s in self.default[label]]
                self.assertEqual(got, want)

    def test_last_sample_is_the_final_state(self):
        for label, samples in self.default.items():
            with self.subTest(label=label):
                final = self.final[label]
                last = samples[-1]
                self.assertEqual(last["patch"], final["patches"])
                self.assertEqual(last["length"], final["document"]["bytes"])
                self.assertEqual(last["left"] + last["right"],
                                 final["final"]["chunks"])
                for key in ("left", "right", "cursor", "largestChunk",
                            "emptyChunks"):
                    self.assertEqual(last[key], final["final"][key], key)

    def test_sane_buffer_figures(self):
        for label, samples in self.default.items():
            with self.subTest(label=label):
                for s in samples:
                    self.assertLessEqual(0, s["cursor"])
                    self.assertLessEqual(s["cursor"], s["length"])
                    self.assertLessEqual(s["builtBytes"], s["length"])
                    self.assertLessEqual(s["largestChunk"], s["length"])
                    self.assertLessEqual(s["emptyChunks"],
                                         s["left"] + s["right"])

    def test_an_interval_and_labels_given(self):
        # The same buffer state at every patch both runs sample.
        got = series("1000", "rust", "Svelte")
        self.assertEqual(list(got), ["Rust", "Svelte"])
        for label, samples in got.items():
            with self.subTest(label=label):
                patches = self.final[label]["patches"]
                self.assertEqual([s["patch"] for s in samples],
                                 list(range(1000, patches, 1000)) + [patches])
                by_patch = {s["patch"]: s for s in self.default[label]}
                common = [s for s in samples if s["patch"] in by_patch]
                self.assertGreater(len(common), 1)
                for s in common:
                    self.assertEqual(s, by_patch[s["patch"]])
        # An interval past the trace gives the final state alone.
        self.assertEqual(series("100000000", "Svelte")["Svelte"],
                         self.default["Svelte"][-1:])
        # A label right after --series is a label, not an interval.
        self.assertEqual(series("Tesk"), {"Tesk": self.default["Tesk"]})

    def test_refused_arguments(self):
        usage = "usage: replay-stats [--json] [--series [N]] [LABEL...]\n"
        bad_interval = ": not a whole number from 1 to 2147483647\n"
        cases = [
            (["--series", "0"], "replay-stats: --series=0" + bad_interval),
            (["--series", "2147483648"],
             "replay-stats: --series=2147483648" + bad_interval),
            (["--series=x"], "replay-stats: --series=x" + bad_interval),
            (["--series", "--json"],
             "replay-stats: --json and --series cannot be combined\n"),
            (["--series", "Nope"], None),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                if message is not None:
                    self.assertEqual(result.stderr, message + usage)
                else:
                    first, _, rest = result.stderr.partition("\n")
                    self.assertTrue(first.startswith(
                        'replay-stats: no trace labelled "Nope" in this '
                        'build; it has: '), first)
                    self.assertEqual(rest, usage)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--recorded-trace", action="append", required=True,
                        metavar="LABEL=PATH",
                        help="the file of one of the four traces")
    ARGS, rest = parser.parse_known_args()
    ARGS.recorded_trace = dict(entry.split("=", 1)
                               for entry in ARGS.recorded_trace)
    missing = [label for label in LABELS if label not in ARGS.recorded_trace]
    if missing:
        parser.error("no --recorded-trace for %s" % ", ".join(missing))
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
