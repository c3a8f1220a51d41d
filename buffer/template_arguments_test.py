#!/usr/bin/env python3
"""Compiles small programs that name a ChunkBuffer or a ChunkStore with
template arguments of every kind: the buffer's own observers and policies
compile, and an observer or a path policy that lacks what the buffer calls
is refused with one error, at the line that names the buffer, whose notes
name the concept it fails.

    template_arguments_test.py --compiler CXX --source-dir DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

COMPILER = None
SOURCE_DIR = None

PRELUDE = """#include <cstdint>
#include <string_view>

#include "buffer/chunk_buffer.h"
#include "buffer/chunk_store.h"
#include "buffer/counting_observer.h"

// Has OnInsert only.
struct Quiet {
  void OnInsert(replay::InsertCase) {}
};
// Declines nothing it could take, but has no TryDelete.
struct InsertOnly {
  template <typename State>
  static bool TryInsert(State&, std::int32_t, std::string_view) {
    return false;
  }
};
// Both members, but TryDelete says how much it took instead of whether.
struct Counting {
  template <typename State>
  static int TryDelete(State&, std::int32_t, std::int32_t) { return 0; }
  template <typename State>
  static bool TryInsert(State&, std::int32_t, std::string_view) {
    return false;
  }
};
"""

# (name, the line that names the buffer, the concept its error names, or
# None when it compiles).
CASES = [
    ("the programs' buffer", "replay::ChunkBuffer<> buffer;", None),
    ("the counting buffer of the tools, at another limit",
     "replay::ChunkBuffer<replay::CountingObserver, replay::GeneralPathOnly, "
     "64> buffer;", None),
    ("an observer with one member of nine",
     "replay::ChunkBuffer<Quiet> buffer;", "BufferObserver"),
    ("a store with that observer",
     "replay::ChunkStore<Quiet>* store = nullptr;", "BufferObserver"),
    ("a policy with no TryDelete",
     "replay::ChunkBuffer<replay::NullObserver, InsertOnly> buffer;",
     "PathPolicy"),
    ("a policy whose TryDelete does not answer yes or no",
     "replay::ChunkBuffer<replay::NullObserver, Counting> buffer;",
     "PathPolicy"),
]


def compile_snippet(line):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "snippet.cc")
        with open(path, "w") as f:
            f.write(PRELUDE + line + "\n")
        result = subprocess.run(
            [COMPILER, "-std=c++20", "-fsyntax-only", "-I", SOURCE_DIR, path],
            capture_output=True, text=True, check=False)
        return result.returncode, result.stderr.replace(path, "snippet.cc")


class TemplateArgumentsTest(unittest.TestCase):
    def test_each_case(self):
        named_at = PRELUDE.count("\n") + 1
        for name, line, concept in CASES:
            with self.subTest(name):
                status, diagnostics = compile_snippet(line)
                errors = [d for d in diagnostics.splitlines()
                          if re.search(r"\berror:", d)]
                if concept is None:
                    self.assertEqual(status, 0, diagnostics)
                    self.assertEqual(errors, [], diagnostics)
                    continue
                self.assertNotEqual(status, 0, diagnostics)
                self.assertEqual(len(errors), 1, diagnostics)
                self.assertRegex(errors[0],
                                 r"^snippet\.cc:%d:\d+: error:" % named_at,
                                 diagnostics)
                self.assertIn(concept, diagnostics)


def main():
    global COMPILER, SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--source-dir", required=True)
    args, rest = parser.parse_known_args()
    COMPILER, SOURCE_DIR = args.compiler, args.source_dir
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
