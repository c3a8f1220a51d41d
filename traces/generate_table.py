#!/usr/bin/env python3
"""Turns a recorded editing trace into a constant C++ patch table.

Input: a gzip'd JSON file holding one sequential trace
    {"startContent": "", "endContent": "...",
     "txns": [{"time": ..., "patches": [[position, deleteCount, "text"], ...]},
              ...]}
Every patch becomes one PatchRecord, in order, across all transactions. A
record's text is the UTF-8 encoding of the JSON string; all texts live in one
byte array and a record holds only an offset and a length into it, so the
records are plain integers and need no relocation when the program is loaded.
Equal texts share one offset; the empty text is offset 0, length 0.

Positions and delete counts count code points of the document at their
patch's turn, as the public collection of editing traces records them; the
table counts bytes. Each value is written as the byte offset it stands for in
the UTF-8 document the patches so far have built: a position becomes the
offset of the character it names, a delete count the bytes of the characters
it removes. A value outside the document keeps its distance from it, so it
clamps as before: a position p past the end of a document of n characters
and b bytes becomes p + b - n, a negative one stays as it is, and a delete
count becomes the difference of its two ends mapped the same way, which
keeps a count of 0 or less at 0 or less. A deletion that runs past the end
removes the same wherever it ends, so one whose end or count the bytes of
the characters would carry out of the 32-bit range is written to end at the
last value that fits, still past the end; one whose end in code points is
out of the range already is written as it is, and its replay reports the
Overflow that the trace drives. For a trace whose texts are all ASCII every
value stays what it is. A position or a deletion's end given in code points
always stands at the start of a character or at the end of the document, so
the byte offsets written never fall inside a character and there is nothing
of that kind to check.

A trace whose values already count bytes says so with the top-level key
"positions": "bytes" ("codepoints", the default, may be given too) and is
read as it stands. Its positions are not checked against the characters of
the document: a patch may cut a character that a later one mends, and such a
trace builds as long as it replays to endContent. When it does not, the
message names the first record that cut a character, which is what reading
a code-point trace as bytes does. Concurrent traces, which carry
"kind": "concurrent" or no "startContent", are refused: only a sequential
trace can be replayed, and the collection ships flattened copies of its
concurrent ones.

Output, for --label Foo: foo_trace.h and foo_trace.cc in --output-dir,
declaring and defining replay::traces::FooTrace.

The input is checked before anything is written: its structure and types, the
32-bit ranges of positions, counts and text lengths (in bytes, as written)
and of a deletion's end where the trace's own end is in range, and that
replaying the table onto startContent (which must be empty) gives
endContent. Any problem ends the run with exit status 1 and one line on
stderr naming the file and, where it applies, the record. The two output
files are replaced atomically and left untouched when their content is
already up to date.
"""

import argparse
import bisect
import collections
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

# What the positions and delete counts of a trace count, as its top-level
# key "positions" says; code points when the key is absent.
CODE_POINTS = "codepoints"
BYTES = "bytes"

_CONCURRENT = ("a concurrent trace (%s); only sequential traces can be "
               "replayed: flatten it first (the collection of editing traces "
               "ships flattened copies, named *_flat)")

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


# A checked trace. patches holds (position, deleteCount, text bytes) in
# replay order, with the values as the file gives them; positions is
# CODE_POINTS or BYTES; ascii says that every text and endContent is ASCII,
# so that both readings agree; txn_starts holds the index of the first record
# of each transaction, for naming records.
Trace = collections.namedtuple(
    "Trace", "patches end_bytes positions ascii txn_starts")


