// PieceNodes: the red-black tree that holds the pieces of a PieceTree
// (piece_tree.h) in document order. A node is one piece, a view of `length`
// bytes at `data`, and holds the total length of its subtree, so that the
// piece at a document position is found by one walk down, or by a climb
// from a nearby node and a shorter walk down. The nodes live in one vector
// and name each other by index; index 0 is the nil leaf (black, empty), and
// the slot of a removed node is reused by the next new one. The tree owns no
// bytes: what a piece views is its owner's business.
//
// Every change keeps the red-black rules (no red node has a red child, and
// every path from a node down to nil passes as many black nodes), so no
// piece is more than 2 log2(n + 1) levels deep, and it keeps every subtree
// length the sum of the lengths below it, with one exception its owner may
// make: a piece's length changed with no AddUp yet, which its subtree and
// those above it then lack. Check says which rule is broken, if any.
#ifndef REPLAY_BENCH_STRUCTURES_PIECE_NODES_H_
#define REPLAY_BENCH_STRUCTURES_PIECE_NODES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace replay::bench {

class PieceNodes {
 public:
  using Index = std::uint32_t;
  static constexpr Index kNil = 0;

  struct Node {
    const char* data = nullptr;
    std::int64_t subtree = 0;  // the bytes of this piece and all below it
    std::uint32_t length = 0;
    Index left = kNil;
    Index right = kNil;
    Index parent = kNil;
    bool red = false;
  };

  PieceNodes() {
    nodes_.reserve(1024);
    nodes_.emplace_back();
  }

  Node& operator[](Index i) { return nodes_[i]; }
  const Node& operator[](Index i) const { return nodes_[i]; }
  Index root() const { return root_; }
  // The number of pieces in the tree.
  std::size_t count() const { return count_; }

  // A new node, red and not yet in the tree.
  Index New(const char* data, std::int64_t length);
  // Links new node z after x in document order (first when x is kNil), adds
  // its length to every subtree above it and rebalances.
  void InsertAfter(Index x, Index z);
  // Unlinks x, rebalances and frees its slot.
  void Remove(Index x);
  // Adds delta to x's length and to every subtree that holds x.
  void Resize(Index x, std::int64_t delta) {
    nodes_[x].length = static_cast<std::uint32_t>(nodes_[x].length + delta);
    AddUp(x, delta);
  }
  // Adds delta to the subtree lengths of x and of every node above it.
  void AddUp(Index x, std::int64_t delta) {
    for (; x != kNil; x = nodes_[x].parent) nodes_[x].subtree += delta;
  }

  // Document order: the first piece, and the pieces after and before x
  // (kNil past either end).
  Index First() const;
  Index Next(Index x) const;
  Index Prev(Index x) const;

  // The subtree to walk down from to find document position pos: the lowest
  // at or above x that holds it, and the position where that subtree
  // starts. x's own piece starts at position xStart. With kEnding a subtree
  // holds pos when one of its bytes ends there (start < pos <= end), else
  // when one of its bytes is there (start <= pos < end).
  template <bool kEnding>
  std::pair<Index, std::int64_t> Climb(Index x, std::int64_t xStart,
                                       std::int64_t pos) const;
  // The piece that holds pos (as Climb says with kEnding) in the subtree of
  // x, which starts at position start, and pos's offset in that piece.
  // REQUIRES: the subtree holds pos.
  template <bool kEnding>
  std::pair<Index, std::int64_t> Find(Index x, std::int64_t start,
                                      std::int64_t pos) const;

  // The document position where piece x ends.
  std::int64_t End(Index x) const;

  // Checks the red-black rules, the parent links, the subtree lengths (that
  // of `lacking` and those above it may lack `lack` bytes), the count and
  // that no piece is empty. Returns an empty string when they hold, else
  // the first that does not.
  std::string Check(Index lacking, std::int64_t lack) const;

 private:
  Node& N(Index i) { return nodes_[i]; }
  const Node& N(Index i) const { return nodes_[i]; }

  void InsertFixup(Index z);
  void RemoveFixup(Index x);
  void RotateLeft(Index x);
  void RotateRight(Index x);
  // Puts v where u is under u's parent.
  void Transplant(Index u, Index v);
  Index Leftmost(Index x) const;
  // Makes x's subtree length the sum of what is below it.
  void Sum(Index x) {
    N(x).subtree = N(N(x).left).subtree + N(N(x).right).subtree + N(x).length;
  }
  // The black height of x's subtree, or -1 with problem set.
  int CheckBelow(Index x, Index lacking, std::int64_t lack, std::size_t& seen,
                 std::string& problem) const;

