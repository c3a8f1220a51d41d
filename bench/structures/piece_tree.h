// PieceTree: the piece table of text editors, its pieces kept in a balanced
// tree. The document is the concatenation, in order, of pieces; a piece is a
// view (a pointer and a length) of bytes that never change once written:
// bytes the tree copied into its append buffer, or a patch's own text, which
// lives as long as the program. The pieces are the nodes of a red-black tree
// ordered by document position, each holding the length of its subtree
// (piece_nodes.h), so the piece at a position is found in logarithmic time.
// An insertion splits at most one piece and adds at most one; a deletion
// inside one piece splits it in two, and a deletion over several pieces
// trims the two at its ends and removes every piece in between, one tree
// deletion each: the only edit that touches more than two pieces. It is a
// benchmark structure beside the rope and the gap buffer, not a part of the
// replay programs.
//
// What it is not: it keeps no line index. The piece tree of a widely used
// code editor, which this follows, also keeps the line-feed count of every
// piece and subtree and the line starts of every buffer, so that it finds a
// line as fast as an offset; replays address bytes only, so this tree keeps
// lengths alone and pays neither to count line feeds nor to store them. It
// has no undo, no snapshots and no search, and it counts bytes, not
// characters.
//
// Texts, copied or viewed. A text shorter than kViewBytes is copied to the
// end of the append buffer, and the piece that ends where the buffer ends
// grows by the next such text that continues it in the document, so a run of
// typing is one piece, not one per keystroke. A text of kViewBytes or more
// becomes a piece that views it where it is: a patch's text never changes,
// like the original file of an editor, so it needs no copy. Whether viewing
// pays was measured on the four traces. Viewing every text, keystrokes too,
// copies nothing but makes a piece of every keystroke, since a trace's texts
// are not laid out one after another for a piece to grow over: 3 to 20 times
// as many pieces at the most, 3 to 8 times the replay time. Copying every
// text instead ran as many instructions (within 4 percent) and no faster
// beyond noise, and copies the long texts (a first version of a file, a
// paste) once more. Only the short ones are worth their copy. Every text
// given to InsertBytes or ApplyPatch must therefore outlive the tree and
// never change.
//
// The append buffer is blocks that never move, so a piece can point into
// them. It only grows, with one exception: pieces never share bytes, so the
// bytes at its very end belong to one piece alone, and a deletion of that
// piece's tail gives them back; after a backspace over the last typed byte
// the piece still grows with the next keystroke.
//
// The hot piece is the one that ends where the last edit did, when that is
// known. Typing there grows it and a backspace there shrinks it, with no
// walk down the tree nor up it: the length is changed at once and the
// subtree lengths above it are given the difference when another edit needs
// them. A deletion just after it trims the piece that follows. Any other
// edit finds its piece by climbing from the hot piece to the lowest subtree
// that holds the position, then walking down, which is short when the edit
// is near the last one.
//
// Positions follow the chunk buffer's rules, applied by ApplyPatchRule
// (traces/patch_rule.h): a deletion ignores the part of its range
// outside the document, an insertion before the start prepends and one
// beyond the end appends.
#ifndef REPLAY_BENCH_STRUCTURES_PIECE_TREE_H_
#define REPLAY_BENCH_STRUCTURES_PIECE_TREE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/structures/piece_nodes.h"
#include "traces/patch_rule.h"

namespace replay::bench {

class PieceTree {
 public:
  // Texts of at least this many bytes are viewed in place, shorter ones
  // copied into the append buffer.
  static constexpr std::size_t kViewBytes = 64;
  // The size of one block of the append buffer, unless the tree is made
  // with another (of at least kViewBytes).
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  explicit PieceTree(std::size_t blockBytes = kBlockBytes)
      : blockBytes_(std::max(blockBytes, kViewBytes)) {}
  PieceTree(const PieceTree&) = delete;
  PieceTree& operator=(const PieceTree&) = delete;

  // text must outlive the tree and never change.
  void ApplyPatch(std::int64_t pos, std::int64_t count, std::string_view text) {
    ApplyPatchRule(*this, pos, count, text);
  }

  std::int64_t size() const { return nodes_[nodes_.root()].subtree + pending_; }

  // The primitives of ApplyPatchRule. REQUIRES: 0 <= from, 0 < n and
  // from + n <= size(); 0 <= at <= size(); text is not empty, outlives the
  // tree and never changes.
  void EraseBytes(std::int64_t from, std::int64_t n);
  void InsertBytes(std::int64_t at, std::string_view text);

  std::string Document() const;

  // The number of pieces, and f(std::string_view) called for each in
  // document order.
  std::size_t pieces() const { return nodes_.count(); }
  template <typename F>
  void ForEachPiece(F&& f) const;
  // The number of blocks the append buffer has taken.
  std::size_t appendBlocks() const { return blocks_.size(); }

