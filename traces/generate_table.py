#!/usr/bin/env python3
"""Turns a recorded editing trace into a constant C++ patch table.

Input: a gzip'd JSON file
    {"startContent": "", "endContent": "...",
     "txns": [{"time": ..., "patches": [[position, deleteCount, "text"], ...]},
              ...]}
Every patch becomes one PatchRecord, in order, across all transactions. A
record's text is the UTF-8 encoding of the JSON string; all texts live in one
byte array and a record holds only an offset and a length into it, so the
records are plain integers and need no relocation when the program is loaded.
Equal texts share one offset; the empty text is offset 0, length 0.

Output, for --label Foo: foo_trace.h and foo_trace.cc in --output-dir,
declaring and defining replay::traces::FooTrace.

The input is checked before anything is written: its structure and types, the
32-bit ranges of positions, counts and text lengths, and that replaying the
patches onto startContent (which must be empty) gives endContent. Any problem
ends the run with exit status 1 and one line on stderr naming the file and,
where it applies, the record. The two output files are replaced atomically
and left untouched when their content is already up to date.
"""

import argparse
import gzip
import json
import os
import re
import sys
import tempfile
import zlib

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
# A text's length is read as a 32-bit signed integer by the replay.
MAX_TEXT_BYTES = 2**31 - 1
# Offsets into the text bytes are 32-bit unsigned.
MAX_TOTAL_TEXT_BYTES = 2**32 - 1

LABEL_RE = re.compile(r"[A-Za-z]+")

# Bytes written as themselves inside a C++ string literal; every other byte
# is written as a three-digit octal escape, which can never absorb the digit
# that follows it. '?' is escaped so no trigraph can form.
_PLAIN_BYTES = frozenset(range(0x20, 0x7F)) - {ord('"'), ord("\\"), ord("?")}
_BYTE_TEXT = [chr(b) if b in _PLAIN_BYTES else "\\%03o" % b for b in range(256)]
_LITERAL_LINE_BYTES = 72


class TraceError(Exception):
    """A problem with the input; the message is one line without the file."""


def _type_name(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, int):
        return "an integer"
    if isinstance(value, float):
        return "a number with a fraction or exponent"
    if isinstance(value, str):
        return "a string"
    if isinstance(value, list):
        return "an array"
    if isinstance(value, dict):
        return "an object"
    return type(value).__name__


def _is_int(value):
    # JSON true/false arrive as bool, a subclass of int: they are not counts.
    return isinstance(value, int) and not isinstance(value, bool)


def load_trace(path):
    """Reads and decodes the gzip'd JSON file at path."""
    try:
        with gzip.open(path, "rb") as f:
            raw = f.read()
    except gzip.BadGzipFile:
        raise TraceError("not a gzip file")
    except (EOFError, zlib.error) as e:
        raise TraceError("corrupt gzip data: %s" % e)
    except OSError as e:
        raise TraceError("cannot read: %s" % (e.strerror or e))
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TraceError("not UTF-8 text at byte %d" % e.start)
    try:
        return json.loads(text)
    except json.JSONDecodeError as e:
        raise TraceError(
            "malformed JSON at line %d column %d: %s" % (e.lineno, e.colno, e.msg))
    except RecursionError:
        raise TraceError("malformed JSON: nested too deeply")
    except ValueError as e:  # an integer with too many digits to convert
        raise TraceError("cannot decode JSON: %s" % e)


def _utf8(value, what):
    try:
        return value.encode("utf-8")
    except UnicodeEncodeError as e:
        raise TraceError(
            "%s is not valid Unicode (unpaired surrogate at character %d)"
            % (what, e.start))


def _require_key(obj, key, kind, where):
    if key not in obj:
        raise TraceError('%smissing key "%s"' % (where, key))
    value = obj[key]
    if kind is str and not isinstance(value, str):
        raise TraceError('%s"%s" is %s, expected a string'
                         % (where, key, _type_name(value)))
    if kind is list and not isinstance(value, list):
        raise TraceError('%s"%s" is %s, expected an array'
                         % (where, key, _type_name(value)))
    return value


