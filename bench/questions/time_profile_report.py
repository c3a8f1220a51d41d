#!/usr/bin/env python3
"""Where each structure's replay spends its time, function by function: the
benchmark's own replays sampled by the system's clock.

    time_profile_report.py --bench REPLAY_BENCH --output-dir DIR
                           [--labels Rust,Svelte] [--structures A,B]
                           [--seconds 5] [--frequency 997] [--cpu N|none]
                           [--perf PERF] [--command TEXT] [--compiler TEXT]
                           [--build-type TEXT]

For each trace and each structure (by default the chunk buffer and its
yardstick, the gap buffer), runs

    perf record -q -e cpu-clock -F FREQUENCY
         -o DIR/perf/<structure>-<label>.data
         -- REPLAY_BENCH --benchmark_filter=^<structure>/<label>$
            --benchmark_min_time=SECONDS --benchmark_out=... (JSON)

pinned to one CPU (the highest this process may use, or --cpu; --cpu none
pins nothing), and reads `perf report` of it: the samples that landed in
each function. The clock samples the time itself, where the counts of
replay-class-cost are instructions: a function that waits on memory or on
a mispredicted branch shows here what it costs. The samples are those of
the whole process, whose timed replays are nearly all of its time; code
the compiler inlined is counted in the function it was inlined into, so
the timed loop holds the keystrokes at the typing point and whatever else
went into it. Writes time_profile.jsonl (one line a run: the samples of
each function, their total and the benchmark's time a replay) and
time_profile.md (per trace, one row a function of either structure with at
least half a per cent of its samples, largest first in the first
structure's column, the rest summed in one row). Under the tables stand
the commit, the date and the machine of the run, as the benchmark's
context gives them, the compiler, the build type and the command. A run
that fails, or an output it cannot read, is reported in one line on
standard error, with exit status 1.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plotting  # noqa: E402
sys.path.insert(0, os.path.join(HERE, ".."))
import bench_compare  # noqa: E402

# A function with a smaller share in both structures goes to the last row.
SHOWN_SHARE = 0.5
# `perf report --stdio -F overhead,sample,sym`: "  12.34%   567  [.] name".
REPORT_LINE = re.compile(r"^\s*([0-9.]+)%\s+(\d+)\s+\[(.)\]\s+(.*?)\s*$")
KERNEL = "the kernel"
LOOP = "the timed loop (BM_Replay), with what is inlined into it"


def short_name(symbol):
    """A function's name without its namespaces, template arguments and
    clone suffixes: "FastPaths::TryTypeIntoLeftTop" for
    "replay::FastPaths::TryTypeIntoLeftTop<replay::NullObserver, 1024>".
    The two stacks' instances of one member share a name."""
    name = re.sub(r"\s*\[clone [^\]]*\]", "", symbol)
    name = name.replace("(anonymous namespace)::", "")
    depth, kept = 0, []
    for ch in name:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(depth - 1, 0)
        elif depth == 0:
            kept.append(ch)
    # The name before its parameters, after its return type if it has one.
    name = "".join(kept).split("(", 1)[0].strip().split(" ")[-1]
    name = re.sub(r"\b(replay|bench|traces)::", "", name)
    if name == "BM_Replay":
        return LOOP
    return name.strip()


def parse_report(text):
    """(samples, {function: samples}) from `perf report` text: every
    function of the kernel counted as one, the others by short_name."""
    functions = {}
    total = 0
    for line in text.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        m = REPORT_LINE.match(line)
        if not m:
            raise ValueError("perf report: unreadable line %r" % line)
        samples, kind, symbol = int(m.group(2)), m.group(3), m.group(4)
        name = KERNEL if kind == "k" else short_name(symbol)
        functions[name] = functions.get(name, 0) + samples
        total += samples
    if total == 0:
        raise ValueError("perf report: no samples")
    return total, functions


def measure(args, structure, label):
    """One run of the benchmark of `structure` on `label` under perf: the
    JSON line of it."""
    name = "%s/%s" % (structure, label)
    base = os.path.join(args.output_dir, "perf", "%s-%s" % (structure, label))
    os.makedirs(os.path.dirname(base), exist_ok=True)
    data, out = base + ".data", base + ".json"
    plotting.run_measuring([args.perf, "record", "-q", "-e", "cpu-clock", "-F",
         str(args.frequency), "-o", data, "--", args.bench,
         "--benchmark_filter=^%s$" % name,
         "--benchmark_min_time=%g" % args.seconds,
         "--benchmark_out=" + out, "--benchmark_out_format=json"],
        "perf record of " + name)
    with open(out) as f:
        bench = json.load(f)
    times = [b["real_time"] for b in bench["benchmarks"]
             if b.get("run_name", b.get("name")) == name]
    units = {b.get("time_unit") for b in bench["benchmarks"]}
    if len(times) != 1 or units != {"ms"}:
        raise ValueError("%s: one run in ms expected, got %d"
                         % (out, len(times)))
    text = plotting.run_measuring([args.perf, "report", "-i", data, "--stdio", "--no-children",
                "--sort", "sym", "-F", "overhead,sample,sym",
                "--percent-limit", "0"], "perf report of " + name)
    samples, functions = parse_report(text)
    return {"label": label, "structure": structure, "samples": samples,
            "frequency": args.frequency, "milliseconds": times[0],
            "functions": functions, "context": bench.get("context", {})}


