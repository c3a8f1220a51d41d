#!/usr/bin/env python3
"""Configures scratch builds of the source tree as a new user meets it.

A REPLAY_TRACE_DIR that lacks any of the four traces must stop the
configuration with one message that names the directory, the four files and
the setting to change. Without GoogleTest, libcrypto and Google Benchmark
the configuration must say in one line each what it leaves out, and the
four programs must still build and run; the stand-in traces are the small
fixture trace under the four names.
"""

import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "traces"))
from replay_program_test import check_program, end_content  # noqa: E402

ARGS = None
LABELS = ["Automerge", "Tesk", "Rust", "Svelte"]
TRACE_FILES = [label.lower() + ".json.gz" for label in LABELS]


def configure(build_dir, *options):
    command = [ARGS.cmake, "-S", ARGS.source_dir, "-B", build_dir,
               "-G", ARGS.generator, *options]
    if ARGS.cxx_compiler:
        command.append("-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler)
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


class ConfigureTest(unittest.TestCase):
    def scratch(self, name):
        path = os.path.join(ARGS.scratch_dir, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        return path

    def stand_in_traces(self, trace_dir, names):
        with open(ARGS.trace, "rb") as f:
            trace = f.read()
        for name in names:
            with gzip.open(os.path.join(trace_dir, name), "wb") as f:
                f.write(trace)

    def test_missing_traces_stop_configuration_once(self):
        # (trace files present in REPLAY_TRACE_DIR)
        cases = [[], ["automerge.json.gz", "rust.json.gz"],
                 ["automerge.json.gz", "tesk.json.gz", "rust.json.gz"]]
        for i, present in enumerate(cases):
            with self.subTest(present=present):
                scratch = self.scratch("missing%d" % i)
                trace_dir = os.path.join(scratch, "traces")
                os.mkdir(trace_dir)
                self.stand_in_traces(trace_dir, present)
                build_dir = os.path.join(scratch, "build")
                p = configure(build_dir, "-DBUILD_TESTING=OFF",
                              "-DREPLAY_TRACE_DIR=" + trace_dir)
                self.assertNotEqual(p.returncode, 0)
                self.assertEqual(p.stderr.count("CMake Error"), 1, p.stderr)
                lines = [" ".join(line.split())
                         for line in p.stderr.splitlines()]
                start = lines.index("The four traces of the replay programs "
                                    "are not all in REPLAY_TRACE_DIR:")
                want = [trace_dir] + [
                    name + (" found" if name in present else " missing")
                    for name in TRACE_FILES] + [
                    "Set REPLAY_TRACE_DIR to the directory that holds them, "
                    "as in",
                    "cmake --preset release -DREPLAY_TRACE_DIR=/path/to/traces",
                    "README.md says where they come from and how to check a "
                    "copy."]
                self.assertEqual(
                    [line for line in lines[start + 1:] if line][:len(want)],
                    want)
                self.assertFalse(
                    os.path.exists(os.path.join(build_dir, "build.ninja")))

    def test_programs_build_and_run_without_the_optional_packages(self):
        scratch = self.scratch("bare")
        trace_dir = os.path.join(scratch, "traces")
        os.mkdir(trace_dir)
        self.stand_in_traces(trace_dir, TRACE_FILES)
        build_dir = os.path.join(scratch, "build")
        p = configure(build_dir, "-DBUILD_TESTING=ON",
                      "-DREPLAY_TRACE_DIR=" + trace_dir,
                      "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        lines = p.stdout.splitlines()
        left_out = [
            "-- Skipping the C++ unit tests (the *_tests programs): "
            "GoogleTest not found (Debian: libgtest-dev libgmock-dev)",
            "-- Skipping the document digests of replay-stats: "
            "OpenSSL's libcrypto not found (Debian: libssl-dev)",
            "-- Skipping replay-bench, bench-report and "
            "replay_bench_check_test: Google Benchmark not found "
            "(Debian: libbenchmark-dev)"]
        for line in left_out:
            self.assertEqual(lines.count(line), 1, p.stdout)
        # Other optional parts (the pictures, Abseil's rope) come and go with
        # the machine's packages; none of them may blame the three left out.
        for line in lines:
            if "Skipping" in line and line not in left_out:
                self.assertNotRegex(
                    line, "GoogleTest|libcrypto|Google Benchmark", line)

        p = subprocess.run([ARGS.cmake, "--build", build_dir],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        built = [name for _, _, files in os.walk(build_dir) for name in files]
        self.assertNotIn("replay-bench", built)
        self.assertEqual([name for name in built if name.endswith("_tests")],
                         [])

        document = end_content(ARGS.trace)
        for label in LABELS:
            with self.subTest(label):
                program = os.path.join(build_dir, "app",
                                       "replay-" + label.lower())
                self.assertEqual(check_program(program, label, document), [])
        # replay-stats has every figure but the digest.
        p = subprocess.run([os.path.join(build_dir, "app", "replay-stats"),
                            "--json", *LABELS], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        documents = [json.loads(line)["document"]
                     for line in p.stdout.splitlines()]
        self.assertEqual(documents, [{"bytes": len(document)}] * 4)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx-compiler")
    parser.add_argument("--scratch-dir", required=True)
    parser.add_argument("--trace", required=True,
                        help="a small plain JSON trace to stand in for the "
                             "four")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.scratch_dir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
