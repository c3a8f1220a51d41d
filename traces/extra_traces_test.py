#!/usr/bin/env python3
"""Tests REPLAY_EXTRA_TRACES by configuring scratch builds of the source tree.

Malformed entries must stop the configuration with a message that names the
label or entry; a good entry must give a program that replays its trace.
"""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

from replay_program_test import check_program, end_content

ARGS = None


def configure(build_dir, extra_traces):
    command = [ARGS.cmake, "-S", ARGS.source_dir, "-B", build_dir,
               "-G", ARGS.generator, "-DBUILD_TESTING=OFF",
               "-DREPLAY_EXTRA_TRACES=" + extra_traces]
    if ARGS.cxx_compiler:
        command.append("-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler)
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def build(build_dir, target):
    return subprocess.run([ARGS.cmake, "--build", build_dir, "--target", target],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)


class ExtraTracesTest(unittest.TestCase):
    def scratch(self, name):
        path = os.path.join(ARGS.scratch_dir, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def test_malformed_entries_fail_configuration(self):
        # (entry, text the error must contain)
        cases = [
            ("Bad/Label=x.json.gz", 'trace label "Bad/Label"'),
            ("\u00dcber=x.json.gz", 'trace label "\u00dcber"'),
            ("=x.json.gz", 'trace label "" (in "=x.json.gz")'),
            ("NoEqualsSign", 'entry "NoEqualsSign" is not of the form Label=path'),
            ("Empty=", 'entry "Empty=" names no trace file'),
            # replay-svelte is one of the built-in programs already.
            ("svelte=x.json.gz", 'trace label "svelte" gives the program name '
                                 'replay-svelte'),
        ]
        for i, (entry, message) in enumerate(cases):
            with self.subTest(entry):
                p = configure(self.scratch("bad%d" % i), "Good=g.json.gz;" + entry)
                self.assertNotEqual(p.returncode, 0)
                self.assertIn("CMake Error", p.stderr)
                self.assertIn(message, " ".join(p.stderr.split()))

    def test_bad_trace_fails_every_build_until_it_is_mended(self):
        build_dir = self.scratch("mended")
        trace = os.path.join(build_dir + "-input", "tiny.json.gz")
        os.makedirs(os.path.dirname(trace), exist_ok=True)
        with open(ARGS.trace_gz, "rb") as f:
            good = f.read()
        # Truncated: the gzip stream stops short.
        with open(trace, "wb") as f:
            f.write(good[:len(good) // 2])
        p = configure(build_dir, "Tiny=" + trace)
        self.assertEqual(p.returncode, 0, p.stderr)
        for attempt in range(2):
            # The second build must not pick up anything the first one left.
            with self.subTest(attempt=attempt):
                p = build(build_dir, "replay-tiny")
                self.assertNotEqual(p.returncode, 0)
                self.assertIn("generate_table: %s: corrupt gzip data" % trace, p.stdout)
        with open(trace, "wb") as f:
            f.write(good)
        p = build(build_dir, "replay-tiny")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        program = os.path.join(build_dir, "app", "replay-tiny")
        self.assertEqual(check_program(program, "Tiny", end_content(ARGS.trace)), [])
        shutil.rmtree(build_dir, ignore_errors=True)
        shutil.rmtree(os.path.dirname(trace), ignore_errors=True)

    def test_good_entry_builds_a_program(self):
        build_dir = self.scratch("good")
        p = configure(build_dir, "Tiny=" + ARGS.trace_gz)
        self.assertEqual(p.returncode, 0, p.stderr)
        p = build(build_dir, "replay-tiny")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        program = os.path.join(build_dir, "app", "replay-tiny")
        self.assertEqual(check_program(program, "Tiny", end_content(ARGS.trace)), [])
        shutil.rmtree(build_dir, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx-compiler")
    parser.add_argument("--scratch-dir", required=True)
    parser.add_argument("--trace-gz", required=True,
                        help="a gzip'd trace to build the program replay-tiny from")
    parser.add_argument("--trace", required=True,
                        help="the same trace as plain JSON")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.scratch_dir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