def extract_patches(trace):
    """Checks the decoded trace; returns a Trace."""
    if not isinstance(trace, dict):
        raise TraceError("top level is %s, expected an object"
                         % _type_name(trace))
    if trace.get("kind") == "concurrent":
        raise TraceError(_CONCURRENT % '"kind": "concurrent"')
    if "startContent" not in trace:
        raise TraceError(_CONCURRENT % 'no "startContent"')
    positions = trace.get("positions", CODE_POINTS)
    if not (isinstance(positions, str) and positions in (CODE_POINTS, BYTES)):
        raise TraceError('"positions" is %s, expected "%s" or "%s"'
                         % (json.dumps(positions) if isinstance(positions, str)
                            else _type_name(positions), CODE_POINTS, BYTES))
    start = _require_key(trace, "startContent", str, "")
    end = _require_key(trace, "endContent", str, "")
    txns = _require_key(trace, "txns", list, "")
    if start:
        raise TraceError("startContent is not empty (%d characters); the "
                         "replay starts from an empty document" % len(start))
    end_bytes = _utf8(end, "endContent")

    patches = []
    txn_starts = []
    distinct = set()
    total_text = 0
    ascii = end_bytes.isascii()
    for t, txn in enumerate(txns):
        txn_where = "txn %d: " % t
        if not isinstance(txn, dict):
            raise TraceError("%sis %s, expected an object"
                             % (txn_where, _type_name(txn)))
        txn_patches = _require_key(txn, "patches", list, txn_where)
        txn_starts.append(len(patches))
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
                ascii = ascii and data.isascii()
            patches.append((position, delete_count, data))
    return Trace(patches, end_bytes, positions, ascii, txn_starts)


def record_name(index, txn_starts):
    """"record 5 (txn 1, patch 2)": where record index comes from."""
    t = bisect.bisect_right(txn_starts, index) - 1
    return "record %d (txn %d, patch %d)" % (index, t, index - txn_starts[t])


def _utf8_size(text):
    return len(text) if text.isascii() else len(text.encode("utf-8"))


