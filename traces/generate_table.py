#!/usr/bin/env python3
"""Turns a recorded editing trace into a constant C++ patch table.

Input: a trace file, as trace_file.py reads and checks it. Every patch
becomes one PatchRecord, in order, across all transactions. A record's text
is the UTF-8 encoding of the JSON string; all texts live in one byte array
and a record holds only an offset and a length into it, so the records are
plain integers and need no relocation when the program is loaded. Equal
texts share one offset; the empty text is offset 0, length 0.

The table counts bytes. The values of a trace that counts code points are
written as the byte values they stand for, as code_point_document.py maps
them; a deletion whose end in code points is out of the 32-bit range is
written as it is, and its replay reports the Overflow that the trace drives.
For a trace whose texts are all ASCII every value stays what it is, and no
document is followed.

A trace whose values already count bytes ("positions": "bytes") is read as
it stands. Its positions are not checked against the characters of the
document: a patch may cut a character that a later one mends, and such a
trace builds as long as it replays to endContent. When it does not, the
message names the first record that cut a character, which is what reading
a code-point trace as bytes does.

Output, for --label Foo: foo_trace.h and foo_trace.cc in --output-dir,
declaring and defining replay::traces::FooTrace.

The input is checked before anything is written: what trace_file.py checks,
the 32-bit ranges of the values in bytes, as written, and of a deletion's
end where the trace's own end is in range, and that replaying the table
onto startContent (which must be empty) gives endContent. Any problem ends
the run with exit status 1 and one line on stderr naming the file and, where
it applies, the record. The two output files are replaced atomically and
left untouched when their content is already up to date (generated_files.py).
"""

import argparse
import os
import sys

from code_point_document import CodePointDocument
from generated_files import LABEL_RE, write_outputs
from trace_file import (BYTES, CODE_POINTS, INT32_MAX, INT32_MIN, TraceError,
                        extract_patches, load_trace, record_name)

# Bytes written as themselves inside a C++ string literal; every other byte
# is written as a three-digit octal escape, which can never absorb the digit
# that follows it. '?' is escaped so no trigraph can form.
_PLAIN_BYTES = frozenset(range(0x20, 0x7F)) - {ord('"'), ord("\\"), ord("?")}
_BYTE_TEXT = [chr(b) if b in _PLAIN_BYTES else "\\%03o" % b for b in range(256)]
_LITERAL_LINE_BYTES = 72


def byte_patches(trace):
    """The patches of a code-point trace with their values in bytes.

    Until the first text that is not ASCII the document is ASCII and every
    value stays as it is; from there on a CodePointDocument follows the edits.
    """
    out = []
    document = None
    for i, patch in enumerate(trace.patches):
        position, delete_count, data = patch
        if document is None:
            if data.isascii():
                out.append(patch)
                continue
            document = CodePointDocument(replay(out).decode("ascii"))
        byte_position, byte_count = document.edit(
            position, delete_count, data.decode("utf-8"), len(data))
        if not INT32_MIN <= byte_position <= INT32_MAX:
            raise TraceError(
                "%s: position %d is byte offset %d, outside the 32-bit signed "
                "range" % (record_name(i, trace.txn_starts), position,
                           byte_position))
        if not INT32_MIN <= byte_count <= INT32_MAX:
            raise TraceError(
                "%s: deleteCount %d is %d bytes, outside the 32-bit signed "
                "range" % (record_name(i, trace.txn_starts), delete_count,
                           byte_count))
        # The replay adds a deletion's count to its position; the sum may
        # leave the range only where the trace's own sum does.
        if (delete_count >= 1 and position + delete_count <= INT32_MAX
                and byte_position + byte_count > INT32_MAX):
            raise TraceError(
                "%s: the deletion of %d at position %d ends at byte offset "
                "%d, outside the 32-bit signed range"
                % (record_name(i, trace.txn_starts), delete_count, position,
                   byte_position + byte_count))
        out.append((byte_position, byte_count, data))
    return out


