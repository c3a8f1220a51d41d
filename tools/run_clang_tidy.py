#!/usr/bin/env python3
"""Runs clang-tidy, with the repository's .clang-tidy, over every source
file of the repository that a build's compile_commands.json lists (generated
files in the build tree are left out). Exits 1 if any file has a warning.

    tools/run_clang_tidy.py BUILD_DIR [BUILD_DIR ...] [--jobs N]
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sources(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    build = os.path.abspath(build_dir) + os.sep
    for entry in entries:
        path = os.path.abspath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(ROOT + os.sep) and not path.startswith(build):
            yield path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dirs", nargs="+")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--clang-tidy", default=shutil.which("clang-tidy"))
    args = parser.parse_args()
    if not args.clang_tidy:
        print("clang-tidy not found", file=sys.stderr)
        return 2

    # Each file once, checked with the first build that compiles it.
    work = {}
    for build_dir in args.build_dirs:
        for path in sources(build_dir):
            work.setdefault(path, build_dir)

    def tidy(item):
        path, build_dir = item
        p = subprocess.run(
            [args.clang_tidy, "-p", build_dir, "--quiet",
             # The database may come from g++, whose warning flags clang
             # does not all know.
             "--extra-arg=-Wno-unknown-warning-option", path],
            capture_output=True, text=True)
        return path, p.returncode, p.stdout + p.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for path, rc, output in pool.map(tidy, sorted(work.items())):
            if rc != 0:
                failed += 1
                print(output.strip())
    print("clang-tidy: %d files, %d with warnings" % (len(work), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
