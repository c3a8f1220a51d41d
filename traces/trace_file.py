"""Reads a recorded editing trace: the file, its structure and its values.

A trace is a gzip'd JSON file holding one sequential trace
    {"startContent": "", "endContent": "...",
     "txns": [{"time": ..., "patches": [[position, deleteCount, "text"], ...]},
              ...]}
Its patches, in order across all transactions, are the edits that build
endContent from the empty startContent. A patch's text is taken as the UTF-8
encoding of its JSON string.

Positions and delete counts count code points of the document at their
patch's turn, as the public collection of editing traces records them. A
trace whose values already count bytes says so with the top-level key
"positions": "bytes" ("codepoints", the default, may be given too).
Concurrent traces, which carry "kind": "concurrent" or no "startContent",
are refused: only a sequential trace can be replayed, and the collection
ships flattened copies of its concurrent ones.

load_trace decodes the file and extract_patches checks what it holds: its
structure and types, an empty startContent, valid Unicode, the 32-bit
signed range of every position and delete count as given, and the sizes of
the texts in bytes, each and all distinct ones together. A problem raises
TraceError with a message of one line that names, where it applies, the
record.
"""

import bisect
import collections
import gzip
import json
import zlib

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
# A text's length is read as a 32-bit signed integer by the replay.
MAX_TEXT_BYTES = 2**31 - 1
# Offsets into the text bytes are 32-bit unsigned.
MAX_TOTAL_TEXT_BYTES = 2**32 - 1

# What the positions and delete counts of a trace count, as its top-level
# key "positions" says; code points when the key is absent.
CODE_POINTS = "codepoints"
BYTES = "bytes"

_CONCURRENT = ("a concurrent trace (%s); only sequential traces can be "
               "replayed: flatten it first (the collection of editing traces "
               "ships flattened copies, named *_flat)")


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
