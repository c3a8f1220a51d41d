#!/usr/bin/env python3
"""replay-bench's heap figures against replay-stats' memory figures.

    replay_bench_memory_test.py --bench REPLAY_BENCH --stats REPLAY_STATS
                                --labels Automerge,Tesk,...
                                --structures A,B,...

The structures are the build's, in the registry's order; the first is the
chunk buffer. The chunk buffer takes from the heap its slabs, which replay-stats counts
(memory.slabBytes), and what an empty buffer holds: the first page of each
of its two stacks with the list that holds it, and the list of its slabs.
None of them is given back before the buffer is destroyed, so on every
trace whose stacks keep to their first pages the buffer's peak and end heap
bytes are both exactly those sums.
Every other structure copies the texts it is given, so at the end of a
replay it holds at least the bytes of the final document, which
replay-stats reports (document.bytes), and at its peak at least that. In a
debug build replay-bench also asserts that every structure gives back all
it took, so a free the counter misses ends these runs.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = {}

# What an empty ChunkBuffer holds from the heap: each of its two stacks one
# page of 256 chunk handles of 16 bytes, with a spare slot, and their running
# sums (8 bytes) and pair counts (4 bytes), two entries more each
# (buffer/chunk_page.h, buffer/chunk.h), and a list of one 48-byte page
# entry (buffer/chunk_stack.h); and its pool room for 16 slab pointers
# (buffer/block_pool.h).
PAGE_CHUNKS = 256
HANDLE_BYTES = 16
PAGE_BYTES = (PAGE_CHUNKS + 1) * HANDLE_BYTES + (PAGE_CHUNKS + 2) * (8 + 4)
PAGE_ENTRY_BYTES = 48
EMPTY_BUFFER_BYTES = 2 * (PAGE_BYTES + PAGE_ENTRY_BYTES) + 16 * 8


def heap_figures(filter_):
    """{benchmark name: (peak_heap_bytes, end_heap_bytes)} of a short run of
    the benchmarks the filter selects; None for one labelled "heap not
    counted", which must then have neither."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "run.json")
        p = subprocess.run(
            [ARGS["bench"], "--benchmark_filter=" + filter_,
             "--benchmark_min_time=0.001", "--benchmark_out_format=json",
             "--benchmark_out=" + out], capture_output=True, text=True)
        # The run's context goes to standard error; a message of its own
        # (a replay-bench: line) would say the counter gave no figures.
        if p.returncode != 0 or "replay-bench: " in p.stderr:
            raise AssertionError("replay-bench failed (%d): %s"
                                 % (p.returncode, p.stderr))
        with open(out) as f:
            runs = json.load(f)["benchmarks"]
    figures = {}
    for run in runs:
        if run.get("label") == "heap not counted":
            if "peak_heap_bytes" in run or "end_heap_bytes" in run:
                raise AssertionError("%s: heap figures, though not counted"
                                     % run["name"])
            figures[run["name"]] = None
            continue
        peak, end = run["peak_heap_bytes"], run["end_heap_bytes"]
        # Counters are written as floating-point numbers.
        if peak != int(peak) or end != int(end):
            raise AssertionError("%s: not whole bytes: %r, %r"
                                 % (run["name"], peak, end))
        figures[run["name"]] = (int(peak), int(end))
    return figures


def stats():
    """{label: replay-stats --json object} of every trace of the build."""
    p = subprocess.run([ARGS["stats"], "--json"], capture_output=True,
                       text=True, check=True)
    return {t["label"]: t for t in map(json.loads, p.stdout.splitlines())}


class ChunkBufferAgreesWithReplayStats(unittest.TestCase):
    def test_slabs_and_the_empty_buffer_on_every_trace(self):
        chunk_buffer = ARGS["structures"][0]
        figures = heap_figures("^%s/" % chunk_buffer)
        traces = stats()
        self.assertEqual(sorted(figures), sorted(
            "%s/%s" % (chunk_buffer, label) for label in ARGS["labels"]))
        for label in ARGS["labels"]:
            with self.subTest(label):
                peak, end = figures["%s/%s" % (chunk_buffer, label)]
                slabs = traces[label]["memory"]["slabBytes"]
                expected = slabs + EMPTY_BUFFER_BYTES
                if traces[label]["during"]["mostChunks"] <= PAGE_CHUNKS:
                    # No stack can have outgrown its first page.
                    self.assertEqual((peak, end), (expected, expected))
                else:
                    # A stack may have taken more pages, and a larger list
                    # of them, holding the old list for a moment.
                    self.assertGreaterEqual(end, expected)
                    self.assertGreaterEqual(peak, end)


class EveryStructure(unittest.TestCase):
    def test_holds_at_least_the_final_document(self):
        label = ARGS["labels"][-1]
        figures = heap_figures("/%s$" % label)
        self.assertEqual(sorted(figures), sorted(
            "%s/%s" % (s, label) for s in ARGS["structures"]))
        document = stats()[label]["document"]["bytes"]
        for structure in ARGS["structures"]:
            if structure == ARGS["structures"][0]:
                # It keeps views of the texts; checked above.
                continue
            if figures["%s/%s" % (structure, label)] is None:
                # Its header says the counter cannot see its heap.
                continue
            with self.subTest(structure):
                peak, end = figures["%s/%s" % (structure, label)]
                self.assertGreaterEqual(end, document)
                self.assertGreaterEqual(peak, end)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True)
    parser.add_argument("--stats", required=True)
    parser.add_argument("--labels", required=True)
    parser.add_argument("--structures", required=True,
                        help="comma-separated names of the structures built, "
                             "in the registry's order")
    args = parser.parse_args()
    ARGS.update(bench=args.bench, stats=args.stats,
                labels=[l for l in args.labels.split(",") if l],
                structures=args.structures.split(","))
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
