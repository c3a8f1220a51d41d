#!/usr/bin/env python3
"""Runs a replay program built from a JSON trace and checks what it produced.

The program runs with no arguments in a scratch directory holding an empty
out/. It must exit with status 0, print nothing on stderr, print exactly one
report line naming its label, and leave exactly out/<label>.txt, holding the
trace's endContent byte for byte.

    replay_program_test.py --program PATH --label LABEL --trace TRACE.json
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile


def check_program(program, label, trace_path):
    """Returns the list of problems found; empty when the run is right."""
    with open(trace_path, encoding="utf-8") as f:
        expected = json.load(f)["endContent"].encode("utf-8")
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        out_dir = os.path.join(scratch, "out")
        os.mkdir(out_dir)
        p = subprocess.run([program], cwd=scratch, stdin=subprocess.DEVNULL,
                           capture_output=True)
        if p.returncode != 0:
            problems.append("exit status %d" % p.returncode)
        if p.stderr:
            problems.append("stderr: %r" % p.stderr)
        report = re.compile(rb"[0-9]+ ms taken for %s txns\n" % label.encode())
        if not report.fullmatch(p.stdout):
            problems.append("stdout %r is not one report line for %s"
                            % (p.stdout, label))
        files = sorted(os.listdir(out_dir))
        if files != [label + ".txt"]:
            problems.append("out/ holds %r, expected only %s.txt"
                            % (files, label))
        path = os.path.join(out_dir, label + ".txt")
        if os.path.exists(path):
            with open(path, "rb") as f:
                document = f.read()
            if document != expected:
                first = next((i for i, (a, b) in enumerate(zip(document, expected))
                              if a != b), min(len(document), len(expected)))
                problems.append(
                    "out/%s.txt differs from endContent at byte %d "
                    "(%d bytes, expected %d)"
                    % (label, first, len(document), len(expected)))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--label", required=True)
    parser.add_argument("--trace", required=True,
                        help="the trace as plain JSON, for its endContent")
    args = parser.parse_args()
    problems = check_program(args.program, args.label, args.trace)
    for problem in problems:
        print("%s: %s" % (args.program, problem), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
