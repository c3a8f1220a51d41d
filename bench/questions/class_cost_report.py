#!/usr/bin/env python3
"""How many instructions each class of patch costs the chunk buffer and the
gap buffer, for the same patches: the table of replay-class-cost counted by
callgrind.

    class_cost_report.py --program REPLAY_CLASS_COST --output-dir DIR
                         [--labels Automerge,Tesk,...] [--classes N]
                         [--valgrind VALGRIND] [--command TEXT]
                         [--compiler TEXT] [--build-type TEXT]

For each trace and each of the two structures, runs

    valgrind --tool=callgrind --toggle-collect='*ReplaySlots<*'
             --callgrind-out-file=DIR/callgrind/<label>-<structure>.out
             REPLAY_CLASS_COST --structure=<structure> --classes=N <label>

reads the inclusive instructions of each slot's ApplySlot function from the
callgrind output file, sets them beside the slots of the program's JSON line,
and writes the lines to class_cost.jsonl and class_cost.md: per trace, one row per slot, with its patches,
the instructions of a patch in each structure and the chunk buffer's excess
over the gap buffer in instructions in all, largest excess first; then the
totals. Under the tables stand the commit, the date and the machine of the
run, the compiler, the build type and the command. A run that fails, or an
output it cannot read, is reported in one line on standard error, with exit
status 1.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plotting  # noqa: E402
sys.path.insert(0, HERE)
import profile_report  # noqa: E402

STRUCTURES = ("ChunkBuffer", "GapBuffer")
# The functions callgrind collects: the second replay of replay-class-cost.
TOGGLE = "*ReplaySlots<*"
SLOT_FUNCTION = re.compile(r"\bApplySlot<(\d+)\w*, ")
LOOP_FUNCTION = re.compile(r"\bReplaySlots<")
NAMED = re.compile(r"^\((\d+)\)(?: (.*))?$")


class CallgrindError(ValueError):
    pass


def _name(table, value):
    """The name of a compressed "(id) name" or "(id)" reference."""
    m = NAMED.match(value)
    if not m:
        return value
    ident, name = m.group(1), m.group(2)
    if name is not None:
        table[ident] = name
        return name
    if ident not in table:
        raise CallgrindError("(%s) used before it is named" % ident)
    return table[ident]


def parse_callgrind(lines):
    """(inclusive, total): {function name: inclusive Ir} over a callgrind
    output file's lines, and the file's total Ir. A function's inclusive
    cost is its own cost lines and the costs of its calls to others; a
    recursive call, already in its own lines, is not counted again."""
    functions = {}
    inclusive = {}
    event = None
    positions = 1
    total = None
    fn = None
    call_to = None  # the callee named by the last cfn=
    call_pending = False  # the next cost line is that of a call
    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        try:
            if line.startswith("positions:"):
                positions = len(line.split(":", 1)[1].split())
            elif line.startswith("events:"):
                names = line.split(":", 1)[1].split()
                event = names.index("Ir")
            elif line.startswith(("totals:", "summary:")):
                total = int(line.split(":", 1)[1].split()[event or 0])
            elif line.startswith("fn="):
                fn = _name(functions, line[3:])
                inclusive.setdefault(fn, 0)
            elif line.startswith("cfn="):
                call_to = _name(functions, line[4:])
            elif line.startswith("calls="):
                if call_to is None:
                    raise CallgrindError("calls= without cfn=")
                call_pending = True
            elif line[0].isdigit() or line[0] in "+-*":
                fields = line.split()
                costs = fields[positions:]
                cost = int(costs[event or 0]) if len(costs) > (event or 0) \
                    else 0
                if fn is None:
                    raise CallgrindError("a cost before any fn=")
                if call_pending:
                    if call_to != fn:
                        inclusive[fn] += cost
                    call_pending = False
                else:
                    inclusive[fn] += cost
            # Other lines (ob=, fl=, fi=, fe=, cob=, cfi=, desc:, ...) name
            # no function and carry no cost.
        except (ValueError, IndexError) as e:
            raise CallgrindError("line %d: %s" % (number, e)) from None
    if total is None:
        raise CallgrindError("no totals: or summary: line")
    return inclusive, total


def slot_costs(inclusive):
    """{slot: Ir} of the ApplySlot functions, and the Ir of ReplaySlots."""
    slots = {}
    loop = 0
    for name, cost in inclusive.items():
        m = SLOT_FUNCTION.search(name)
        if m:
            slots[int(m.group(1))] = slots.get(int(m.group(1)), 0) + cost
        elif LOOP_FUNCTION.search(name):
            loop += cost
    return slots, loop


def class_name(c):
    """replay-profile's name of the class, with the fast paths' branches
    after a colon."""
    name = profile_report.class_name(c)
    if c.get("fastPaths"):
        name += ": " + ", ".join(c["fastPaths"])
    return name


def slot_name(slot):
    if slot.get("other"):
        return "other (%d classes)" % len(slot["classes"])
    return class_name(slot["classes"][0])


def measure(valgrind, program, label, structure, classes, out_dir):
    """The JSON line of one run under callgrind and the costs it counted:
    (line, {slot: Ir}, Ir of the loop, total Ir)."""
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, "%s-%s.out" % (label, structure))
    command = [valgrind, "--tool=callgrind", "--toggle-collect=" + TOGGLE,
               "--callgrind-out-file=" + out, program,
               "--structure=" + structure, "--classes=%d" % classes, label]
    stdout = plotting.run_measuring(
        command, "callgrind of %s/%s" % (structure, label))
    lines = [l for l in stdout.splitlines() if l.strip()]
    if len(lines) != 1:
        raise ValueError("%d lines from %s, not one" % (len(lines), label))
    line = json.loads(lines[0])
    with open(out) as f:
        inclusive, total = parse_callgrind(f)
    slots, loop = slot_costs(inclusive)
    return line, slots, loop, total


def table(label, runs):
    """The Markdown table of one trace; runs is {structure: measure()}."""
    cb_line, cb, cb_loop, _ = runs["ChunkBuffer"]
    gb_line, gb, gb_loop, _ = runs["GapBuffer"]
    if cb_line["slots"] != gb_line["slots"]:
        raise ValueError("%s: the two structures got other slots" % label)
    rows = []
    for slot in cb_line["slots"]:
        i, n = slot["slot"], slot["patches"]
        c, g = cb.get(i, 0), gb.get(i, 0)
        rows.append((c - g, slot_name(slot), n, c, g))
    rows.sort(key=lambda r: (-r[0], r[1]))
    lines = ["### %s" % label, "",
             "| Class of patch | Patches | ChunkBuffer instructions a patch "
             "| GapBuffer instructions a patch | ChunkBuffer's excess "
             "(instructions) |",
             "|---|---:|---:|---:|---:|"]
    for excess, name, n, c, g in rows:
        lines.append("| %s | %d | %.1f | %.1f | %+d |" % (
            name, n, c / n, g / n, excess))
    patches = cb_line["patches"]
    c_all, g_all = sum(cb.values()), sum(gb.values())
    lines.append("| **all patches** | %d | %.1f | %.1f | %+d |" % (
        patches, c_all / patches, g_all / patches, c_all - g_all))
    lines.append("| the replay loop around them | | %.1f | %.1f | %+d |" % (
        (cb_loop - c_all) / patches, (gb_loop - g_all) / patches,
        (cb_loop - c_all) - (gb_loop - g_all)))
    return "\n".join(lines) + "\n"


CAPTION = (
    "Instructions counted by valgrind --tool=callgrind (`--toggle-collect="
    "'%s'`): each row is the inclusive cost of one ApplySlot function of "
    "replay-class-cost, through which the patches of that class were "
    "applied; the {classes} most frequent classes of the trace have one "
    "each, the rest share \"other\". A class is the deletion case and the "
    "insertion row of a patch, whether a seek moved chunks, whether the "
    "general path took a half, and the branches of the fast paths after "
    "the colon, as the chunk buffer took them; the gap buffer applies the "
    "same patches. Callgrind counts every iteration of `rep movsb` as an "
    "instruction, which overstates the gap buffer's long moves of its gap, "
    "and so its classes that move the gap far (those with a seek), against "
    "the chunk buffer's." % TOGGLE)


def make(args, order):
    """The text of class_cost.md and the program's JSON lines."""
    texts = []
    lines = []
    context = None
    for label in order:
        runs = {}
        for structure in STRUCTURES:
            runs[structure] = measure(args.valgrind, args.program, label,
                                      structure, args.classes,
                                      os.path.join(args.output_dir,
                                                   "callgrind"))
            lines.append(json.dumps(runs[structure][0]) + "\n")
        context = context or runs["ChunkBuffer"][0].get("context")
        texts.append(table(label, runs))
    naming = plotting.Naming(args.command, args.compiler, args.build_type)
    text = ("# Instructions of each class of patch\n\n" + "\n".join(texts) +
            "\n" + CAPTION.replace("{classes}", str(args.classes)) + "\n\n" +
            "\n".join(naming.header_lines(context)) + "\n")
    return text, "".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--labels", default="Rust,Svelte",
                        help="comma-separated trace labels, in table order")
    parser.add_argument("--classes", type=int, default=20)
    parser.add_argument("--valgrind", default="valgrind")
    parser.add_argument("--command", default=plotting.QUESTIONS_COMMAND)
    parser.add_argument("--compiler")
    parser.add_argument("--build-type")
    args = parser.parse_args(argv)
    order = [label for label in args.labels.split(",") if label]
    try:
        text, lines = make(args, order)
        path = plotting.write_measured(args.output_dir, "class_cost", text,
                                       lines)
    except (RuntimeError, *plotting.INPUT_ERRORS) as e:
        print("class_cost_report: %s" % e, file=sys.stderr)
        return 1
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
