#!/usr/bin/env python3
"""Runs the chunk-buffer fuzzer for a bounded time.

The seed corpus is written afresh from a fixed random seed: inputs of 16
bytes to 8 KiB, which the harness turns into short and long patch
sequences. The fuzzer's own findings, if any, land in the work directory as
crash-* files and fail the test. The number of executions and the coverage
reached are printed at the end.

    fuzz_test.py --fuzzer PATH --work-dir DIR [--seconds N]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys


def write_seeds(corpus):
    rng = random.Random(20261222)
    os.makedirs(corpus, exist_ok=True)
    for i, size in enumerate([16, 64, 256, 1024, 4096, 8192] * 4):
        with open(os.path.join(corpus, "seed-%02d" % i), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(size)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fuzzer", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()

    shutil.rmtree(args.work_dir, ignore_errors=True)
    corpus = os.path.join(args.work_dir, "corpus")
    seeds = os.path.join(args.work_dir, "seeds")
    write_seeds(seeds)
    os.makedirs(corpus)
    p = subprocess.run(
        [args.fuzzer, corpus, seeds,
         "-max_total_time=%d" % args.seconds,
         "-print_final_stats=1",
         "-artifact_prefix=" + os.path.join(args.work_dir, ""),
         "-timeout=30", "-rss_limit_mb=4096"],
        capture_output=True, text=True)
    log = p.stderr
    with open(os.path.join(args.work_dir, "fuzz.log"), "w") as f:
        f.write(log)
    executed = re.findall(r"stat::number_of_executed_units:\s*(\d+)", log)
    coverage = re.findall(r"\bcov: (\d+) ft: (\d+)", log)
    findings = [n for n in os.listdir(args.work_dir)
                if n.startswith(("crash-", "leak-", "timeout-", "oom-"))]
    print("executions: %s" % (executed[-1] if executed else "?"))
    if coverage:
        print("coverage: %s edges, %s features" % coverage[-1])
    print("corpus: %d inputs" % len(os.listdir(corpus)))
    if p.returncode != 0 or findings:
        print(log[-6000:])
        print("FINDINGS: %s (exit status %d)" % (findings, p.returncode))
        return 1
    print("no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
