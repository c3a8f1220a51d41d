#!/usr/bin/env python3
"""Runs the real replay programs where their output cannot go, and compares
standard output, standard error and the exit status byte for byte.

    replay_failures_test.py --fixture PROG --fixture-trace TRACE.json
        --large PROG --large-label LABEL --large-sha256 HEX --overflow PROG
        [--out-of-memory PROG --address-space-limits]

--fixture is a program whose document is shorter than 4096 bytes (written
only by closeOut), --large one whose document is longer (written by output)
and whose SHA-256 is --large-sha256, --overflow one whose table drives a
32-bit sum out of range, and --out-of-memory one that cannot allocate its
joined document. --address-space-limits runs --large under every limit of
its address space, page by page, from none at all to a margin past the
smallest it completes under (not in a sanitizer build,
whose shadow memory does not fit such limits).
"""

import argparse
import fcntl
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import unittest

ARGS = None

START_UP_NOTICE = (b"internal error: a failure escaped the start-up code, before the\n"
                   b"replay began; no patch was applied and nothing was written.\n")


def report_line(label):
    return re.compile(rb"[0-9]+ ms taken for %s txns\n" % label.encode())


def unhandled(message):
    return b"unhandled exception: " + message.encode() + b"\n"


class Scratch:
    """A working directory, removed afterwards, optionally with out/."""

    def __init__(self, with_out=True):
        self.dir = tempfile.mkdtemp(prefix="replay-failures-")
        os.chmod(self.dir, 0o755)
        self.out = os.path.join(self.dir, "out")
        if with_out:
            os.mkdir(self.out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir)

    def document(self, label):
        return os.path.join(self.out, label + ".txt")

    def clear_out(self):
        for name in os.listdir(self.out):
            os.remove(os.path.join(self.out, name))

    def run(self, program, stdout=subprocess.PIPE, prefix=(), **kw):
        return subprocess.run(list(prefix) + [os.path.abspath(program)], cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, **kw)


