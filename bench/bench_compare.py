#!/usr/bin/env python3
"""Sets one replay-bench against another, with the noise of the machine
beside the difference.

    bench_compare.py A B [--rounds 5] [--repetitions 5] [--cpu N|none]
                     [--confidence 0.95] [--output FILE] [--keep DIR]
                     [--compare COMPARE_PY [--compare-python PYTHON]]
                     [-- REPLAY_BENCH_FLAGS...]

A and B are two replay-bench binaries, A the base. Runs made one after the
other are not samples of one distribution: the load of the machine changes
between them, and a comparison of two such runs finds differences between
identical binaries. So the runs alternate. Every round runs A, B and A
again (A'), each a process of its own with --benchmark_repetitions, random
interleaving and a JSON output; the order turns by one place from round to
round (A B A', B A' A, A' A B, ...), so that no binary always runs first.
Each run is of a fresh copy of its binary, made for that round: the pages
that hold a binary's file in memory stay where the system put them for as
long as the file lives, and where they lay has slowed one benchmark of one
file far beyond the noise, run after run, while a byte-identical copy beside
it ran at the usual speed. A and A' from one file would share that, and the
A/A column would not show it; a copy per run makes it part of the noise
that A' / A measures, and the rounds average it out.
Every run is pinned to one CPU (the highest-numbered one this process may
use, or --cpu; --cpu none pins nothing) where the system allows it; where
it does not, the runs go unpinned and the output says so. The flags after
`--` go to every run after bench_compare's own (--benchmark_min_time=0.1
unless they give another).

The repetitions of each of A, B and A' are pooled over the rounds, per
benchmark: m repetitions of A and n of B. For every benchmark the output
gives:

- the median of the pooled repetitions of A and of B, in ms;
- B / A: the median of the m*n ratios b / a over every repetition b of B and
  every repetition a of A (the Hodges-Lehmann estimate of a change of scale:
  the factor by which B's times are A's). No repetition is paired with
  another of the same index, which would mean nothing under random
  interleaving;
- its confidence interval: the k-th smallest and the k-th largest of those
  ratios, with k the largest count such that P(U < k) <= (1 - confidence) / 2
  for the Mann-Whitney statistic U of m and n exchangeable values, taken from
  its exact distribution. If B's times are A's times scaled by a factor, the
  interval holds that factor with at least the stated confidence; it leaves
  out 1 where the U-test at the same level tells B from A. Too few
  repetitions give no interval ("none");
- A' / A and its interval, the same for A against its own second runs: how
  far a binary is from itself on this machine at this time.

A second table sets the buffer against its yardstick (the first structure
of the registry over the second, as bench_report.py's table does) per trace,
in the pooled repetitions of A, of B and of A'; --also-over STRUCTURE adds
one such table for the buffer over that structure.

Repetitions in one process share its memory layout and the machine's load
of the moment, and are not fully independent (timings also have a few
ties), so the interval can be narrower than the noise between processes.
The A/A column shows that noise, and the output names the benchmarks whose
A' / A interval leaves out 1: a change of B is a change where its interval
lies clear of 1 and its ratio is further from 1 than A' / A is. More rounds,
rather than more repetitions, sample the noise between processes better.

With --compare, Google Benchmark's compare.py (`-a --no-color`) sets the
pooled runs of A against those of B and of A', for its U-test; compare.py
needs a Python with SciPy (--compare-python). --keep DIR keeps every run's
JSON and the pooled ones (A.json, B.json, A2.json) there.
"""

import argparse
import functools
import hashlib
import json
import math
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import bench_report  # noqa: E402
import provenance  # noqa: E402

# The three runs of a round, by the name the output gives them.
RUNS = ("A", "B", "A'")
DEFAULT_FLAGS = ["--benchmark_min_time=0.1"]
TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


class CompareError(Exception):
    pass


def round_order(index):
    """The runs of round `index` (from 0): A, B, A' turned by one place a
    round."""
    turn = index % len(RUNS)
    return RUNS[turn:] + RUNS[:turn]


def u_distribution(m, n):
    """How many of the (m+n choose m) orderings of m values of one sample
    and n of another give each U = 0 .. m*n, U counting the pairs in which
    the second sample's value is the smaller. These are the coefficients of
    the Gaussian binomial coefficient, the product over i = 1 .. m of
    (1 - q^(n+i)) / (1 - q^i), which is a polynomial after every step."""
    counts = [1] + [0] * (m * n + m)
    degree = 0
    for i in range(1, m + 1):
        shift = n + i
        for k in range(degree + shift, shift - 1, -1):
            counts[k] -= counts[k - shift]
        degree += shift
        for k in range(i, degree + 1):
            counts[k] += counts[k - i]
        degree -= i
    return counts[:m * n + 1]


