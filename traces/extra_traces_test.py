#!/usr/bin/env python3
"""Tests REPLAY_EXTRA_TRACES by configuring scratch builds of the source tree.

Malformed entries, and labels whose names the build already uses, must stop
the configuration with a message that names the label or entry and says how
to clear the cached variable; a good entry must give a program that replays
its trace.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest

from replay_program_test import check_program, end_content

ARGS = None


def configure(build_dir, extra_traces, testing=False):
    if ARGS.trace_digests and os.path.exists(ARGS.trace_digests):
        # The digests this build has already taken of the four traces, so
        # that a scratch build does not read them again.
        seed = os.path.join(build_dir, "traces", "trace_digests.json")
        if not os.path.exists(seed):
            os.makedirs(os.path.dirname(seed), exist_ok=True)
            shutil.copyfile(ARGS.trace_digests, seed)
    command = [ARGS.cmake, "-S", ARGS.source_dir, "-B", build_dir,
               "-G", ARGS.generator,
               "-DBUILD_TESTING=" + ("ON" if testing else "OFF"),
               "-DREPLAY_EXTRA_TRACES=" + extra_traces]
    if ARGS.trace_dir:
        command.append("-DREPLAY_TRACE_DIR=" + ARGS.trace_dir)
    if ARGS.cxx_compiler:
        command.append("-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler)
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def build(build_dir, *targets):
    return subprocess.run([ARGS.cmake, "--build", build_dir, "--target", *targets],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)


class ExtraTracesTest(unittest.TestCase):
    def scratch(self, name):
        path = os.path.join(ARGS.scratch_dir, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def test_malformed_entries_fail_configuration(self):
        missing = os.path.join(ARGS.scratch_dir, "no-such-trace.json.gz")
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
            ("Gone=" + missing, 'trace label "Gone": no trace file ' + missing),
        ]
        for i, (entry, message) in enumerate(cases):
            with self.subTest(entry):
                p = configure(self.scratch("bad%d" % i),
                              "Good=%s;%s" % (ARGS.trace_gz, entry))
                self.assertNotEqual(p.returncode, 0)
                self.assertIn("CMake Error", p.stderr)
                self.assertIn(message, " ".join(p.stderr.split()))

    def test_labels_whose_names_are_taken_fail_configuration(self):
        # (label, why it is refused); BUILD_TESTING is on, so the fixtures'
        # programs exist. All of them in one configuration, which tells
        # every refused entry.
        cases = [
            ("Stats", "gives the program name replay-stats, which a target "
                      "of this build already has"),
            ("Bench", "gives the program name replay-bench, which a target "
                      "of this build already has"),
            ("Overflow", "gives the program name replay-overflow, which a "
                         "target of this build already has"),
            ("FIXTURE", 'gives the program name replay-fixture, which trace '
                        '"Fixture" already has'),
            ("BuiltIn", "gives its table header the name builtin_trace.h, "
                        "which every program gives the header of its own "
                        "trace"),
            ("Mine", None),
            ("mine", 'gives the program name replay-mine, which trace "Mine" '
                     'already has'),
        ]
        build_dir = self.scratch("taken")
        p = configure(build_dir, ";".join("%s=%s" % (label, ARGS.trace_gz)
                                          for label, _ in cases), testing=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(p.stderr.count("CMake Error"), 1, p.stderr)
        lines = [" ".join(line.split()) for line in p.stderr.splitlines()]
        problems = [line for line in lines if line.startswith("trace label ")]
        self.assertCountEqual(
            problems, ['trace label "%s" %s' % (label, why)
                       for label, why in cases if why])
        text = " ".join(p.stderr.split())
        self.assertIn("REPLAY_EXTRA_TRACES stays in the cache of this build, "
                      "so every configuration fails until it is corrected or "
                      "cleared with -DREPLAY_EXTRA_TRACES= as in "
                      "cmake -DREPLAY_EXTRA_TRACES= " + build_dir, text)
        # It does stay, and the command given clears it.
        p = subprocess.run([ARGS.cmake, build_dir], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn('trace label "Stats"', p.stderr)
        p = subprocess.run([ARGS.cmake, "-DREPLAY_EXTRA_TRACES=", build_dir],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        shutil.rmtree(build_dir, ignore_errors=True)

    def test_labels_close_to_the_builds_own_names_build(self):
        # Next to builtin_trace.h, BuiltInTrace, replay-stats,
        # replay_trace_stats, ForEachType and ForAllTraces (the loops of
        # all_traces.h) and AllTraces; every table meets the others in
        # replay-stats.
        labels = ["BuiltIns", "Stat", "ForEach", "All", "ForAll"]
        build_dir = self.scratch("close")
        p = configure(build_dir, ";".join("%s=%s" % (label, ARGS.trace_gz)
                                          for label in labels))
        self.assertEqual(p.returncode, 0, p.stderr)
        # The tools that replay every table do not follow a program built
        # alone; configuring says so.
        self.assertIn(
            "-- Extra trace programs: replay-builtins, replay-stat, "
            "replay-foreach, replay-all, replay-forall; their tables reach "
            "replay-stats",
            p.stdout)
        self.assertIn("only when those are rebuilt (cmake --build %s)"
                      % build_dir, p.stdout)
        programs = ["replay-" + label.lower() for label in labels]
        p = build(build_dir, *programs, "replay-stats")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        for label, program in zip(labels, programs):
            with self.subTest(label):
                self.assertEqual(
                    check_program(os.path.join(build_dir, "app", program),
                                  label, end_content(ARGS.trace)), [])
        p = subprocess.run([os.path.join(build_dir, "app", "replay-stats"),
                            "--json", *labels], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        objects = [json.loads(line) for line in p.stdout.splitlines()]
        self.assertEqual([o["label"] for o in objects], labels)
        self.assertEqual({o["document"]["bytes"] for o in objects},
                         {len(end_content(ARGS.trace))})
        shutil.rmtree(build_dir, ignore_errors=True)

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
    parser.add_argument("--trace-dir",
                        help="REPLAY_TRACE_DIR of the scratch builds")
    parser.add_argument("--trace-digests",
                        help="the digest cache of the build, to start the "
                             "scratch builds' caches from")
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
