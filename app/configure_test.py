#!/usr/bin/env python3
"""Configures scratch builds of the source tree as a new user meets it.

The four traces are found in REPLAY_TRACE_DIR by the SHA-256 of their
endContent: under other names they must configure and build, and a second
configuration must read none of them again; a file that has the name of one
but another document must stop the configuration with one message that
gives the file and both digests; a REPLAY_TRACE_DIR that lacks any of the
four must stop it with one message that names the directory, the four
traces, the preset and the setting to change, which every configure preset
reads from the environment. Without GoogleTest, libcrypto, Google
Benchmark and nlohmann's JSON library the configuration must say in one
line each what it leaves out, and the four programs must still build and
run.

The traces put in the scratch directories are copies of the four, made at
test time in the build tree, or stand-ins for them: a trace of one patch
that types the document of a recorded trace, which is found as that trace
and builds in a fraction of its time.
"""

import argparse
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "traces"))
from replay_program_test import check_program  # noqa: E402

ARGS = None
LABELS = ["Automerge", "Tesk", "Rust", "Svelte"]
TRACE_FILES = [label.lower() + ".json.gz" for label in LABELS]
# The names the collection of editing traces gives the four in its
# ASCII-only folder.
COLLECTION_NAMES = {"Automerge": "automerge-paper.json.gz",
                    "Tesk": "seph-blog1.json.gz",
                    "Rust": "rustcode.json.gz",
                    "Svelte": "sveltecomponent.json.gz"}