@functools.lru_cache(maxsize=None)
def interval_rank(m, n, confidence):
    """The largest k with P(U < k) <= (1 - confidence) / 2, for U of m and n
    exchangeable values; 0 when even P(U = 0) is larger."""
    counts = u_distribution(m, n)
    # The confidence as the decimal it was written as, so that a count on
    # the boundary is compared exactly.
    allowed = (1 - Fraction(str(confidence))) * math.comb(m + n, m) / 2
    k = 0
    below = 0
    while k < len(counts) and below + counts[k] <= allowed:
        below += counts[k]
        k += 1
    return k


class Ratio:
    """The median ratio of B's repetitions to A's, and its confidence
    interval (low and high, None when the repetitions are too few)."""

    def __init__(self, median, low, high):
        self.median = median
        self.low = low
        self.high = high


def ratio(a, b, confidence):
    """B / A over the pooled repetitions `a` and `b`, as the docstring of
    this file says."""
    if not a or not b:
        raise ValueError("no repetitions to compare")
    ratios = sorted(y / x for x in a for y in b)
    k = interval_rank(len(a), len(b), confidence)
    if k == 0:
        return Ratio(statistics.median(ratios), None, None)
    return Ratio(statistics.median(ratios), ratios[k - 1], ratios[-k])


def pool(reports):
    """{benchmark name: [ms of every repetition in the reports]}, in the
    order the binary registers its benchmarks."""
    times = {}
    order = {}
    for report in reports:
        runs, _ = bench_report.repetitions(report)
        for name, ms in runs.items():
            times.setdefault(name, []).extend(ms)
        for b in report["benchmarks"]:
            order.setdefault(b["run_name"], b.get("family_index", 0))
    return {name: times[name]
            for name in sorted(times, key=lambda name: order[name])}


def pooled_json(reports):
    """One Google Benchmark JSON of every repetition in the reports, in
    microseconds (compare.py prints whole units), with a median aggregate of
    each benchmark over all of them: the input of compare.py."""
    entries = []
    medians = {}
    for report in reports:
        for b in report["benchmarks"]:
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            scale = TO_US[b.get("time_unit", "ns")]
            entry = dict(b, time_unit="us", real_time=b["real_time"] * scale,
                         cpu_time=b["cpu_time"] * scale)
            entries.append(entry)
            medians.setdefault(entry["run_name"], []).append(entry)
    entries.sort(key=lambda b: b.get("family_index", 0))
    for name, runs in medians.items():
        entries.append({
            "name": name + "_median", "run_name": name,
            "family_index": runs[0].get("family_index", 0),
            "run_type": "aggregate", "aggregate_name": "median",
            "repetitions": len(runs), "threads": 1, "iterations": len(runs),
            "time_unit": "us",
            "real_time": statistics.median(r["real_time"] for r in runs),
            "cpu_time": statistics.median(r["cpu_time"] for r in runs)})
    return {"context": reports[0].get("context", {}), "benchmarks": entries}


def interval_cell(r):
    if r.low is None:
        return "none"
    return "%.3f to %.3f" % (r.low, r.high)


def table(pools, confidence):
    """The Markdown table of every benchmark that A, B and A' all ran, from
    {run: {benchmark name: [ms]}}; the names left out; and those whose
    A' / A interval leaves out 1."""
    a, b, again = (pools[run] for run in RUNS)
    names = [name for name in a if name in b and name in again]
    percent = "%g%%" % (100 * confidence)
    lines = ["| Benchmark | A ms | B ms | B / A | %s interval | A' / A | "
             "%s interval |" % (percent, percent),
             "|---|---:|---:|---:|---:|---:|---:|"]
    noisy = []
    for name in names:
        change = ratio(a[name], b[name], confidence)
        noise = ratio(a[name], again[name], confidence)
        lines.append("| %s | %.3f | %.3f | %.3f | %s | %.3f | %s |" % (
            name, statistics.median(a[name]), statistics.median(b[name]),
            change.median, interval_cell(change), noise.median,
            interval_cell(noise)))
        if noise.low is not None and not noise.low <= 1 <= noise.high:
            noisy.append(name)
    left_out = sorted(set().union(a, b, again) - set(names))
    return lines, left_out, noisy


