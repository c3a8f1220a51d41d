#!/usr/bin/env python3
"""Writes editing traces made up from a seed, in the collection's format, to
try the buffer on editing it was not tuned on.

    traces/synthetic_traces.py OUTPUT_DIR [--seed 1] [--scale 1.0]

Four traces, ASCII only (so code points and bytes count alike), each a
.json.gz file with startContent, endContent and txns of patches
[position, deleteCount, text], one patch per txn:

  Drafting.json.gz    a document typed mostly in order, with backspaces,
                      words retyped and now and then a jump back a few
                      lines to fix something (about 60 KB);
  Scattered.json.gz   a 48 KB document pasted in, then short edits at
                      positions drawn uniformly over it, a few keystrokes
                      at each, like a review pass;
  Hopping.json.gz     a few cursors far apart, the writer moving between
                      them every few dozen keystrokes (about 30 KB);
  Refactor.json.gz    a 40 KB document in which lines are cut, pasted
                      elsewhere, duplicated and rewritten.

Use them as extra traces of a build:

    cmake -B build/unseen -G Ninja -DCMAKE_BUILD_TYPE=Release \\
      -DBUILD_TESTING=OFF -DREPLAY_EXTRA_TRACES="$(traces/synthetic_traces.py \\
      /tmp/unseen --cmake-list)"

With --cmake-list the script prints the REPLAY_EXTRA_TRACES value for the
files it wrote. The same seed and scale always give the same files.
"""

import argparse
import gzip
import json
import os
import random
import sys

WORDS = ("the of and to in is that for it as with was on be at by this had "
         "not are but from or have an they which one you were her all she "
         "there would their we him been has when who will more no if out so "
         "said what up its about into than them can only other new some "
         "could time these two may then do first any my now such like our "
         "over man me even most made after also did many before must through "
         "buffer chunk cursor patch insert delete string length offset").split()


class Trace:
    """A document under edit and the patches that edited it."""

    def __init__(self, rng, start=""):
        self.rng = rng
        self.doc = start
        self.start = start
        self.patches = []

    def patch(self, pos, delete, text):
        pos = max(0, min(pos, len(self.doc)))
        delete = max(0, min(delete, len(self.doc) - pos))
        self.doc = self.doc[:pos] + text + self.doc[pos + delete:]
        self.patches.append([pos, delete, text])

    def words(self, n):
        return " ".join(self.rng.choice(WORDS) for _ in range(n))

    def line(self):
        return self.words(self.rng.randint(3, 12)) + "\n"

    def type(self, pos, text):
        """Types text at pos one character at a time, with the odd typo
        taken back; returns the position after it."""
        for ch in text:
            if self.rng.random() < 0.03:
                self.patch(pos, 0, self.rng.choice("qxzj"))
                self.patch(pos, 1, "")
            self.patch(pos, 0, ch)
            pos += 1
        return pos

    def backspace(self, pos, n):
        n = min(n, pos)
        for _ in range(n):
            pos -= 1
            self.patch(pos, 1, "")
        return pos

    def json(self):
        return {"startContent": self.start, "endContent": self.doc,
                "txns": [{"time": "2026-01-01T00:00:%02dZ" % (i % 60),
                          "patches": [p]}
                         for i, p in enumerate(self.patches)]}


def drafting(rng, size):
    t = Trace(rng)
    pos = 0
    while len(t.doc) < size:
        pos = t.type(pos, t.line())
        r = rng.random()
        if r < 0.15:
            pos = t.backspace(pos, rng.randint(1, 8))
        elif r < 0.25:
            # Back a few lines to fix a word, then on at the end.
            back = rng.randint(20, min(400, max(20, len(t.doc))))
            at = max(0, len(t.doc) - back)
            t.patch(at, rng.randint(0, 6), "")
            t.type(at, t.words(1))
            pos = len(t.doc)
    return t


def scattered(rng, size):
    t = Trace(rng)
    text = "".join(t.line() for _ in range(size // 40))[:size]
    t.patch(0, 0, text)
    for _ in range(size // 6):
        at = rng.randint(0, len(t.doc))
        if rng.random() < 0.5:
            t.type(at, t.words(rng.randint(1, 2)))
        else:
            at = t.backspace(at, rng.randint(1, 5))
    return t


def hopping(rng, size):
    t = Trace(rng)
    t.patch(0, 0, "".join(t.line() for _ in range(40)))
    cursors = [len(t.doc) * i // 4 for i in range(4)]
    while len(t.doc) < size:
        i = rng.randrange(len(cursors))
        before = len(t.doc)
        at = t.type(cursors[i], t.words(rng.randint(2, 8)) + " ")
        if rng.random() < 0.3:
            at = t.backspace(at, rng.randint(1, 4))
        grown = len(t.doc) - before
        for j in range(len(cursors)):
            if cursors[j] > cursors[i]:
                cursors[j] += grown
        cursors[i] = at
    return t


def refactor(rng, size):
    t = Trace(rng)
    t.patch(0, 0, "".join(t.line() for _ in range(size // 40)))
    for _ in range(size // 20):
        lines = t.doc.split("\n")
        starts = [0]
        for line in lines[:-1]:
            starts.append(starts[-1] + len(line) + 1)
        k = rng.randrange(len(lines) - 1) if len(lines) > 1 else 0
        start, length = starts[k], len(lines[k]) + 1
        r = rng.random()
        if r < 0.3:
            cut = t.doc[start:start + length]
            t.patch(start, length, "")
            t.patch(rng.choice(starts[:-1] or [0]) if len(t.doc) else 0, 0,
                    cut)
        elif r < 0.5:
            t.patch(start + length, 0, t.doc[start:start + length])
        elif r < 0.8:
            at = start + rng.randint(0, max(0, length - 1))
            t.backspace(at, rng.randint(1, 6))
            t.type(max(0, at - 3), t.words(1))
        else:
            t.patch(start, length, t.line())
    return t


TRACES = (("Drafting", drafting, 60000), ("Scattered", scattered, 48000),
          ("Hopping", hopping, 30000), ("Refactor", refactor, 40000))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output_dir")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiplies every document size")
    parser.add_argument("--cmake-list", action="store_true",
                        help="print the REPLAY_EXTRA_TRACES value")
    args = parser.parse_args(argv)
    if args.scale <= 0:
        parser.error("--scale must be above 0")
    os.makedirs(args.output_dir, exist_ok=True)
    entries = []
    for number, (label, make, size) in enumerate(TRACES):
        rng = random.Random(args.seed * 1000 + number)
        trace = make(rng, max(1000, int(size * args.scale)))
        path = os.path.abspath(os.path.join(args.output_dir,
                                            label + ".json.gz"))
        # No time in the gzip header, so that a seed gives one file.
        with open(path, "wb") as raw:
            with gzip.GzipFile(fileobj=raw, mode="wb", mtime=0) as f:
                f.write(json.dumps(trace.json()).encode("ascii"))
        entries.append("%s=%s" % (label, path))
        if not args.cmake_list:
            print("%s: %d patches, %d bytes" % (path, len(trace.patches),
                                                len(trace.doc)))
    if args.cmake_list:
        print(";".join(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