def configure(build_dir, *options):
    command = [ARGS.cmake, "-S", ARGS.source_dir, "-B", build_dir,
               "-G", ARGS.generator, *options]
    if ARGS.cxx_compiler:
        command.append("-DCMAKE_CXX_COMPILER=" + ARGS.cxx_compiler)
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def build(build_dir, *targets):
    command = [ARGS.cmake, "--build", build_dir]
    if targets:
        command += ["--target", *targets]
    return subprocess.run(command, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def words(text):
    return " ".join(text.split())


def error_message(stderr):
    """The text of the one CMake error in stderr, its whitespace collapsed
    (CMake wraps long lines)."""
    lines = stderr.splitlines()
    start = next(i for i, line in enumerate(lines)
                 if line.startswith("CMake Error"))
    return words("\n".join(lines[start + 1:]))


def end_content_sha256(path):
    """The SHA-256 of a gzip'd trace's endContent, read here by itself."""
    with gzip.open(path, "rb") as f:
        end = json.loads(f.read())["endContent"]
    return hashlib.sha256(end.encode("utf-8")).hexdigest()


_DOCUMENTS = {}


def recorded_document(label):
    """The endContent of one of the four recorded traces."""
    if label not in _DOCUMENTS:
        with gzip.open(ARGS.recorded_trace[label], "rb") as f:
            _DOCUMENTS[label] = json.loads(f.read())["endContent"]
    return _DOCUMENTS[label]


class ConfigureTest(unittest.TestCase):
    def scratch(self, name):
        path = os.path.join(ARGS.scratch_dir, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        return path

    def trace_dir(self, scratch, files):
        """A directory of traces; files maps each name to what the file
        holds: the label of the recorded trace it copies, ("stand-in",
        label) for a one-patch trace that types that trace's document,
        "fixture" for the small trace of --trace, or bytes."""
        trace_dir = os.path.join(scratch, "traces")
        os.mkdir(trace_dir)
        for name, what in files.items():
            path = os.path.join(trace_dir, name)
            if isinstance(what, bytes):
                with open(path, "wb") as f:
                    f.write(what)
            elif what == "fixture":
                with open(ARGS.trace, "rb") as f, \
                        gzip.open(path, "wb") as out:
                    out.write(f.read())
            elif isinstance(what, tuple):
                document = recorded_document(what[1])
                trace = {"startContent": "", "endContent": document,
                         "txns": [{"patches": [[0, 0, document]]}]}
                with gzip.open(path, "wb", compresslevel=1) as f:
                    f.write(json.dumps(trace).encode())
            else:
                shutil.copyfile(ARGS.recorded_trace[what], path)
        return trace_dir

    def test_missing_traces_stop_configuration_once(self):
        # (files in REPLAY_TRACE_DIR, or None for no such directory; the
        # preset the configuration stands for)
        cases = [
            ({}, ""),
            (None, "release"),
            ({"automerge.json.gz": ("stand-in", "Automerge"),
              "rustcode.json.gz": ("stand-in", "Rust")}, "release"),
            ({"automerge.json.gz": ("stand-in", "Automerge"),
              "tesk.json.gz": ("stand-in", "Tesk"),
              "rust.json.gz": ("stand-in", "Rust"),
              # Another document under another name is passed over.
              "sveltecomponent.json.gz": gzip.compress(b'{"endContent": ""}')},
             "debug"),
        ]
        for i, (files, preset) in enumerate(cases):
            with self.subTest(files=files, preset=preset):
                scratch = self.scratch("missing%d" % i)
                if files is None:
                    trace_dir = os.path.join(scratch, "no-traces")
                else:
                    trace_dir = self.trace_dir(scratch, files)
                build_dir = os.path.join(scratch, "build")
                options = ["-DBUILD_TESTING=OFF",
                           "-DREPLAY_TRACE_DIR=" + trace_dir]
                if preset:
                    # As the presets set it (CMakePresets.json).
                    options.append("-DREPLAY_CONFIGURE_PRESET=" + preset)
                p = configure(build_dir, *options)
                self.assertNotEqual(p.returncode, 0)
                self.assertEqual(p.stderr.count("CMake Error"), 1, p.stderr)
                rows = []
                for label in LABELS:
                    name = next((name for name, what in (files or {}).items()
                                 if what == ("stand-in", label)), None)
                    rows.append("    %s %s" % (
                        label, "found " + name if name else "missing"))
                if preset:
                    where = 'REPLAY_TRACE_DIR (configure preset "%s")' % preset
                    fix = ("Every preset takes REPLAY_TRACE_DIR from the "
                           "environment variable of that name (empty or "
                           "unset: ../shared/traces beside the source tree); "
                           "set it to the directory that holds them, as in\n"
                           "  export REPLAY_TRACE_DIR=/path/to/traces\n"
                           "  cmake --preset " + preset)
                else:
                    where = "REPLAY_TRACE_DIR"
                    fix = ("Set REPLAY_TRACE_DIR to the directory that holds "
                           "them, as in\n"
                           "  cmake -DREPLAY_TRACE_DIR=/path/to/traces "
                           + build_dir + "\n"
                           "(every preset takes it from the environment "
                           "variable REPLAY_TRACE_DIR).")
                want = "\n".join(
                    ["The four traces of the replay programs are not all in "
                     "%s:" % where,
                     "  " + trace_dir + ("  (not a directory)"
                                         if files is None else "")]
                    + rows +
                    ["A trace is found by the SHA-256 of its endContent, "
                     "under any file name.",
                     fix,
                     "README.md says where they come from and how to check a "
                     "copy."])
                self.assertEqual(error_message(p.stderr), words(want))
                # The four rows stay rows.
                lines = [words(line) for line in p.stderr.splitlines()]
                for row in rows:
                    self.assertIn(words(row), lines)
                self.assertFalse(
                    os.path.exists(os.path.join(build_dir, "build.ninja")))

    def test_a_file_under_a_traces_name_must_hold_its_document(self):
        # (files in REPLAY_TRACE_DIR, the preset the configuration stands
        # for); every file under a usual name here holds another document,
        # some of them the document of another of the four.
        cases = [
            ({"automerge.json.gz": b"not a trace",
              "rust.json.gz": "fixture",
              "svelte.json.gz": "Tesk",
              # The right trace under another name does not make up for it.
              "sveltecomponent.json.gz": "Svelte"}, ""),
            ({"automerge.json.gz": "Automerge", "tesk.json.gz": "Tesk",
              "rust.json.gz": "Svelte", "svelte.json.gz": "Svelte"}, "debug"),
        ]
        expected = {t["label"]: t["documentSha256"] for t in ARGS.references}
        for i, (files, preset) in enumerate(cases):
            with self.subTest(files=files, preset=preset):
                scratch = self.scratch("wrong%d" % i)
                trace_dir = self.trace_dir(scratch, files)
                build_dir = os.path.join(scratch, "build")
                options = ["-DBUILD_TESTING=OFF",
                           "-DREPLAY_TRACE_DIR=" + trace_dir]
                where = "REPLAY_TRACE_DIR"
                if preset:
                    options.append("-DREPLAY_CONFIGURE_PRESET=" + preset)
                    where += ' (configure preset "%s")' % preset
                p = configure(build_dir, *options)
                self.assertNotEqual(p.returncode, 0)
                self.assertEqual(p.stderr.count("CMake Error"), 1, p.stderr)
                entries = []
                for label, name in zip(LABELS, TRACE_FILES):
                    path = os.path.join(trace_dir, name)
                    if name not in files:
                        continue
                    if isinstance(files[name], bytes):
                        found = "none: not a gzip file"
                    else:
                        found = end_content_sha256(path)
                    if found == expected[label]:
                        continue
                    entries.append(
                        "  %s: not the %s trace\n"
                        "    SHA-256 of its endContent  %s\n"
                        "    expected                   %s"
                        % (path, label, found, expected[label]))
                if len(entries) == 1:
                    head = ("A file in %s has the name of a trace of the "
                            "replay programs but another document:" % where)
                else:
                    head = ("Files in %s have the names of traces of the "
                            "replay programs but other documents:" % where)
                want = "\n".join(
                    [head] + entries +
                    ["Put the trace in its place, or move the file away: the "
                     "traces are found by the SHA-256 of their endContent "
                     "under any name. README.md gives the four digests and "
                     "says where the traces come from."])
                self.assertEqual(error_message(p.stderr), words(want))
                self.assertFalse(
                    os.path.exists(os.path.join(build_dir, "build.ninja")))

    def test_traces_under_other_names_build_and_are_read_once(self):
        # The four as the collection names them, beside a trace and a file
        # that are neither.
        scratch = self.scratch("renamed")
        files = {name: label for label, name in COLLECTION_NAMES.items()}
        files["notes.json.gz"] = b"not a trace"
        files["fixture.json.gz"] = "fixture"
        trace_dir = self.trace_dir(scratch, files)
        build_dir = os.path.join(scratch, "build")
        cache = os.path.join(build_dir, "traces", "trace_digests.json")
        found = "-- Traces found by content in %s: %s" % (
            trace_dir, ", ".join("%s %s" % (label, COLLECTION_NAMES[label])
                                 for label in LABELS))

        def hashed(count):
            return ("-- Hashed the endContent of %s in %s (cached in %s)"
                    % (count, trace_dir, cache))

        # (what changed before the configuration, the line that says what
        # was read, or None for nothing read). The usual names come first,
        # then every other file in the order of its name until all four are
        # found: here all six files.
        tesk = os.path.join(trace_dir, COLLECTION_NAMES["Tesk"])
        steps = [("first", hashed("6 files")), ("nothing", None),
                 ("Tesk touched", hashed("1 file"))]
        for change, read in steps:
            with self.subTest(change):
                if change == "Tesk touched":
                    st = os.stat(tesk)
                    os.utime(tesk, ns=(st.st_atime_ns,
                                       st.st_mtime_ns + 10**9))
                p = configure(build_dir, "-DBUILD_TESTING=OFF",
                              "-DREPLAY_TRACE_DIR=" + trace_dir)
                self.assertEqual(p.returncode, 0, p.stderr)
                lines = p.stdout.splitlines()
                self.assertIn(found, lines)
                said = [line for line in lines if line.startswith("-- Hashed")]
                self.assertEqual(said, [read] if read else [])

        programs = ["replay-" + label.lower() for label in LABELS]
        p = build(build_dir, *programs)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        for reference in ARGS.references:
            label = reference["label"]
            with self.subTest(label):
                program = os.path.join(build_dir, "app",
                                       "replay-" + label.lower())
                self.assertEqual(check_program(
                    program, label, (reference["documentSha256"],
                                     reference["documentBytes"])), [])

    def test_every_preset_reads_the_trace_directory_from_the_environment(self):
        # The presets of the tree, over a project that only shows the two
        # variables they set for it.
        scratch = self.scratch("presets")
        shutil.copyfile(os.path.join(ARGS.source_dir, "CMakePresets.json"),
                        os.path.join(scratch, "CMakePresets.json"))
        with open(os.path.join(scratch, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\n"
                    "project(presets NONE)\n"
                    'message(STATUS "trace dir [${REPLAY_TRACE_DIR}] '
                    'preset [${REPLAY_CONFIGURE_PRESET}]")\n')
        with open(os.path.join(scratch, "CMakePresets.json")) as f:
            presets = [preset["name"]
                       for preset in json.load(f)["configurePresets"]
                       if not preset.get("hidden")]
        self.assertIn("release", presets)
        self.assertIn("debug", presets)
        env = dict(os.environ)
        for trace_dir in ["/somewhere/traces", ""]:
            env["REPLAY_TRACE_DIR"] = trace_dir
            for preset in presets:
                with self.subTest(preset=preset, trace_dir=trace_dir):
                    p = subprocess.run([ARGS.cmake, "--preset", preset],
                                       cwd=scratch, env=env,
                                       stdin=subprocess.DEVNULL,
                                       capture_output=True, text=True)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn("-- trace dir [%s] preset [%s]"
                                  % (trace_dir, preset),
                                  p.stdout.splitlines())
        del env["REPLAY_TRACE_DIR"]
        p = subprocess.run([ARGS.cmake, "--preset", "release"], cwd=scratch,
                           env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("-- trace dir [] preset [release]",
                      p.stdout.splitlines())

    def test_programs_build_and_run_without_the_optional_packages(self):
        scratch = self.scratch("bare")
        trace_dir = self.trace_dir(scratch, {
            name: ("stand-in", label)
            for label, name in zip(LABELS, TRACE_FILES)})
        build_dir = os.path.join(scratch, "build")
        p = configure(build_dir, "-DBUILD_TESTING=ON",
                      "-DREPLAY_TRACE_DIR=" + trace_dir,
                      "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON")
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
            "(Debian: libbenchmark-dev)",
            "-- Skipping replay-stats, replay-profile, replay-scale, "
            "replay-limits, stats-plot, bench-questions and their tests: "
            "nlohmann's JSON library not found (Debian: nlohmann-json3-dev)"]
        for line in left_out:
            self.assertEqual(lines.count(line), 1, p.stdout)
        # Other optional parts (the pictures, Abseil's rope) come and go with
        # the machine's packages; none of them may blame the four left out.
        for line in lines:
            if "Skipping" in line and line not in left_out:
                self.assertNotRegex(
                    line, "GoogleTest|libcrypto|Google Benchmark|nlohmann",
                    line)

        p = build(build_dir)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        built = [name for _, _, files in os.walk(build_dir) for name in files]
        self.assertNotIn("replay-bench", built)
        self.assertNotIn("replay-stats", built)
        self.assertEqual([name for name in built if name.endswith("_tests")],
                         [])

        for label in LABELS:
            with self.subTest(label):
                program = os.path.join(build_dir, "app",
                                       "replay-" + label.lower())
                self.assertEqual(check_program(
                    program, label, recorded_document(label).encode()), [])
        # With nlohmann's JSON library back, replay-stats has every figure
        # but the digest.
        p = configure(build_dir,
                      "-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=OFF")
        self.assertEqual(p.returncode, 0, p.stderr)
        p = build(build_dir, "replay-stats")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = subprocess.run([os.path.join(build_dir, "app", "replay-stats"),
                            "--json", *LABELS], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        documents = [json.loads(line)["document"]
                     for line in p.stdout.splitlines()]
        self.assertEqual(documents, [
            {"bytes": reference["documentBytes"]}
            for reference in ARGS.references])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--cxx-compiler")
    parser.add_argument("--scratch-dir", required=True)
    parser.add_argument("--recorded-trace", action="append", required=True,
                        metavar="LABEL=PATH",
                        help="the file of one of the four traces")
    parser.add_argument("--reference-figures", required=True,
                        help="traces/reference_figures.json")
    parser.add_argument("--trace", required=True,
                        help="a small plain JSON trace, another document than "
                             "the four")
    ARGS, rest = parser.parse_known_args()
    ARGS.recorded_trace = dict(entry.split("=", 1)
                               for entry in ARGS.recorded_trace)
    with open(ARGS.reference_figures, encoding="utf-8") as f:
        ARGS.references = json.load(f)["traces"]
    if [t["label"] for t in ARGS.references] != LABELS:
        parser.error("%s does not give the four traces in the order %s"
                     % (ARGS.reference_figures, ", ".join(LABELS)))
    os.makedirs(ARGS.scratch_dir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