def yardstick_table(pools, roles, whose="its yardstick's"):
    """The Markdown table of the buffer over its yardstick (the first and
    second structure of the registry, bench_report.roles, or the pair
    given) per trace, in the pooled repetitions of A, B and A'; no lines
    when a trace lacks either in any of them. `whose` names the bottom
    structure in the table's caption."""
    baseline, yardstick = roles
    if baseline is None or yardstick is None:
        return []
    labels = []
    for name in pools["A"]:
        structure, _, label = name.partition("/")
        if structure == baseline and label not in labels:
            labels.append(label)
    rows = []
    for label in labels:
        top, bottom = baseline + "/" + label, yardstick + "/" + label
        if not all(top in pools[run] and bottom in pools[run]
                   for run in RUNS):
            continue
        rows.append("| %s | %s |" % (label, " | ".join(
            "%.3f" % (statistics.median(pools[run][top])
                      / statistics.median(pools[run][bottom]))
            for run in RUNS)))
    if not rows:
        return []
    ratio_name = "%s / %s" % (baseline, yardstick)
    return ["", "| Trace | %s in A | in B | in A' |" % ratio_name,
            "|---|---:|---:|---:|"] + rows + [
        "", "%s: the median of the buffer's pooled repetitions over %s, "
        "per trace, in each binary; A' beside A shows how far that ratio "
        "moves between runs of one binary." % (ratio_name, whose)]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def pin(cpu):
    """Pins this process, and so every run it starts, to one CPU: `cpu`, or
    the highest-numbered one it may use when `cpu` is None. Returns the
    sentence for the output."""
    try:
        usable = os.sched_getaffinity(0)
    except AttributeError:
        return ("Runs not pinned: this system does not let a process choose "
                "its CPUs.")
    if cpu is None:
        cpu = max(usable)
    elif cpu not in usable:
        raise CompareError("CPU %d is not one this process may use (%s)"
                           % (cpu, provenance.cpu_list(sorted(usable))))
    try:
        os.sched_setaffinity(0, {cpu})
    except OSError as e:
        return "Runs not pinned: %s." % (e.strerror or e)
    return "Runs pinned to CPU %d." % cpu