class _Document:
    """The document of a code-point trace as its patches build it.

    The text is held in blocks with the UTF-8 size of each, and a cursor
    keeps the block of the last edit with the characters and bytes before
    it. Edits mostly follow each other closely, so finding the byte offset
    of a code point walks a block or two from the cursor (or from whichever
    end of the document is nearer) and measures at most one block.
    """

    # A long text is cut into blocks of BLOCK characters, and a block that
    # grows past MAX_BLOCK is cut again. After a deletion a block is joined
    # with a neighbour when the two fit BLOCK together, so no two
    # neighbours are both small.
    BLOCK = 1024
    MAX_BLOCK = 2048

    def __init__(self, text):
        self.blocks = [text[i:i + self.BLOCK]
                       for i in range(0, len(text), self.BLOCK)] or [""]
        self.sizes = [_utf8_size(b) for b in self.blocks]
        self.chars = len(text)
        self.bytes = sum(self.sizes)
        # The cursor's block and the characters and bytes before it.
        self.block = 0
        self.block_chars = 0
        self.block_bytes = 0

    def edit(self, position, delete_count, text, size):
        """Applies one code-point patch; returns its (position, deleteCount)
        in bytes. size is the UTF-8 length of text."""
        byte_position = self._byte_value(position)
        end = position + delete_count
        byte_end = self._byte_value(end) if delete_count else byte_position
        if delete_count >= 1 and self.chars < end <= INT32_MAX:
            # A deletion that runs past the end removes the same wherever
            # it ends. Where the bytes the characters add carry its end or
            # its count out of the 32-bit range, it ends at the last byte
            # value that fits, as long as that is still past the end and
            # past its position. Where none is (a position at the top of
            # the range, a document of nearly 2^31 bytes), the range checks
            # of byte_patches refuse the patch.
            room = min(INT32_MAX, byte_position + INT32_MAX)
            if max(byte_position, self.bytes) < room:
                byte_end = min(byte_end, room)
        if delete_count >= 1:
            lo = max(position, 0)
            hi = min(position + delete_count, self.chars)
            if lo < hi:
                self._delete(lo, hi, max(byte_position, 0),
                             min(byte_end, self.bytes))
        if text:
            self._insert(min(max(position, 0), self.chars), text, size)
        return byte_position, byte_end - byte_position

    def _byte_value(self, x):
        """Code point x as a byte value: an offset inside the document,
        shifted by the bytes the characters add outside it."""
        if x < 0:
            return x
        if x > self.chars:
            return x + self.bytes - self.chars
        i, j = self._seek(x)
        block = self.blocks[i]
        size = self.sizes[i]
        if size == len(block):
            return self.block_bytes + j
        # Whichever side of x is shorter is measured.
        if j <= len(block) // 2:
            return self.block_bytes + _utf8_size(block[:j])
        return self.block_bytes + size - _utf8_size(block[j:])

    def _seek(self, x):
        """Moves the cursor to a block holding code point x (or ending at
        it); returns the block's index and x's offset in it."""
        blocks, sizes = self.blocks, self.sizes
        i, c, b = self.block, self.block_chars, self.block_bytes
        if c <= x <= c + len(blocks[i]):
            return i, x - c
        if x < abs(x - c):
            i, c, b = 0, 0, 0
        elif self.chars - x < abs(x - c):
            i = len(blocks) - 1
            c = self.chars - len(blocks[i])
            b = self.bytes - sizes[i]
        while x < c:
            i -= 1
            c -= len(blocks[i])
            b -= sizes[i]
        while x > c + len(blocks[i]):
            c += len(blocks[i])
            b += sizes[i]
            i += 1
        self.block, self.block_chars, self.block_bytes = i, c, b
        return i, x - c

    def _delete(self, lo, hi, byte_lo, byte_hi):
        """Removes code points [lo, hi), which are bytes [byte_lo, byte_hi)."""
        i, j = self._seek(lo)
        blocks, sizes = self.blocks, self.sizes
        block = blocks[i]
        if j + hi - lo <= len(block):
            blocks[i] = block[:j] + block[j + hi - lo:]
            sizes[i] -= byte_hi - byte_lo
        else:
            # Past the end of block i: drop the blocks inside the range and
            # the front of the one it ends in.
            c = self.block_chars + len(block)
            b = self.block_bytes + sizes[i]
            k = i + 1
            while k < len(blocks) and c + len(blocks[k]) <= hi:
                c += len(blocks[k])
                b += sizes[k]
                k += 1
            blocks[i] = block[:j]
            sizes[i] = byte_lo - self.block_bytes
            if c < hi:
                blocks[k] = blocks[k][hi - c:]
                sizes[k] -= byte_hi - b
            del blocks[i + 1:k]
            del sizes[i + 1:k]
        self.chars -= hi - lo
        self.bytes -= byte_hi - byte_lo
        self._tidy(i)

    def _tidy(self, i):
        """Joins block i, the cursor's, with a neighbour when they fit one
        block, and drops it when it is empty and not the only one."""
        blocks, sizes = self.blocks, self.sizes
        if i + 1 < len(blocks) and \
                len(blocks[i]) + len(blocks[i + 1]) <= self.BLOCK:
            blocks[i] += blocks[i + 1]
            sizes[i] += sizes[i + 1]
            del blocks[i + 1]
            del sizes[i + 1]
        if i > 0 and len(blocks[i - 1]) + len(blocks[i]) <= self.BLOCK:
            self.block_chars -= len(blocks[i - 1])
            self.block_bytes -= sizes[i - 1]
            blocks[i - 1] += blocks[i]
            sizes[i - 1] += sizes[i]
            del blocks[i]
            del sizes[i]
            i -= 1
            self.block = i
        if not blocks[i] and len(blocks) > 1:
            # Its neighbours are too long to join it. The next block starts
            # where it did; without one, the cursor steps back.
            del blocks[i]
            del sizes[i]
            if i == len(blocks):
                i -= 1
                self.block = i
                self.block_chars -= len(blocks[i])
                self.block_bytes -= sizes[i]

    def _insert(self, x, text, size):
        i, j = self._seek(x)
        block = self.blocks[i]
        joined = block[:j] + text + block[j:]
        self.chars += len(text)
        self.bytes += size
        if len(joined) <= self.MAX_BLOCK:
            self.blocks[i] = joined
            self.sizes[i] += size
        else:
            pieces = [joined[k:k + self.BLOCK]
                      for k in range(0, len(joined), self.BLOCK)]
            self.blocks[i:i + 1] = pieces
            self.sizes[i:i + 1] = [_utf8_size(piece) for piece in pieces]


def byte_patches(trace):
    """The patches of a code-point trace with their values in bytes.

    Until the first text that is not ASCII the document is ASCII and every
    value stays as it is; from there on a _Document follows the edits.
    """
    out = []
    document = None
    for i, patch in enumerate(trace.patches):
        position, delete_count, data = patch
        if document is None:
            if data.isascii():
                out.append(patch)
                continue
            document = _Document(replay(out).decode("ascii"))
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