  // Checks the tree (PieceNodes::Check), where the hot piece ends, and that
  // no two pieces share a byte of the append buffer and none reaches past
  // its end. Returns an empty string when all hold, otherwise the first that
  // does not. It visits every piece, so the tests call it, never the
  // benchmark.
  std::string CheckInvariants() const;

 private:
  using Index = PieceNodes::Index;
  static constexpr Index kNil = PieceNodes::kNil;
  // The longest piece: a longer text is inserted as several pieces.
  static constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 31;

  void InsertOne(std::int64_t at, std::string_view text);

  // Makes x the hot piece, ending at document position end, with its
  // subtree lengths lacking `pending` bytes.
  void Heat(Index x, std::int64_t end, std::int64_t pending) {
    hot_ = x;
    hotEnd_ = end;
    pending_ = pending;
  }
  // Gives the subtree lengths above the hot piece its pending bytes.
  void Settle() {
    if (pending_ != 0) nodes_.AddUp(hot_, pending_);
    pending_ = 0;
  }
  // The piece that holds pos (as PieceNodes::Climb says with kEnding) and
  // pos's offset in it, found from the hot piece when there is one; no
  // piece is hot after it. REQUIRES: no pending bytes.
  template <bool kEnding>
  std::pair<Index, std::int64_t> Locate(std::int64_t pos);

  // Whether piece x ends where the append buffer ends, so that bytes
  // appended there continue it.
  bool EndsAtAppendEnd(Index x) const {
    const PieceNodes::Node& piece = nodes_[x];
    return piece.data >= block_ && piece.data + piece.length == end_;
  }
  // Whether text can be appended to the current block.
  bool Fits(std::string_view text) const {
    return static_cast<std::ptrdiff_t>(text.size()) <= limit_ - end_;
  }
  // Copies text to the end of the append buffer. REQUIRES: Fits(text).
  void Append(std::string_view text) {
    // A keystroke, the commonest text, with no call.
    if (text.size() == 1) {
      *end_ = text[0];
    } else {
      std::memcpy(end_, text.data(), text.size());
    }
    end_ += text.size();
  }
  // Where a new piece's bytes are: copied to the append buffer, or in place.
  const char* Store(std::string_view text);
  // Gives the append buffer back the bytes [data, data + length), which no
  // piece holds any more, when they are its last ones.
  void Release(const char* data, std::int64_t length) {
    if (data >= block_ && data + length == end_) end_ -= length;
  }

  PieceNodes nodes_;

  // The append buffer: its blocks, the one being filled, and where its used
  // bytes end and the block does.
  std::size_t blockBytes_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  const char* block_ = nullptr;
  char* end_ = nullptr;
  const char* limit_ = nullptr;