def replay(patches):
    """The plain replay: the document the patches build from empty.

    Deletion and insertion clamp to the document exactly as the chunk buffer
    does: the part of a removed range outside [0, length) is ignored, and an
    insertion before the start prepends, one beyond the end appends.
    """
    doc = bytearray()
    for position, delete_count, text in patches:
        if delete_count >= 1:
            lo = max(position, 0)
            hi = min(position + delete_count, len(doc))
            if lo < hi:
                del doc[lo:hi]
        if text:
            at = min(max(position, 0), len(doc))
            doc[at:at] = text
    return bytes(doc)


def _inside_character(doc, offset):
    return 0 < offset < len(doc) and doc[offset] & 0xC0 == 0x80


def first_cut(patches):
    """The first patch that cuts a UTF-8 character, as (index, what), or
    None: a byte patch whose position, or whose deletion's end, falls inside
    a character of the document at its turn."""
    doc = bytearray()
    for i, (position, delete_count, text) in enumerate(patches):
        lo = min(max(position, 0), len(doc))
        hi = min(max(position + delete_count, 0), len(doc))
        deletes = delete_count >= 1 and lo < hi
        if (deletes or text) and _inside_character(doc, lo):
            return i, "its position %d falls inside one" % position
        if deletes:
            if _inside_character(doc, hi):
                return i, "its deletion ends inside one, at byte %d" % hi
            del doc[lo:hi]
        if text:
            doc[lo:lo] = text
    return None


def check_replay(patches, end_bytes, reading=None, txn_starts=None):
    """Checks that the byte patches replay to end_bytes.

    reading is how a trace that is not all ASCII was read (CODE_POINTS or
    BYTES); the message then says what the reading suggests.
    """
    doc = replay(patches)
    if doc == end_bytes:
        return
    first = next((i for i, (a, b) in enumerate(zip(doc, end_bytes)) if a != b),
                 min(len(doc), len(end_bytes)))
    at = "byte %d" % first
    hint = ""
    if reading == CODE_POINTS:
        character = len(end_bytes[:first].decode("utf-8", "ignore"))
        if character != first:
            at += ", character %d" % character
        hint = ('; positions and counts were read as code points (a trace '
                'that counts bytes declares "positions": "%s")' % BYTES)
    elif reading == BYTES:
        cut = first_cut(patches)
        if cut is not None:
            hint = "; the first record to cut a character is %s: %s" % (
                record_name(cut[0], txn_starts), cut[1])
    raise TraceError(
        "replaying the patches does not give endContent: they first differ at "
        "%s (replay %d bytes, endContent %d bytes)%s"
        % (at, len(doc), len(end_bytes), hint))


def build_table(trace):
    """Checks a decoded trace and lays out its table: returns the
    (position, deleteCount, textOffset, textLength) records and the text
    bytes."""
    checked = extract_patches(trace)
    patches = checked.patches
    reading = None
    if not checked.ascii:
        reading = checked.positions
        if reading == CODE_POINTS:
            patches = byte_patches(checked)
    check_replay(patches, checked.end_bytes, reading, checked.txn_starts)
    return pack_texts(patches)


def pack_texts(patches):
    """Lays out the texts: returns (records, text bytes).

    records holds (position, deleteCount, textOffset, textLength); each
    distinct text is stored once, in order of first use. extract_patches has
    already checked that the offsets fit 32 bits.
    """
    offsets = {b"": 0}
    pieces = []
    size = 0
    records = []
    for position, delete_count, text in patches:
        offset = offsets.get(text)
        if offset is None:
            offset = size
            offsets[text] = offset
            pieces.append(text)
            size += len(text)
        records.append((position, delete_count, offset, len(text)))
    return records, b"".join(pieces)


