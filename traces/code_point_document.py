"""The document of a code-point trace, which maps its values to bytes.

The positions and delete counts of a trace count code points of the
document at their patch's turn; a table counts bytes. CodePointDocument
follows the edits of a trace and writes each value as the byte offset it
stands for in the UTF-8 document the patches so far have built: a position
becomes the offset of the character it names, a delete count the bytes of
the characters it removes. A value outside the document keeps its distance
from it, so it clamps as before: a position p past the end of a document of
n characters and b bytes becomes p + b - n, a negative one stays as it is,
and a delete count becomes the difference of its two ends mapped the same
way, which keeps a count of 0 or less at 0 or less. A deletion that runs
past the end removes the same wherever it ends, so one whose end or count
the bytes of the characters would carry out of the 32-bit range is written
to end at the last value that fits, still past the end; one whose end in
code points is out of the range already is written as it is. A position or
a deletion's end given in code points always stands at the start of a
character or at the end of the document, so the byte offsets written never
fall inside a character.
"""

from trace_file import INT32_MAX


def _utf8_size(text):
    return len(text) if text.isascii() else len(text.encode("utf-8"))


class CodePointDocument:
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