  // The hot piece (kNil when none is known), the document position where it
  // ends, and the bytes its subtree lengths and those above it lack.
  Index hot_ = kNil;
  std::int64_t hotEnd_ = 0;
  std::int64_t pending_ = 0;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

inline void PieceTree::InsertBytes(std::int64_t at, std::string_view text) {
  if (hot_ != kNil && at == hotEnd_ && text.size() < kViewBytes &&
      EndsAtAppendEnd(hot_) && Fits(text)) {
    // Typing: the hot piece grows.
    const auto n = static_cast<std::int64_t>(text.size());
    Append(text);
    nodes_[hot_].length += static_cast<std::uint32_t>(n);
    pending_ += n;
    hotEnd_ += n;
    return;
  }
  while (text.size() > kMaxPieceBytes) {
    InsertOne(at, text.substr(0, kMaxPieceBytes));
    at += static_cast<std::int64_t>(kMaxPieceBytes);
    text.remove_prefix(kMaxPieceBytes);
  }
  InsertOne(at, text);
}

inline void PieceTree::InsertOne(std::int64_t at, std::string_view text) {
  const auto n = static_cast<std::int64_t>(text.size());
  Settle();
  Index before = kNil;  // the piece the new one follows
  if (at == 0) {
    hot_ = kNil;
  } else {
    const auto [x, offset] = Locate<true>(at);
    const PieceNodes::Node& piece = nodes_[x];
    if (offset < piece.length) {
      // Inside a piece: its tail becomes a piece of its own after it.
      const Index tail =
          nodes_.New(piece.data + offset, std::int64_t{piece.length} - offset);
      nodes_.Resize(x, offset - std::int64_t{nodes_[x].length});
      nodes_.InsertAfter(x, tail);
    } else if (text.size() < kViewBytes && EndsAtAppendEnd(x) && Fits(text)) {
      // The end of the newest bytes: the piece grows, and is hot.
      Append(text);
      nodes_[x].length += static_cast<std::uint32_t>(n);
      Heat(x, at + n, n);
      return;
    }
    before = x;
  }
  const Index z = nodes_.New(Store(text), n);
  nodes_.InsertAfter(before, z);
  Heat(z, at + n, 0);
}

inline void PieceTree::EraseBytes(std::int64_t from, std::int64_t n) {
  const std::int64_t to = from + n;
  if (hot_ != kNil && to == hotEnd_ && n < nodes_[hot_].length) {
    // A backspace: the hot piece shrinks.
    PieceNodes::Node& piece = nodes_[hot_];
    Release(piece.data + piece.length - n, n);
    piece.length -= static_cast<std::uint32_t>(n);
    pending_ -= n;
    hotEnd_ = from;
    return;
  }
  if (hot_ != kNil && from == hotEnd_) {
    // A forward deletion: the piece after the hot one loses its head.
    const Index next = nodes_.Next(hot_);
    if (next != kNil && n < nodes_[next].length) {
      nodes_[next].data += n;
      nodes_.Resize(next, -n);
      return;
    }
  }
  Settle();
  auto [x, offset] = Locate<false>(from);
  const std::int64_t length = nodes_[x].length;
  if (offset > 0 && offset + n < length) {
    // Inside one piece: it splits around the deleted bytes.
    const Index tail =
        nodes_.New(nodes_[x].data + offset + n, length - offset - n);
    nodes_.Resize(x, offset - length);
    nodes_.InsertAfter(x, tail);
    Heat(x, from, 0);
    return;
  }
  std::int64_t left = n;
  if (offset > 0) {
    // The tail of the first piece, which is then the one before the
    // deletion.
    Release(nodes_[x].data + offset, length - offset);
    nodes_.Resize(x, offset - length);
    left -= length - offset;
    Heat(x, from, 0);
    x = nodes_.Next(x);
  } else if (from > 0) {
    Heat(nodes_.Prev(x), from, 0);
  }
  while (left > 0) {
    PieceNodes::Node& piece = nodes_[x];
    if (piece.length <= left) {
      left -= piece.length;
      Release(piece.data, piece.length);
      const Index next = nodes_.Next(x);
      nodes_.Remove(x);
      x = next;
    } else {
      // The head of the last piece.
      piece.data += left;
      nodes_.Resize(x, -left);
      left = 0;
    }
  }
}

template <bool kEnding>
std::pair<PieceTree::Index, std::int64_t> PieceTree::Locate(std::int64_t pos) {
  Index from = nodes_.root();
  std::int64_t start = 0;
  if (hot_ != kNil) {
    std::tie(from, start) =
        nodes_.Climb<kEnding>(hot_, hotEnd_ - nodes_[hot_].length, pos);
    hot_ = kNil;
  }
  return nodes_.Find<kEnding>(from, start, pos);
}

inline const char* PieceTree::Store(std::string_view text) {
  if (text.size() >= kViewBytes) return text.data();
  if (!Fits(text)) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockBytes_));
    end_ = blocks_.back().get();
    block_ = end_;
    limit_ = end_ + blockBytes_;
  }
  const char* data = end_;
  Append(text);
  return data;
}

template <typename F>
void PieceTree::ForEachPiece(F&& f) const {
  for (Index x = nodes_.First(); x != kNil; x = nodes_.Next(x)) {
    f(std::string_view(nodes_[x].data, nodes_[x].length));
  }
}

inline std::string PieceTree::Document() const {
  std::string doc;
  doc.reserve(static_cast<std::size_t>(size()));
  ForEachPiece([&doc](std::string_view piece) { doc += piece; });
  return doc;
}

inline std::string PieceTree::CheckInvariants() const {
  if (hot_ == kNil && pending_ != 0) return "pending bytes with no hot piece";
  if (std::string problem = nodes_.Check(hot_, pending_); !problem.empty()) {
    return problem;
  }
  if (hot_ != kNil && nodes_.End(hot_) != hotEnd_) {
    return "the hot piece ends at " + std::to_string(nodes_.End(hot_)) +
           ", not at " + std::to_string(hotEnd_);
  }
  // The pieces in the append buffer, as the ranges of their bytes.
  std::vector<const char*> blocks;
  for (const auto& b : blocks_) blocks.push_back(b.get());
  std::sort(blocks.begin(), blocks.end());
  std::vector<std::pair<const char*, const char*>> appended;
  std::string problem;
  ForEachPiece([&](std::string_view piece) {
    const char* data = piece.data();
    const auto b = std::upper_bound(blocks.begin(), blocks.end(), data);
    if (b == blocks.begin() || data >= b[-1] + blockBytes_) return;
    appended.emplace_back(data, data + piece.size());
    const char* used = b[-1] == block_ ? end_ : b[-1] + blockBytes_;
    if (data + piece.size() > used) {
      problem = "a piece past the end of the append buffer";
    }
  });
  if (!problem.empty()) return problem;
  std::sort(appended.begin(), appended.end());
  for (std::size_t i = 1; i < appended.size(); ++i) {
    if (appended[i].first < appended[i - 1].second) {
      return "two pieces sharing bytes of the append buffer";
    }
  }
  return {};
}

// The piece tree as a structure of the benchmark; the table's texts are its
// pieces' bytes wherever it views them in place.
struct PieceTreeReplay {
  static constexpr std::string_view kName = "PieceTree";
  PieceTree tree;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    tree.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return tree.Document(); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_PIECE_TREE_H_