  std::vector<Node> nodes_;
  Index root_ = kNil;
  Index free_ = kNil;  // free slots, linked through `left`
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

inline PieceNodes::Index PieceNodes::New(const char* data,
                                         std::int64_t length) {
  Index z = free_;
  if (z != kNil) {
    free_ = N(z).left;
  } else {
    z = static_cast<Index>(nodes_.size());
    nodes_.emplace_back();
  }
  N(z) = Node{data,        length, static_cast<std::uint32_t>(length),
              kNil,        kNil,   kNil,
              /*red=*/true};
  ++count_;
  return z;
}

inline void PieceNodes::InsertAfter(Index x, Index z) {
  Index parent = kNil;
  if (x == kNil) {
    if (root_ == kNil) {
      root_ = z;
    } else {
      parent = Leftmost(root_);
      N(parent).left = z;
    }
  } else if (N(x).right == kNil) {
    parent = x;
    N(x).right = z;
  } else {
    parent = Leftmost(N(x).right);
    N(parent).left = z;
  }
  N(z).parent = parent;
  AddUp(parent, N(z).length);
  InsertFixup(z);
}

inline void PieceNodes::InsertFixup(Index z) {
  while (N(N(z).parent).red) {
    const Index p = N(z).parent;
    const Index g = N(p).parent;
    const bool left = p == N(g).left;
    const Index uncle = left ? N(g).right : N(g).left;
    if (N(uncle).red) {
      N(p).red = false;
      N(uncle).red = false;
      N(g).red = true;
      z = g;
      continue;
    }
    if (left) {
      if (z == N(p).right) {
        z = p;
        RotateLeft(z);
      }
      N(N(z).parent).red = false;
      N(g).red = true;
      RotateRight(g);
    } else {
      if (z == N(p).left) {
        z = p;
        RotateRight(z);
      }
      N(N(z).parent).red = false;
      N(g).red = true;
      RotateLeft(g);
    }
  }
  N(root_).red = false;
}

inline void PieceNodes::Remove(Index z) {
  bool removedRed = N(z).red;
  Index x;    // the node that takes the place of the one unlinked
  Index low;  // the lowest node whose subtree changed
  if (N(z).left == kNil || N(z).right == kNil) {
    x = N(z).left == kNil ? N(z).right : N(z).left;
    low = N(z).parent;
    Transplant(z, x);
  } else {
    // z's successor y, which has no left child, takes z's place.
    const Index y = Leftmost(N(z).right);
    removedRed = N(y).red;
    x = N(y).right;
    if (N(y).parent == z) {
      N(x).parent = y;  // also when x is nil, for RemoveFixup
      low = y;
    } else {
      low = N(y).parent;
      Transplant(y, x);
      N(y).right = N(z).right;
      N(N(y).right).parent = y;
    }
    Transplant(z, y);
    N(y).left = N(z).left;
    N(N(y).left).parent = y;
    N(y).red = N(z).red;
  }
  for (; low != kNil; low = N(low).parent) Sum(low);
  if (!removedRed) RemoveFixup(x);
  N(kNil).parent = kNil;
  N(z).left = free_;
  free_ = z;
  --count_;
}

inline void PieceNodes::RemoveFixup(Index x) {
  while (x != root_ && !N(x).red) {
    const Index p = N(x).parent;
    if (x == N(p).left) {
      Index w = N(p).right;
      if (N(w).red) {
        N(w).red = false;
        N(p).red = true;
        RotateLeft(p);
        w = N(p).right;
      }
      if (!N(N(w).left).red && !N(N(w).right).red) {
        N(w).red = true;
        x = p;
        continue;
      }
      if (!N(N(w).right).red) {
        N(N(w).left).red = false;
        N(w).red = true;
        RotateRight(w);
        w = N(p).right;
      }
      N(w).red = N(p).red;
      N(p).red = false;
      N(N(w).right).red = false;
      RotateLeft(p);
    } else {
      Index w = N(p).left;
      if (N(w).red) {
        N(w).red = false;
        N(p).red = true;
        RotateRight(p);
        w = N(p).left;
      }
      if (!N(N(w).left).red && !N(N(w).right).red) {
        N(w).red = true;
        x = p;
        continue;
      }
      if (!N(N(w).left).red) {
        N(N(w).right).red = false;
        N(w).red = true;
        RotateLeft(w);
        w = N(p).left;
      }
      N(w).red = N(p).red;
      N(p).red = false;
      N(N(w).left).red = false;
      RotateRight(p);
    }
    x = root_;
  }
  N(x).red = false;
}

inline void PieceNodes::RotateLeft(Index x) {
  const Index y = N(x).right;
  N(x).right = N(y).left;
  if (N(y).left != kNil) N(N(y).left).parent = x;
  Transplant(x, y);
  N(y).left = x;
  N(x).parent = y;
  N(y).subtree = N(x).subtree;
  Sum(x);
}

inline void PieceNodes::RotateRight(Index x) {
  const Index y = N(x).left;
  N(x).left = N(y).right;
  if (N(y).right != kNil) N(N(y).right).parent = x;
  Transplant(x, y);
  N(y).right = x;
  N(x).parent = y;
  N(y).subtree = N(x).subtree;
  Sum(x);
}

inline void PieceNodes::Transplant(Index u, Index v) {
  const Index p = N(u).parent;
  if (p == kNil) {
    root_ = v;
  } else if (u == N(p).left) {
    N(p).left = v;
  } else {
    N(p).right = v;
  }
  N(v).parent = p;
}

inline PieceNodes::Index PieceNodes::Leftmost(Index x) const {
  while (N(x).left != kNil) x = N(x).left;
  return x;
}

inline PieceNodes::Index PieceNodes::First() const {
  return root_ == kNil ? kNil : Leftmost(root_);
}

inline PieceNodes::Index PieceNodes::Next(Index x) const {
  if (N(x).right != kNil) return Leftmost(N(x).right);
  Index p = N(x).parent;
  while (p != kNil && x == N(p).right) {
    x = p;
    p = N(p).parent;
  }
  return p;
}

inline PieceNodes::Index PieceNodes::Prev(Index x) const {
  if (N(x).left != kNil) {
    x = N(x).left;
    while (N(x).right != kNil) x = N(x).right;
    return x;
  }
  Index p = N(x).parent;
  while (p != kNil && x == N(p).left) {
    x = p;
    p = N(p).parent;
  }
  return p;
}

template <bool kEnding>
std::pair<PieceNodes::Index, std::int64_t> PieceNodes::Climb(
    Index x, std::int64_t xStart, std::int64_t pos) const {
  std::int64_t start = xStart - N(N(x).left).subtree;
  while (x != root_) {
    const std::int64_t end = start + N(x).subtree;
    if (kEnding ? start < pos && pos <= end : start <= pos && pos < end) break;
    const Index p = N(x).parent;
    if (N(p).right == x) start -= N(N(p).left).subtree + N(p).length;
    x = p;
  }
  return {x, start};
}

template <bool kEnding>
std::pair<PieceNodes::Index, std::int64_t> PieceNodes::Find(
    Index x, std::int64_t start, std::int64_t pos) const {
  pos -= start;
  for (;;) {
    const Node& node = N(x);
    const std::int64_t before = N(node.left).subtree;
    if (kEnding ? pos <= before : pos < before) {
      x = node.left;
    } else if (kEnding ? pos - before <= node.length
                       : pos - before < node.length) {
      return {x, pos - before};
    } else {
      pos -= before + node.length;
      x = node.right;
    }
  }
}

inline std::int64_t PieceNodes::End(Index x) const {
  std::int64_t end = N(N(x).left).subtree + N(x).length;
  for (; N(x).parent != kNil; x = N(x).parent) {
    const Node& p = N(N(x).parent);
    if (p.right == x) end += N(p.left).subtree + p.length;
  }
  return end;
}

inline std::string PieceNodes::Check(Index lacking, std::int64_t lack) const {
  const Node& nil = N(kNil);
  if (nil.red || nil.subtree != 0 || nil.length != 0 || nil.left != kNil ||
      nil.right != kNil || nil.parent != kNil) {
    return "the nil node was written";
  }
  if (N(root_).red) return "a red root";
  if (N(root_).parent != kNil) return "the root has a parent";
  std::string problem;
  std::size_t seen = 0;
  if (CheckBelow(root_, lacking, lack, seen, problem) < 0) return problem;
  if (seen != count_) {
    return std::to_string(seen) + " pieces in the tree but " +
           std::to_string(count_) + " counted";
  }
  if (lacking != kNil) {
    Index x = lacking;
    while (N(x).parent != kNil) x = N(x).parent;
    if (x != root_) return "a piece lacking bytes outside the tree";
  }
  return {};
}

inline int PieceNodes::CheckBelow(Index x, Index lacking, std::int64_t lack,
                                  std::size_t& seen,
                                  std::string& problem) const {
  if (x == kNil) return 0;
  const Node& node = N(x);
  if (++seen >= nodes_.size()) {
    problem = "a cycle in the tree";
    return -1;
  }
  if (node.length == 0) {
    problem = "an empty piece";
    return -1;
  }
  for (const Index child : {node.left, node.right}) {
    if (child == kNil) continue;
    if (N(child).parent != x) {
      problem = "a child whose parent link is wrong";
      return -1;
    }
    if (node.red && N(child).red) {
      problem = "a red node with a red child";
      return -1;
    }
  }
  const std::int64_t sum =
      N(node.left).subtree + N(node.right).subtree + node.length;
  if (node.subtree + (x == lacking ? lack : 0) != sum) {
    problem = "a subtree length of " + std::to_string(node.subtree) +
              " over pieces of " + std::to_string(sum) + " bytes";
    return -1;
  }
  const int left = CheckBelow(node.left, lacking, lack, seen, problem);
  if (left < 0) return -1;
  const int right = CheckBelow(node.right, lacking, lack, seen, problem);
  if (right < 0) return -1;
  if (left != right) {
    problem = "black heights of " + std::to_string(left) + " and " +
              std::to_string(right) + " under one node";
    return -1;
  }
  return left + (node.red ? 0 : 1);
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_PIECE_NODES_H_