def table(label, runs, structures):
    """The table of one trace: rows of the functions, a column a structure."""
    shares = {s: {f: 100.0 * n / runs[s]["samples"]
                  for f, n in runs[s]["functions"].items()}
              for s in structures}
    shown = sorted(
        {f for s in structures for f, p in shares[s].items()
         if p >= SHOWN_SHARE},
        key=lambda f: tuple(-shares[s].get(f, 0.0) for s in structures) +
        (f,))
    lines = ["### %s" % label, "",
             "| Function | " + " | ".join("%s, %% of samples" % s
                                          for s in structures) + " |",
             "|---|" + "---:|" * len(structures)]
    for f in shown:
        cells = ["%.1f" % shares[s][f] if f in shares[s] else ""
                 for s in structures]
        lines.append("| %s | %s |" % (f, " | ".join(cells)))
    rest = [sum(p for f, p in shares[s].items() if f not in shown)
            for s in structures]
    lines.append("| everything else | %s |" % " | ".join(
        "%.1f" % r for r in rest))
    lines.append("| **samples** | %s |" % " | ".join(
        "%d" % runs[s]["samples"] for s in structures))
    lines.append("| **ms a replay** | %s |" % " | ".join(
        "%.3f" % runs[s]["milliseconds"] for s in structures))
    return "\n".join(lines) + "\n"


CAPTION = (
    "Samples of `perf record -e cpu-clock -F {frequency}` (the system's "
    "clock, no hardware counter) of one replay-bench process a row's column, "
    "running that benchmark for {seconds} s; the share of "
    "the process's samples that landed in each function, as `perf report "
    "--no-children` gives it, the kernel's functions as one. Code inlined "
    "into a function is counted in it: the timed loop holds the keystrokes "
    "at the typing point and the tests that send every other patch on. A "
    "sample lands a few instructions after where the time went, at most "
    "across a return; the shares of large functions are what this is for. "
    "\"ms a replay\" is the benchmark's time of that run, sampled as it ran.")


def make(args, labels, structures, pinned):
    """The text of time_profile.md and the runs' JSON lines; `pinned` is
    the sentence that says where the runs ran."""
    texts, lines, context = [], [], None
    for label in labels:
        runs = {s: measure(args, s, label) for s in structures}
        lines += [json.dumps(runs[s]) + "\n" for s in structures]
        context = context or runs[structures[0]]["context"]
        texts.append(table(label, runs, structures))
    naming = plotting.Naming(args.command, args.compiler, args.build_type)
    caption = CAPTION.replace("{frequency}", str(args.frequency)).replace(
        "{seconds}", "%g" % args.seconds)
    text = ("# Where the time of a replay goes, by function\n\n" +
            "\n".join(texts) + "\n" + caption + " " + pinned + "\n\n" +
            "\n".join(naming.header_lines(context)) + "\n")
    return text, "".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="Rust,Svelte",
                        help="comma-separated trace labels, in table order")
    parser.add_argument("--structures", default="ChunkBuffer,GapBuffer",
                        help="comma-separated structures, in column order")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--frequency", type=int, default=997,
                        help="samples a second; not a divisor of the "
                             "system's timer, so as not to run in step with it")
    parser.add_argument("--cpu", default=None,
                        help="the CPU to pin to, or none")
    parser.add_argument("--perf", default="perf")
    parser.add_argument("--command", default=plotting.QUESTIONS_COMMAND)
    parser.add_argument("--compiler")
    parser.add_argument("--build-type")
    args = parser.parse_args(argv)
    labels = [x for x in args.labels.split(",") if x]
    structures = [x for x in args.structures.split(",") if x]
    try:
        if args.seconds <= 0 or args.frequency <= 0:
            raise ValueError("--seconds and --frequency must be positive")
        pinned = ("Runs not pinned." if args.cpu == "none" else
                  bench_compare.pin(None if args.cpu is None
                                    else int(args.cpu)))
        text, lines = make(args, labels, structures, pinned)
        path = plotting.write_measured(args.output_dir, "time_profile", text,
                                       lines)
    except (RuntimeError, bench_compare.CompareError,
            *plotting.INPUT_ERRORS) as e:
        print("time_profile_report: %s" % e, file=sys.stderr)
        return 1
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