class DocumentFailures(unittest.TestCase):
    """The report line is out; then the document cannot be written."""

    def check_failed_export(self, scratch, program, label, message, with_report=True):
        p = scratch.run(program)
        self.assertEqual(p.stderr, unhandled(message))
        self.assertEqual(p.returncode, 1)
        if with_report:
            self.assertTrue(report_line(label).fullmatch(p.stdout), p.stdout)
        return p

    def test_out_missing(self):
        with Scratch(with_out=False) as s:
            self.check_failed_export(
                s, ARGS.fixture, "Fixture",
                'Io: openOut "out/Fixture.txt" failed with SysErr: '
                "No such file or directory [noent]")
            self.assertEqual(os.listdir(s.dir), [], "nothing is created")

    def test_document_path_is_a_directory(self):
        with Scratch() as s:
            os.mkdir(s.document("Fixture"))
            self.check_failed_export(
                s, ARGS.fixture, "Fixture",
                'Io: openOut "out/Fixture.txt" failed with SysErr: Is a directory [isdir]')

    def test_out_not_writable(self):
        with Scratch() as s:
            # The permission bits bind only an unprivileged user: as root, run
            # a copy of the program as nobody.
            program = os.path.join(s.dir, "replay-fixture")
            shutil.copy(ARGS.fixture, program)
            os.chmod(program, 0o755)
            os.chmod(s.out, 0o555)
            prefix = ()
            if os.geteuid() == 0:
                setpriv = shutil.which("setpriv")
                if setpriv is None:
                    self.skipTest("running as root without setpriv")
                prefix = (setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--")
            p = s.run(program, prefix=prefix)
            self.assertEqual(p.stderr, unhandled(
                'Io: openOut "out/Fixture.txt" failed with SysErr: Permission denied [acces]'))
            self.assertEqual(p.returncode, 1)
            self.assertTrue(report_line("Fixture").fullmatch(p.stdout), p.stdout)
            self.assertEqual(os.listdir(s.out), [])

    def test_disk_full_short_document_fails_in_close_out(self):
        # Shorter than 4096 bytes: held by output, written by closeOut's flush.
        with Scratch() as s:
            os.symlink("/dev/full", s.document("Fixture"))
            self.check_failed_export(
                s, ARGS.fixture, "Fixture",
                'Io: closeOut "out/Fixture.txt" failed with Io: flushOut "out/Fixture.txt" '
                "failed with SysErr: No space left on device [nospc]")

    def test_disk_full_long_document_fails_in_output(self):
        with Scratch() as s:
            os.symlink("/dev/full", s.document(ARGS.large_label))
            self.check_failed_export(
                s, ARGS.large, ARGS.large_label,
                'Io: output "out/%s.txt" failed with SysErr: No space left on device [nospc]'
                % ARGS.large_label)


class DocumentFile(unittest.TestCase):
    def expected(self):
        with open(ARGS.fixture_trace, encoding="utf-8") as f:
            return json.load(f)["endContent"].encode("utf-8")

    def test_existing_document_is_truncated_and_keeps_its_mode(self):
        with Scratch() as s:
            path = s.document("Fixture")
            with open(path, "wb") as f:
                f.write(b"stale " * 2000)
            os.chmod(path, 0o604)
            p = s.run(ARGS.fixture)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), self.expected())
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o604)

    def test_new_document_gets_0666_less_the_umask(self):
        for umask, mode in ((0o022, 0o644), (0o077, 0o600), (0o000, 0o666)):
            with self.subTest(umask=oct(umask)), Scratch() as s:
                p = s.run(ARGS.fixture, preexec_fn=lambda u=umask: os.umask(u))
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertEqual(stat.S_IMODE(os.stat(s.document("Fixture")).st_mode), mode)

    def test_arguments_and_environment_change_nothing(self):
        with Scratch() as s:
            p = subprocess.run([os.path.abspath(ARGS.fixture), "--help", "out/x"],
                               cwd=s.dir, env={"HOME": "/nonexistent", "LANG": "de_DE.UTF-8"},
                               stdin=subprocess.DEVNULL, capture_output=True)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            self.assertTrue(report_line("Fixture").fullmatch(p.stdout), p.stdout)
            self.assertEqual(os.listdir(s.out), ["Fixture.txt"])
            with open(s.document("Fixture"), "rb") as f:
                self.assertEqual(f.read(), self.expected())


def set_nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def filled_nonblocking_pipe(fd):
    """Sets O_NONBLOCK on the write end of a pipe and writes until the pipe
    is full, so that the program's next write there fails with EAGAIN. The
    last bytes go one at a time, so that no room is left even for a short
    line."""
    set_nonblocking(fd)
    for size in (1024, 1):
        try:
            while True:
                os.write(fd, b"x" * size)
        except BlockingIOError:
            pass


def stopped_nonblocking_terminal(fd):
    """Sets O_NONBLOCK on a terminal and stops its output, as ^S does, so
    that the program's next write there fails with EAGAIN. Filling a
    terminal would not do: the kernel moves what was written on to the
    reading side in the background and so makes room again."""
    set_nonblocking(fd)
    termios.tcflow(fd, termios.TCOOFF)