def string_literal_lines(data, indent):
    """Writes data as adjacent C++ string literals, one per line."""
    lines = []
    line = []
    width = 0
    for b in data:
        piece = _BYTE_TEXT[b]
        line.append(piece)
        width += len(piece)
        if b == 0x0A or width >= _LITERAL_LINE_BYTES:
            lines.append('%s"%s"' % (indent, "".join(line)))
            line = []
            width = 0
    if line or not lines:
        lines.append('%s"%s"' % (indent, "".join(line)))
    return lines


def render_header(label, count, source_name):
    name = label + "Trace"
    guard = "REPLAY_TRACES_GENERATED_%s_TRACE_H_" % label.upper()
    if count:
        records_decl = "  static const PatchRecord kRecords[];"
    else:
        records_decl = "  static constexpr const PatchRecord* kRecords = nullptr;"
    return "\n".join([
        "// The built-in patch table of the %s trace, generated from %s"
        % (label, source_name),
        "// by traces/generate_table.py. Do not edit.",
        "#ifndef %s" % guard,
        "#define %s" % guard,
        "",
        "#include <cstddef>",
        "",
        '#include "traces/patch.h"',
        "",
        "namespace replay::traces {",
        "",
        "struct %s {" % name,
        '  static constexpr TraceLabel kLabel = "%s";' % label,
        "  static constexpr std::size_t kPatchCount = %d;" % count,
        records_decl,
        "  static const char kTextBytes[];",
        "  static constexpr PatchTable<kPatchCount> Table() {",
        "    return PatchTable<kPatchCount>(kRecords, kTextBytes);",
        "  }",
        "};",
        "",
        "}  // namespace replay::traces",
        "",
        "#endif  // %s" % guard,
        "",
    ])


def render_source(label, records, text_bytes, source_name):
    name = label + "Trace"
    out = [
        "// The records and texts of the %s trace, generated from %s"
        % (label, source_name),
        "// by traces/generate_table.py. Do not edit.",
        '#include "%s_trace.h"' % label.lower(),
        "",
        "namespace replay::traces {",
        "",
    ]
    if records:
        out.append("const PatchRecord %s::kRecords[] = {" % name)
        out.extend("    {%d, %d, %d, %d}," % r for r in records)
        out.append("};")
        out.append("static_assert(sizeof(%s::kRecords) / sizeof(PatchRecord) =="
                   " %s::kPatchCount);" % (name, name))
        out.append("")
    out.append("const char %s::kTextBytes[] =" % name)
    literal = string_literal_lines(text_bytes, "    ")
    literal[-1] += ";"
    out.extend(literal)
    out.append("")
    out.append("}  // namespace replay::traces")
    out.append("")
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Generate the C++ patch table of a recorded editing trace.")
    parser.add_argument("--label", required=True,
                        help="name of the data set, ASCII letters only")
    parser.add_argument("--input", required=True,
                        help="the trace, a gzip'd JSON file")
    parser.add_argument("--output-dir", required=True,
                        help="where <label>_trace.h and .cc are written")
    args = parser.parse_args(argv)
    prog = "generate_table"

    if not LABEL_RE.fullmatch(args.label):
        print("%s: %s: label %r must be ASCII letters only"
              % (prog, args.input, args.label), file=sys.stderr)
        return 1
    try:
        records, text_bytes = build_table(load_trace(args.input))
    except TraceError as e:
        print("%s: %s: %s" % (prog, args.input, e), file=sys.stderr)
        return 1

    # Named in a comment of the generated files, so kept to one plain line.
    source_name = "".join(c if " " <= c <= "~" else "?"
                          for c in os.path.basename(args.input))
    lower = args.label.lower()
    base = os.path.join(args.output_dir, lower + "_trace")
    try:
        os.makedirs(args.output_dir, exist_ok=True)
        write_outputs([
            (base + ".h", render_header(args.label, len(records), source_name)),
            (base + ".cc",
             render_source(args.label, records, text_bytes, source_name)),
        ])
    except OSError as e:
        print("%s: %s: cannot write %s: %s"
              % (prog, args.input, e.filename or args.output_dir,
                 e.strerror or e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
