"""Where and when a figure was measured: the lines that head every generated
table and sit under every picture.

A measured figure means little without the machine it came from, so every
report names the commit it was built from, the date, the machine (CPU model,
caches, kernel, compiler, the CPUs the measuring process could use and the
load average) and the command that made it. The machine is read from the
Google Benchmark context of the run when there is one, since that was taken
inside the measuring process, and from this process only when there is
none: a context that lacks a figure says it was not recorded, since this
process may run elsewhere, later or pinned otherwise than the run.

A context is a dict as Google Benchmark's JSON has it under "context"; the
keys read are "date" (ISO 8601, when the run started), "caches", "num_cpus"
(the machine's count), "cpus_usable" (the CPUs the measuring process could
run on, as a list such as "0-14" or "3,5"; Google Benchmark does not write
it, the programs of this project add it) and "load_avg" (three numbers).
The question programs of bench/questions/ write the same keys under
"context" on every line of their output.
"""

import datetime
import os
import platform
import subprocess


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def _size(size):
    if size % (1024 * 1024) == 0:
        return "%d MiB" % (size // (1024 * 1024))
    if size % 1024 == 0:
        return "%d KiB" % (size // 1024)
    return "%d B" % size


def _caches_from_context(caches):
    """'L1d 48 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB' from the `caches` of a
    Google Benchmark context."""
    parts = []
    for cache in caches:
        kind = cache.get("type", "")
        name = "L%d%s" % (cache.get("level", 0),
                          {"Data": "d", "Instruction": "i"}.get(kind, ""))
        parts.append("%s %s" % (name, _size(int(cache.get("size", 0)))))
    return ", ".join(parts)


def _caches_from_sysfs():
    base = "/sys/devices/system/cpu/cpu0/cache"
    caches = []
    try:
        entries = sorted(e for e in os.listdir(base) if e.startswith("index"))
    except OSError:
        return ""
    for entry in entries:
        def read(name):
            with open(os.path.join(base, entry, name)) as f:
                return f.read().strip()
        try:
            size = read("size")
            level = int(read("level"))
            kind = read("type")
        except (OSError, ValueError):
            continue
        multiplier = {"K": 1024, "M": 1024 * 1024}.get(size[-1:], 1)
        digits = size.rstrip("KM")
        if not digits.isdigit():
            continue
        caches.append({"level": level, "type": kind,
                       "size": int(digits) * multiplier})
    return _caches_from_context(caches)


def usable_cpus():
    """The CPUs this process may run on, as a list such as '3' or '0-14'."""
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return "%d" % (os.cpu_count() or 0)
    return cpu_list(cpus)


def cpu_list(cpus):
    """[0, 1, 2, 5] -> '0-2,5'."""
    ranges = []
    for cpu in cpus:
        if ranges and ranges[-1][1] == cpu - 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in ranges)


def count_cpus(cpu_list_text):
    """'0-2,5' -> 4."""
    count = 0
    for part in cpu_list_text.split(","):
        if "-" in part:
            a, b = part.split("-")
            count += int(b) - int(a) + 1
        elif part:
            count += 1
    return count


def machine_line(context=None, compiler=None, build_type=None):
    """One sentence naming the machine, for example
    'AMD EPYC 9B14 at 2445 MHz; L1d 32 KiB, L2 1 MiB, L3 32 MiB; Linux 7.3.0;
    g++ 12.2.0, Release build; CPUs 3 usable (1 of 15); load average 0.52
    0.61 0.70'."""
    context = context or {}
    parts = [cpu_model()]
    if context.get("mhz_per_cpu"):
        parts[0] += " at %s MHz" % context["mhz_per_cpu"]
    caches = (_caches_from_context(context["caches"]) if context.get("caches")
              else _caches_from_sysfs())
    if caches:
        parts.append(caches)
    uname = platform.uname()
    parts.append("%s %s" % (uname.system, uname.release))
    if compiler or build_type:
        parts.append(", ".join(x for x in [compiler, build_type and
                                             build_type + " build"] if x))
    total = context.get("num_cpus") or os.cpu_count()
    usable = context.get("cpus_usable") or (None if context else usable_cpus())
    if usable:
        parts.append("CPUs %s usable (%d of %s)"
                     % (usable, count_cpus(str(usable)), total))
    else:
        parts.append("CPUs usable not recorded (%s on the machine)" % total)
    load = context.get("load_avg")
    if load is None and not context:
        try:
            load = list(os.getloadavg())
        except OSError:
            load = []
    if load:
        parts.append("load average " + " ".join("%.2f" % x for x in load))
    else:
        parts.append("load average not recorded")
    return "; ".join(parts)


def commit(source_dir=None):
    """The short hash of the checkout, with '+changes' when its tracked files
    differ from it; 'unknown' outside a git checkout."""
    source_dir = source_dir or os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))

    def git(*args):
        return subprocess.run(["git", "-C", source_dir, *args],
                              capture_output=True, text=True, check=True,
                              stdin=subprocess.DEVNULL).stdout.strip()
    try:
        head = git("rev-parse", "--short=12", "HEAD")
        dirty = git("status", "--porcelain", "--untracked-files=no")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return head + ("+changes" if dirty else "")


def today(context=None):
    """When the run started, from the context's "date", in UTC to the
    minute; the present moment without a context. A date it cannot read is
    given as it stands."""
    date = (context or {}).get("date")
    if not context:
        moment = datetime.datetime.now(datetime.timezone.utc)
    elif not date:
        return "date not recorded"
    else:
        try:
            moment = datetime.datetime.fromisoformat(str(date))
        except ValueError:
            return str(date)
        # A date without an offset is the machine's local time.
        moment = moment.astimezone(datetime.timezone.utc)
    return moment.strftime("%Y-%m-%d %H:%M UTC")


# How the lines of header_lines start.
HEADER_STARTS = ("Commit ", "Machine: ", "Command: ")


def header_lines(command, context=None, compiler=None, build_type=None,
                 source_dir=None):
    """The provenance of a generated file: commit, date, machine, command."""
    return ["Commit %s, %s." % (commit(source_dir), today(context)),
            "Machine: %s." % machine_line(context, compiler, build_type),
            "Command: `%s`." % command]


def footer(command, context=None, compiler=None, build_type=None,
           source_dir=None):
    """The same provenance as one short block for the foot of a picture."""
    return "\n".join([
        "commit %s  ·  %s" % (commit(source_dir), today(context)),
        machine_line(context, compiler, build_type),
        command])


def footer_as_header(lines):
    """The three lines of a footer, as header_lines gives them."""
    first, machine, command = lines
    stamp = first[len("commit "):].replace("  ·  ", ", ", 1)
    return ["Commit %s." % stamp, "Machine: %s." % machine,
            "Command: `%s`." % command]