class StandardOutputFailures(unittest.TestCase):
    def test_full_device(self):
        with Scratch() as s, open("/dev/full", "wb") as full:
            p = s.run(ARGS.fixture, stdout=full)
            self.assertEqual(p.stderr, unhandled(
                'Io: flushOut "<stdout>" failed with SysErr: No space left on device [nospc]'))
            self.assertEqual(p.returncode, 1)
            self.assertEqual(os.listdir(s.out), [], "the export is never attempted")

    def test_closed_at_start(self):
        with Scratch() as s:
            p = subprocess.run(["sh", "-c", 'exec "$0" >&-', os.path.abspath(ARGS.fixture)],
                               cwd=s.dir, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.assertEqual(p.stderr, b"unhandled exception: SysErr\n" + START_UP_NOTICE)
            self.assertEqual(p.returncode, 2)
            self.assertEqual(os.listdir(s.out), [])

    def test_terminal_gets_the_line_from_output(self):
        with Scratch() as s:
            master, slave = os.openpty()
            try:
                p = s.run(ARGS.fixture, stdout=slave)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                # The terminal turns the line feed into CR LF. It hands the
                # line on in the background, so it may come in pieces.
                line = b""
                while not line.endswith(b"\n"):
                    line += os.read(master, 4096)
                line = line.replace(b"\r\n", b"\n")
                self.assertTrue(report_line("Fixture").fullmatch(line), line)
                # A terminal that takes nothing more: on a terminal the line
                # is written by output itself, on a pipe by flushOut.
                stopped_nonblocking_terminal(slave)
                p = s.run(ARGS.fixture, stdout=slave)
                self.assertEqual(p.stderr, unhandled(
                    'Io: output "<stdout>" failed with SysErr: '
                    "Resource temporarily unavailable [again]"))
                self.assertEqual(p.returncode, 1)
            finally:
                os.close(master)
                os.close(slave)
            read_end, write_end = os.pipe()
            try:
                filled_nonblocking_pipe(write_end)
                p = s.run(ARGS.fixture, stdout=write_end)
                self.assertEqual(p.stderr, unhandled(
                    'Io: flushOut "<stdout>" failed with SysErr: '
                    "Resource temporarily unavailable [again]"))
            finally:
                os.close(read_end)
                os.close(write_end)

    def test_pipe_without_reader_ends_by_signal(self):
        with Scratch() as s:
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                p = s.run(ARGS.fixture, stdout=write_end,
                          restore_signals=True)
            finally:
                os.close(write_end)
            self.assertEqual(p.returncode, -13)  # SIGPIPE
            self.assertEqual(p.stderr, b"")


class ReplayFailures(unittest.TestCase):
    def test_overflow_leaves_no_output(self):
        with Scratch() as s:
            p = s.run(ARGS.overflow)
            self.assertEqual(p.stderr, b"unhandled exception: Overflow\n")
            self.assertEqual(p.stdout, b"")
            self.assertEqual(p.returncode, 1)
            self.assertEqual(os.listdir(s.out), [])

    def test_out_of_memory(self):
        if not ARGS.out_of_memory:
            self.skipTest("no out-of-memory program in this build")
        with Scratch() as s:
            p = s.run(ARGS.out_of_memory)
            self.assertEqual(p.stderr, b"Out of memory.\n")
            self.assertEqual(p.returncode, 1)
            self.assertTrue(report_line("Huge").fullmatch(p.stdout), p.stdout)
            self.assertEqual(os.listdir(s.out), [], "out of memory before the open")


PAGE = os.sysconf("SC_PAGE_SIZE")
# Past the first limit at which the run completes, the pages scanned still.
MARGIN_PAGES = 64
# A limit far above anything a replay program needs.
ROOMY_PAGES = (1 << 30) // PAGE
# What the programs themselves write first on standard error; a message that
# starts otherwise is someone else's.
PROGRAM_MESSAGES = (b"unhandled exception: ", b"Out of memory.", b"Top-level ",
                    b"internal error: ")


def run_under_address_limit(scratch, program, pages):
    """Runs `program` in `scratch` with its address space (RLIMIT_AS)
    limited to `pages` pages, out/ emptied first; None when exec failed."""
    scratch.clear_out()
    limit = pages * PAGE

    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    try:
        return scratch.run(program, preexec_fn=limit_address_space)
    except OSError:
        return None


class AddressSpaceLimits(unittest.TestCase):
    """Memory can run out at any point of a run, start-up included."""

    def outcome(self, scratch, pages, p):
        """What one run under `pages` pages came to; fails the test on
        anything but these:
        - 'not mapped': exec failed, or the kernel, past the point where exec
          can still fail, could not map the program and killed it without a
          word;
        - 'refused by the loader': the dynamic loader could not map or set up
          a library or the initial thread and gave up with its status 127 and
          a message of its own, before any of the program's code ran;
        - 'out of memory': standard error holds the program's one line and
          the status is 1; standard output holds nothing, or the report line
          when memory ran out in the export after it was flushed; then the
          document's file is missing, or empty if it ran out while its stream
          was being made;
        - 'completed': the report line and the exact document."""
        label = ARGS.large_label
        files = sorted(os.listdir(scratch.out))
        where = "under %d pages: status %r, stdout %r, stderr %r, out/ %r" % (
            pages, p and p.returncode, p and p.stdout, p and p.stderr, files)
        if p is None:
            return "not mapped"
        if p.returncode in (-signal.SIGSEGV, -signal.SIGKILL):
            self.assertEqual((p.stdout, p.stderr, files), (b"", b"", []),
                             "killed " + where)
            return "not mapped"
        if p.returncode == 127:
            self.assertEqual((p.stdout, files), (b"", []), where)
            self.assertTrue(p.stderr.endswith(b"\n"), where)
            self.assertFalse(p.stderr.startswith(PROGRAM_MESSAGES), where)
            return "refused by the loader"
        reported = report_line(label).fullmatch(p.stdout) is not None
        if p.returncode == 0 and p.stderr == b"" and reported and files == [label + ".txt"]:
            with open(scratch.document(label), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.assertEqual(digest, ARGS.large_sha256, "wrong document " + where)
            return "completed"
        self.assertEqual((p.returncode, p.stderr), (1, b"Out of memory.\n"), where)
        if not reported:
            self.assertEqual((p.stdout, files), (b"", []), where)
        elif files:
            self.assertEqual(files, [label + ".txt"], where)
            self.assertEqual(os.path.getsize(scratch.document(label)), 0, where)
        return "out of memory"

    def test_every_limit_completes_or_runs_out_of_memory(self):
        if not ARGS.address_space_limits:
            self.skipTest("address-space limits are not run in this build")
        with Scratch() as s:
            self.assertEqual(self.outcome(s, ROOMY_PAGES, run_under_address_limit(
                s, ARGS.large, ROOMY_PAGES)), "completed")
            # Every limit from none at all, page by page, to a margin past the
            # first completed run. Where the program's own code starts is not
            # searched for: on some kernels the loader's needs and the
            # program's interleave, so no limit below it can be skipped.
            seen = {}
            first_completed = None
            pages = 0
            while first_completed is None or pages < first_completed + MARGIN_PAGES:
                self.assertLess(pages, ROOMY_PAGES, "no run completed")
                found = self.outcome(s, pages, run_under_address_limit(s, ARGS.large, pages))
                seen.setdefault(found, []).append(pages)
                if found == "completed" and first_completed is None:
                    first_completed = pages
                pages += 1
            # What the kernel needs to map the program is the same on every
            # run, so a silent death above a limit where the loader or the
            # program already ran is not the kernel's: it is a crash.
            ran = seen.get("refused by the loader", []) + seen.get("out of memory", [])
            self.assertLess(max(seen.get("not mapped", [-1])), min(ran + [first_completed]),
                            "a silent death above a limit where code already ran")
            self.assertIn("out of memory", seen,
                          "no limit under which the program's own code runs out of memory")
            print("\n%s; the first completed under %d" % (
                ", ".join("%s: %d limits from %d" % (k, len(v), v[0])
                          for k, v in sorted(seen.items(), key=lambda kv: kv[1][0])),
                first_completed), file=sys.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--fixture-trace", required=True)
    parser.add_argument("--large", required=True)
    parser.add_argument("--large-label", required=True)
    parser.add_argument("--large-sha256", required=True)
    parser.add_argument("--overflow", required=True)
    parser.add_argument("--out-of-memory")
    parser.add_argument("--address-space-limits", action="store_true")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
