#!/usr/bin/env python3
"""Runs a replay program and checks what it produced.

The program runs with no arguments in a scratch directory holding an empty
out/. It must exit with status 0, print nothing on stderr, print exactly one
report line naming its label, and leave exactly out/<label>.txt, holding the
trace's endContent byte for byte (given as the plain JSON trace, or by its
SHA-256 digest and length). With --relocations-of, the relocations of a
file (the program's table library) are counted too: a table whose records
held pointers would need one per record, and the loader would have to apply
them all at start-up.

    replay_program_test.py --program PATH --label LABEL --trace TRACE.json
    replay_program_test.py --program PATH --label LABEL --sha256 HEX --bytes N
        [--relocations-of FILE --max-relocations N] [--memcheck VALGRIND]
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile


def check_program(program, label, expected, wrapper=()):
    """Returns the list of problems found; empty when the run is right.

    `expected` is the document's bytes, or a (sha256 hex, length) pair;
    `wrapper` is a command line the program runs under (valgrind, say).
    """
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        out_dir = os.path.join(scratch, "out")
        os.mkdir(out_dir)
        p = subprocess.run(list(wrapper) + [os.path.abspath(program)], cwd=scratch, stdin=subprocess.DEVNULL,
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
            if isinstance(expected, tuple):
                digest = hashlib.sha256(document).hexdigest()
                if (digest, len(document)) != expected:
                    problems.append(
                        "out/%s.txt has SHA-256 %s and %d bytes, expected %s "
                        "and %d" % ((label, digest, len(document)) + expected))
            elif document != expected:
                first = next((i for i, (a, b) in enumerate(zip(document, expected))
                              if a != b), min(len(document), len(expected)))
                problems.append(
                    "out/%s.txt differs from endContent at byte %d "
                    "(%d bytes, expected %d)"
                    % (label, first, len(document), len(expected)))
    return problems


def end_content(trace_path):
    """The bytes of a plain JSON trace's endContent."""
    with open(trace_path, encoding="utf-8") as f:
        return json.load(f)["endContent"].encode("utf-8")


def count_relocations(path):
    """The relocation entries `readelf -r` lists for a file, outside the
    sections of debugging information."""
    listing = subprocess.run(["readelf", "-r", "-W", path], check=True,
                             capture_output=True, text=True).stdout
    count = 0
    counting = True
    for line in listing.splitlines():
        section = re.match(r"Relocation section '([^']*)'", line)
        if section:
            counting = not section.group(1).startswith(".rela.debug")
        elif counting and re.match(r"\s*[0-9a-f]{8,}\s+[0-9a-f]+\s+R_", line):
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--label", required=True)
    parser.add_argument("--trace",
                        help="the trace as plain JSON, for its endContent")
    parser.add_argument("--sha256", help="the final document's SHA-256")
    parser.add_argument("--bytes", type=int, help="the final document's length")
    parser.add_argument("--relocations-of")
    parser.add_argument("--max-relocations", type=int, default=0)
    parser.add_argument("--memcheck", metavar="VALGRIND",
                        help="run the program under valgrind's memcheck; any "
                             "error it reports fails the run")
    args = parser.parse_args()
    if args.trace:
        expected = end_content(args.trace)
    elif args.sha256 and args.bytes is not None:
        expected = (args.sha256, args.bytes)
    else:
        parser.error("give --trace, or --sha256 and --bytes")
    wrapper = ()
    if args.memcheck:
        # Errors only: the process ends by _exit, so what it still holds
        # is not a leak.
        wrapper = (args.memcheck, "--tool=memcheck", "-q", "--error-exitcode=97",
                   "--leak-check=no")
    problems = check_program(args.program, args.label, expected, wrapper)
    if args.relocations_of:
        n = count_relocations(args.relocations_of)
        if n > args.max_relocations:
            problems.append("%s has %d relocations, expected at most %d"
                            % (args.relocations_of, n, args.max_relocations))
    for problem in problems:
        print("%s: %s" % (args.program, problem), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