def run_once(binary, out, repetitions, flags, shown=None):
    """Runs `binary` once with `repetitions` into the JSON file `out`;
    returns the parsed JSON. Errors name the binary as `shown` (by default
    `binary` itself)."""
    command = [binary, "--benchmark_repetitions=%d" % repetitions,
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_out_format=json", "--benchmark_out=%s" % out]
    command += flags
    shown = shown or binary
    try:
        p = subprocess.run(command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    except OSError as e:
        raise CompareError("%s: %s" % (shown, e.strerror or e))
    if p.returncode != 0:
        raise CompareError("%s: exit status %d\n%s"
                           % (shlex.join([shown] + command[1:]), p.returncode,
                              p.stderr.rstrip("\n")))
    with open(out) as f:
        return json.load(f)


def round_file(directory, index, run, suffix=""):
    """The file of `run` in round `index` (from 0): round1-A, round1-A2, ..."""
    return os.path.join(directory, "round%d-%s%s"
                        % (index + 1, run.replace("'", "2"), suffix))


def fresh_copies(binaries, paths, previous):
    """{key: a copy of binaries[key] made now at paths[key]}, executable as
    the original is. The copies in `previous` are removed once the new ones
    exist, so that the new ones cannot take over the pages those held."""
    copies = {}
    for key, binary in binaries.items():
        shutil.copy2(binary, paths[key])
        copies[key] = paths[key]
    for path in previous:
        os.remove(path)
    return copies


def run_rounds(binaries, rounds, repetitions, flags, directory):
    """{run: [the JSON of each of its runs]}, over `rounds` rounds, each run
    of a fresh copy of its binary."""
    reports = {run: [] for run in RUNS}
    with tempfile.TemporaryDirectory() as copies_directory:
        copies = {}
        for index in range(rounds):
            order = round_order(index)
            print("bench_compare: round %d of %d: %s"
                  % (index + 1, rounds, ", ".join(order)), file=sys.stderr)
            copies = fresh_copies(
                binaries, {run: round_file(copies_directory, index, run)
                           for run in RUNS}, copies.values())
            for run in order:
                out = round_file(directory, index, run, ".json")
                reports[run].append(run_once(copies[run], out, repetitions,
                                             flags, shown=binaries[run]))
    return reports


def compare_py(args, directory, pooled):
    """compare.py's output on the pooled A against B and against A'."""
    paths = {}
    for run, report in pooled.items():
        paths[run] = os.path.join(directory, run.replace("'", "2") + ".json")
        with open(paths[run], "w") as f:
            json.dump(report, f, indent=1)
    lines = []
    for other in ("B", "A'"):
        # Run where the files are, so that compare.py names them shortly.
        command = [args.compare_python, os.path.abspath(args.compare), "-a",
                   "--no-color", "benchmarks", os.path.basename(paths["A"]),
                   os.path.basename(paths[other])]
        p = subprocess.run(command, capture_output=True, text=True,
                           cwd=directory)
        if p.returncode != 0:
            raise CompareError("%s: exit status %d\n%s"
                               % (shlex.join(command), p.returncode,
                                  p.stderr.rstrip("\n")))
        lines += ["", "compare.py, A against %s:" % other, "", "```"]
        lines += p.stdout.rstrip("\n").splitlines() + ["```"]
    return lines


def report(args, command):
    binaries = {"A": args.a, "B": args.b, "A'": args.a}
    for path in (args.a, args.b):
        if not os.access(path, os.X_OK):
            raise CompareError("%s: not an executable file" % path)
    pinned = pin(args.cpu) if args.pin else "Runs not pinned (--cpu none)."
    flags = DEFAULT_FLAGS + args.flags
    with tempfile.TemporaryDirectory() as scratch:
        directory = args.keep or scratch
        os.makedirs(directory, exist_ok=True)
        reports = run_rounds(binaries, args.rounds, args.repetitions, flags,
                             directory)
        pools = {run: pool(reports[run]) for run in RUNS}
        pooled = {run: pooled_json(reports[run]) for run in RUNS}
        rows, left_out, noisy = table(pools, args.confidence)
        if len(rows) == 2:
            raise CompareError("A, B and A' ran no benchmark in common")
        extra = compare_py(args, directory, pooled) if args.compare else []
    context = reports["A"][0].get("context", {})
    lines = provenance.header_lines(command, context)
    lines += ["A: %s (SHA-256 %s)." % (args.a, sha256(args.a)[:16]),
              "B: %s (SHA-256 %s)." % (args.b, sha256(args.b)[:16]),
              "%s %d round%s of A, B and A' (A again), %d repetitions a run, "
              "each run of a fresh copy of its binary."
              % (pinned, args.rounds, "" if args.rounds == 1 else "s",
                 args.repetitions), ""]
    lines += rows
    lines += ["", "A ms, B ms: the median of the pooled repetitions. B / A: "
              "the median of the ratios of every repetition of B to every "
              "repetition of A, below 1 where B is faster, with its "
              "distribution-free interval (the Mann-Whitney one). A' / A: "
              "the same for A against its own second runs, the noise."]
    if noisy:
        lines.append("A' / A leaves out 1 for %s: there the runs differ more "
                     "than their repetitions show, and B / A needs more "
                     "rounds." % ", ".join(noisy))
    if left_out:
        lines.append("Not run by all three: %s." % ", ".join(left_out))
    roles = bench_report.roles(pooled["A"])
    lines += yardstick_table(pools, roles)
    for other in args.also_over:
        lines += yardstick_table(pools, (roles[0], other), other + "'s")
    return "\n".join(lines + extra) + "\n"


def parse(argv):
    split = argv.index("--") if "--" in argv else len(argv)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a", help="the base replay-bench")
    parser.add_argument("b", help="the replay-bench set against it")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=5,
                        help="repetitions of every benchmark in each run")
    parser.add_argument("--cpu", default=None,
                        help="the CPU to pin the runs to, or 'none'")
    parser.add_argument("--confidence", type=float, default=0.95)
    parser.add_argument("--also-over", action="append", default=[],
                        metavar="STRUCTURE",
                        help="also set the buffer against this structure, "
                        "in a table of its own (TunedGapBuffer, say); "
                        "may be given again")
    parser.add_argument("--output", help="also write the report here")
    parser.add_argument("--keep", help="keep the runs' JSON in this directory")
    parser.add_argument("--compare", help="Google Benchmark's compare.py")
    parser.add_argument("--compare-python", default=sys.executable,
                        help="a Python with SciPy for compare.py")
    args = parser.parse_args(argv[:split])
    args.flags = argv[split + 1:]
    if args.rounds < 1 or args.repetitions < 1:
        parser.error("--rounds and --repetitions must be at least 1")
    if not 0 < args.confidence < 1:
        parser.error("--confidence must lie between 0 and 1")
    if args.cpu == "none":
        args.pin = False
        args.cpu = None
    else:
        args.pin = True
        try:
            args.cpu = None if args.cpu is None else int(args.cpu)
        except ValueError:
            parser.error("--cpu must be a CPU number or 'none'")
    return args


def main(argv=None):
    program = "bench_compare.py" if argv is not None else sys.argv[0]
    if argv is None:
        argv = sys.argv[1:]
    args = parse(argv)
    command = shlex.join([program] + argv)
    try:
        text = report(args, command)
    except (CompareError, OSError, ValueError, KeyError) as e:
        print("bench_compare: %s" % e, file=sys.stderr)
        return 1
    if args.output:
        with open(args.output, "w") as f:
            f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