def extract_patches(trace):
    """Checks the decoded trace; returns (patches, endContent bytes).

    patches is a list of (position, deleteCount, text bytes) in replay order.
    """
    if not isinstance(trace, dict):
        raise TraceError("top level is %s, expected an object"
                         % _type_name(trace))
    start = _require_key(trace, "startContent", str, "")
    end = _require_key(trace, "endContent", str, "")
    txns = _require_key(trace, "txns", list, "")
    if start:
        raise TraceError("startContent is not empty (%d characters); the "
                         "replay starts from an empty document" % len(start))
    end_bytes = _utf8(end, "endContent")

    patches = []
    distinct = set()
    total_text = 0
    for t, txn in enumerate(txns):
        txn_where = "txn %d: " % t
        if not isinstance(txn, dict):
            raise TraceError("%sis %s, expected an object"
                             % (txn_where, _type_name(txn)))
        txn_patches = _require_key(txn, "patches", list, txn_where)
        for p, patch in enumerate(txn_patches):
            where = "record %d (txn %d, patch %d): " % (len(patches), t, p)
            if not isinstance(patch, list) or len(patch) != 3:
                raise TraceError(
                    "%spatch is %s, expected [position, deleteCount, text]"
                    % (where, ("an array of %d elements" % len(patch))
                       if isinstance(patch, list) else _type_name(patch)))
            position, delete_count, text = patch
            for name, value in (("position", position),
                                ("deleteCount", delete_count)):
                if not _is_int(value):
                    raise TraceError("%s%s is %s, expected an integer"
                                     % (where, name, _type_name(value)))
                if not INT32_MIN <= value <= INT32_MAX:
                    raise TraceError(
                        "%s%s %d is outside the 32-bit signed range"
                        % (where, name, value))
            if not isinstance(text, str):
                raise TraceError("%stext is %s, expected a string"
                                 % (where, _type_name(text)))
            data = _utf8(text, where + "text")
            if len(data) > MAX_TEXT_BYTES:
                raise TraceError("%stext of %d bytes is longer than %d bytes"
                                 % (where, len(data), MAX_TEXT_BYTES))
            if data not in distinct:
                distinct.add(data)
                total_text += len(data)
                if total_text > MAX_TOTAL_TEXT_BYTES:
                    raise TraceError(
                        "%sthe distinct texts total more than %d bytes"
                        % (where, MAX_TOTAL_TEXT_BYTES))
            patches.append((position, delete_count, data))
    return patches, end_bytes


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


def check_replay(patches, end_bytes):
    doc = replay(patches)
    if doc == end_bytes:
        return
    first = next((i for i, (a, b) in enumerate(zip(doc, end_bytes)) if a != b),
                 min(len(doc), len(end_bytes)))
    raise TraceError(
        "replaying the patches does not give endContent: they first differ at "
        "byte %d (replay %d bytes, endContent %d bytes)"
        % (first, len(doc), len(end_bytes)))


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


def write_outputs(files):
    """Replaces each (path, content) whose content differs, atomically.

    All temporary files are written before any output is replaced, so a
    failure while writing leaves the previous outputs (or none) in place.
    """
    umask = os.umask(0)
    os.umask(umask)
    staged = []
    try:
        for path, content in files:
            data = content.encode("ascii")
            try:
                with open(path, "rb") as f:
                    if f.read() == data:
                        continue
            except OSError:
                pass
            fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path) or ".",
                                       prefix=os.path.basename(path) + ".",
                                       suffix=".tmp")
            staged.append((tmp, path))
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.chmod(tmp, 0o666 & ~umask)
        for tmp, path in staged:
            os.replace(tmp, path)
        staged = []
    finally:
        for tmp, _ in staged:
            try:
                os.unlink(tmp)
            except OSError:
                pass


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
        patches, end_bytes = extract_patches(load_trace(args.input))
        check_replay(patches, end_bytes)
        records, text_bytes = pack_texts(patches)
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
