#!/usr/bin/env python3
"""A structure added in one place: a scratch build of the tree configured
with REPLAY_EXTRA_STRUCTURES=Toy=testdata/toy_structure.h, a header no other
file names, must have it in replay-bench's list and document check, in
replay-scale's output, in bench-report's table (set against the registry's
first structure) and in bench-plot's pictures. The traces of the scratch
build are stand-ins for the four, one patch that types each recorded
document, so that the build and the runs take seconds.
"""

import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import plot_test_util  # noqa: E402

ARGS = None
NAME = "Toy"


def run(*command):
    return subprocess.run(list(command), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


class ExtraStructureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch = ARGS.scratch_dir
        shutil.rmtree(scratch, ignore_errors=True)
        traces = os.path.join(scratch, "traces")
        os.makedirs(traces)
        for entry in ARGS.recorded_trace:
            label, path = entry.split("=", 1)
            with gzip.open(path, "rb") as f:
                document = json.loads(f.read())["endContent"]
            trace = {"startContent": "", "endContent": document,
                     "txns": [{"patches": [[0, 0, document]]}]}
            with gzip.open(os.path.join(traces, label.lower() + ".json.gz"),
                           "wb", compresslevel=1) as f:
                f.write(json.dumps(trace).encode())
        cls.build = os.path.join(scratch, "build")
        command = [ARGS.cmake, "-S", ARGS.source_dir, "-B", cls.build,
                   "-G", ARGS.generator, "-DBUILD_TESTING=OFF",
                   "-DREPLAY_TRACE_DIR=" + traces,
                   "-DREPLAY_EXTRA_STRUCTURES=%s=%s" % (NAME, ARGS.header)]
        if ARGS.cxx_compiler:
            command.append("-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler)
        p = run(*command)
        assert p.returncode == 0, p.stdout + p.stderr
        p = run(ARGS.cmake, "--build", cls.build, "--target", "replay-bench",
                "replay-scale")
        assert p.returncode == 0, p.stdout + p.stderr
        cls.bench = os.path.join(cls.build, "bench", "replay-bench")
        cls.scale = os.path.join(cls.build, "bench", "replay-scale")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(ARGS.scratch_dir, ignore_errors=True)

    def test_replay_bench_lists_and_checks_it_last(self):
        p = run(self.bench, "--benchmark_list_tests=true")
        self.assertEqual(p.returncode, 0, p.stderr)
        names = p.stdout.split()
        structures = list(dict.fromkeys(n.split("/")[0] for n in names))
        self.assertEqual(structures, ARGS.structures + [NAME])
        p = run(self.bench, "--check-only", "--benchmark_filter=^%s/" % NAME)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertEqual(p.stdout.splitlines()[-1],
                         "%d checks, all passed" % len(ARGS.recorded_trace))

    def test_replay_scale_times_it(self):
        p = run(self.scale, "--labels=Svelte", "--max-copies=2",
                "--min-bytes=1000", "--max-bytes=4000", "--edits=50",
                "--seconds=0", "--repetitions=1")
        self.assertEqual(p.returncode, 0, p.stderr)
        points = [json.loads(line) for line in p.stdout.splitlines()]
        toy = sorted((q["family"], q["bytes"]) for q in points
                     if q["structure"] == NAME)
        first = sorted((q["family"], q["bytes"]) for q in points
                       if q["structure"] == ARGS.structures[0])
        self.assertEqual(toy, first)
        self.assertEqual(len(toy), 4)

    def test_bench_report_and_bench_plot_show_it(self):
        out = os.path.join(ARGS.scratch_dir, "run")
        os.makedirs(out, exist_ok=True)
        bench_json = os.path.join(out, "bench.json")
        p = run(self.bench, "--benchmark_filter=/Svelte$",
                "--benchmark_repetitions=2", "--benchmark_min_time=0.001",
                "--benchmark_out_format=json", "--benchmark_out=" + bench_json)
        self.assertEqual(p.returncode, 0, p.stderr)
        table = os.path.join(out, "bench-report.md")
        p = run(sys.executable, os.path.join(HERE, "bench_report.py"),
                "--input", bench_json, "--output", table)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(table) as f:
            head = f.readline()
        self.assertTrue(head.rstrip().endswith(
            "| %s ms | %s / %s |" % (NAME, NAME, ARGS.structures[0])), head)
        if not ARGS.plot_python:
            self.skipTest("no Python with matplotlib")
        plots = os.path.join(out, "plots")
        p = run(ARGS.plot_python, os.path.join(HERE, "bench_plot.py"),
                "--input", bench_json, "--output-dir", plots)
        self.assertEqual(p.returncode, 0, p.stderr)
        for stem in ("bench-glance", "bench-ratio"):
            with self.subTest(stem):
                texts = plot_test_util.svg_texts(
                    os.path.join(plots, stem + ".svg"))
                self.assertTrue(any(NAME in t for t in texts), texts)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx-compiler")
    parser.add_argument("--scratch-dir", required=True)
    parser.add_argument("--header", required=True,
                        help="the extra structure's header")
    parser.add_argument("--structures", required=True,
                        help="the registry's structures in this build, "
                             "comma-separated")
    parser.add_argument("--recorded-trace", action="append", required=True,
                        metavar="LABEL=PATH")
    parser.add_argument("--plot-python", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.structures = ARGS.structures.split(",")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
