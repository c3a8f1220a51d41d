#!/usr/bin/env python3
"""time_profile_report.py with a stand-in perf and a stand-in replay-bench:
the names it gives perf's symbols, the table it makes of two made-up
profiles, the commands it runs, and the one line it gives when a run fails
or perf's report cannot be read.

    time_profile_report_test.py
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import time_profile_report as tpr  # noqa: E402

SCRIPT = os.path.join(HERE, "time_profile_report.py")

# perf record runs the benchmark it is given; perf report prints the
# report of the structure whose benchmark it ran, from REPORTS, and each
# call is logged. STANDIN_FAIL=record makes perf record fail.
STANDIN_PERF = textwrap.dedent("""\
    import json, os, subprocess, sys
    log = os.environ["STANDIN_LOG"]
    with open(log, "a") as f:
        f.write(json.dumps(sys.argv[1:]) + "\\n")
    if sys.argv[1] == "record":
        if os.environ.get("STANDIN_FAIL") == "record":
            print("perf: no access to the clock", file=sys.stderr)
            sys.exit(3)
        data = sys.argv[sys.argv.index("-o") + 1]
        command = sys.argv[sys.argv.index("--") + 1:]
        subprocess.run([sys.executable] + command, check=True)
        name = [a for a in command if a.startswith("--benchmark_filter=")][0]
        with open(data, "w") as f:
            f.write(name.split("=^")[1].split("/")[0])
    else:
        with open(sys.argv[sys.argv.index("-i") + 1]) as f:
            structure = f.read()
        with open(os.environ["STANDIN_REPORTS"]) as f:
            print(json.load(f)[structure])
    """)

# Writes the JSON of one run of the benchmark its filter names.
STANDIN_BENCH = textwrap.dedent("""\
    import json, sys
    flags = dict(a[2:].split("=", 1) for a in sys.argv[1:])
    name = flags["benchmark_filter"].strip("^$")
    out = {"context": {"date": "2026-12-24T06:05:00+00:00", "num_cpus": 8,
                       "cpus_usable": "3", "load_avg": [1.5, 0.75, 0.25]},
           "benchmarks": [{"name": name, "run_name": name,
                           "real_time": 0.5 if name.startswith("Chunk")
                           else 0.25, "time_unit": "ms"}]}
    with open(flags["benchmark_out"], "w") as f:
        json.dump(out, f)
    """)

HEADER = textwrap.dedent("""\
    # To display the perf.data header info, please use --header/--header-only options.
    #
    # Samples: 1K of event 'cpu-clock'
    #
    # Overhead       Samples  Symbol
    # ........  ............  ......
    #
    """)

# 1000 samples each. In the first, the two stacks' PlainRun make one row,
# a clone with its return type is its function, the kernel's two functions
# are one row, shown since the second has 1 % there, and tiny() (0.3 %)
# goes to "everything else".
REPORTS = {
    "ChunkBuffer": HEADER + textwrap.dedent("""\
        50.00%           500  [.] (anonymous namespace)::BM_Replay<replay::bench::ChunkBufferReplay, replay::traces::RustTrace>
        30.30%           303  [.] replay::InsertText<replay::NullObserver, 1024>
         6.00%            60  [.] replay::ChunkStack<(replay::Side)0, 1024>::PlainRun
         4.00%            40  [.] replay::ChunkStack<(replay::Side)1, 1024>::PlainRun
         9.00%            90  [.] replay::Chunk replay::ChunkGap::Close<replay::ChunkStore<replay::NullObserver, 1024> >(replay::ChunkStore<replay::NullObserver, 1024>&, replay::Chunk) [clone .isra.0]
         0.30%             3  [.] tiny
         0.20%             2  [k] do_lookup
         0.20%             2  [k] clear_page
        """),
    "GapBuffer": HEADER + textwrap.dedent("""\
        40.00%           400  [.] (anonymous namespace)::BM_Replay<replay::bench::GapBufferReplay, replay::traces::RustTrace>
        59.00%           590  [.] __memmove_avx512_unaligned_erms
         1.00%            10  [k] clear_page
        """),
}

TABLE = textwrap.dedent("""\
    ### Rust

    | Function | ChunkBuffer, % of samples | GapBuffer, % of samples |
    |---|---:|---:|
    | the timed loop (BM_Replay), with what is inlined into it | 50.0 | 40.0 |
    | InsertText | 30.3 |  |
    | ChunkStack::PlainRun | 10.0 |  |
    | ChunkGap::Close | 9.0 |  |
    | the kernel | 0.4 | 1.0 |
    | __memmove_avx512_unaligned_erms |  | 59.0 |
    | everything else | 0.3 | 0.0 |
    | **samples** | 1000 | 1000 |
    | **ms a replay** | 0.500 | 0.250 |
    """)


class NamesTest(unittest.TestCase):
    def test_short_names(self):
        for symbol, name in [
                ("replay::FastPaths::TryTypeIntoLeftTop<replay::NullObserver, 1024>",
                 "FastPaths::TryTypeIntoLeftTop"),
                ("replay::ChunkStack<(replay::Side)1, 1024>::MoveTop<(replay::Side)0>",
                 "ChunkStack::MoveTop"),
                ("(anonymous namespace)::BM_Replay<replay::bench::GapBufferReplay, "
                 "replay::traces::SvelteTrace>", tpr.LOOP),
                ("(anonymous namespace)::Replay<replay::bench::GapBufferReplay, "
                 "replay::PatchTable<19749ul> >(replay::PatchTable<19749ul> const&, "
                 "replay::bench::GapBufferReplay&)", "Replay"),
                ("__memmove_avx512_unaligned_erms", "__memmove_avx512_unaligned_erms")]:
            with self.subTest(symbol=symbol):
                self.assertEqual(tpr.short_name(symbol), name)

    def test_report_lines_it_cannot_read(self):
        for text in ["", HEADER, HEADER + "  12.0% lost\n"]:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    tpr.parse_report(text)


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.perf = os.path.join(d, "perf.py")
        self.bench = os.path.join(d, "bench.py")
        with open(self.perf, "w") as f:
            f.write(STANDIN_PERF)
        with open(self.bench, "w") as f:
            f.write(STANDIN_BENCH)
        self.reports = os.path.join(d, "reports.json")
        with open(self.reports, "w") as f:
            json.dump(REPORTS, f)
        self.log = os.path.join(d, "log")
        self.out = os.path.join(d, "out")
        os.mkdir(self.out)

    def tearDown(self):
        self.dir.cleanup()

    def run_report(self, fail=None):
        # The stand-ins are Python scripts: perf is run through a one-line
        # wrapper, the benchmark through sys.executable by the stand-in.
        wrapper = os.path.join(self.dir.name, "perf")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (sys.executable,
                                                        self.perf))
        os.chmod(wrapper, 0o755)
        env = dict(os.environ, STANDIN_LOG=self.log,
                   STANDIN_REPORTS=self.reports)
        if fail:
            env["STANDIN_FAIL"] = fail
        return subprocess.run(
            [sys.executable, SCRIPT, "--bench", self.bench, "--output-dir",
             self.out, "--labels", "Rust", "--seconds", "2", "--cpu", "none",
             "--perf", wrapper, "--command", "the command"],
            capture_output=True, text=True, env=env, check=False)

    def test_table_lines_and_commands(self):
        result = self.run_report()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.out, "time_profile.md")) as f:
            text = f.read()
        self.assertIn("\n" + TABLE + "\n", text)
        self.assertIn("`perf record -e cpu-clock -F 997`", text)
        self.assertIn("for 2 s;", text)
        self.assertIn("Runs not pinned.", text)
        self.assertIn("Command: `the command`.", text)
        self.assertRegex(text, r"Commit \w+(\+changes)?, 2026-12-24 06:05 UTC")
        with open(os.path.join(self.out, "time_profile.jsonl")) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([(x["structure"], x["samples"], x["milliseconds"])
                          for x in lines],
                         [("ChunkBuffer", 1000, 0.5), ("GapBuffer", 1000, 0.25)])
        self.assertEqual(lines[0]["functions"]["ChunkStack::PlainRun"], 100)
        with open(self.log) as f:
            calls = [json.loads(line) for line in f]
        record = calls[0]
        self.assertEqual(record[:record.index("--")],
                         ["record", "-q", "-e", "cpu-clock", "-F", "997", "-o",
                          os.path.join(self.out, "perf", "ChunkBuffer-Rust.data")])
        self.assertEqual(record[record.index("--") + 1:][:3],
                         [self.bench, "--benchmark_filter=^ChunkBuffer/Rust$",
                          "--benchmark_min_time=2"])
        self.assertEqual([c[0] for c in calls],
                         ["record", "report", "record", "report"])

    def test_a_failed_run_is_one_line(self):
        result = self.run_report(fail="record")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith(
            "time_profile_report: perf record of ChunkBuffer/Rust failed "
            "with status 3: "), result.stderr)
        self.assertIn("perf: no access to the clock", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out,
                                                     "time_profile.md")))

    def test_an_unreadable_report_is_one_line(self):
        with open(self.reports, "w") as f:
            json.dump({"ChunkBuffer": HEADER + "garbage\n",
                       "GapBuffer": REPORTS["GapBuffer"]}, f)
        result = self.run_report()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "time_profile_report: perf report: unreadable line "
                         "'garbage'\n")


if __name__ == "__main__":
    unittest.main()
