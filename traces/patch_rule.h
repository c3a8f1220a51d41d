// The rule of a patch, written once in C++ (the table generator and its
// test state it again in Python, apart on purpose): remove the part of
// [pos, pos + count) that lies in the document (nothing when count < 1),
// then insert the text at pos clamped into the document that is left.
// ApplyPatchRule does the clamping and calls the two primitives a text
// structure supplies; the tests, the fuzzer and the tools' document checks
// compare the chunk buffer with PlainApply, the rule over one std::string,
// and the benchmark's other structures apply their patches through
// ApplyPatchRule too. JoinChunks makes one string of a buffer's
// DocumentChunks, to compare.
#ifndef REPLAY_TRACES_PATCH_RULE_H_
#define REPLAY_TRACES_PATCH_RULE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// Applies a patch to `doc`, which supplies the primitives: size(), its
// length; EraseBytes(from, n), which removes the n > 0 bytes at from; and
// InsertBytes(at, text), which inserts the non-empty text at at. Both are
// called with offsets inside the document of their turn.
// Forced inline: it is the whole of the structures' ApplyPatch, in their
// timed loops.
template <typename Text>
[[gnu::always_inline]] inline void ApplyPatchRule(Text& doc, std::int64_t pos,
                                                  std::int64_t count,
                                                  std::string_view text) {
  // An empty range when count < 1.
  const std::int64_t from = count < 1 ? 0 : std::max<std::int64_t>(pos, 0);
  const std::int64_t to =
      count < 1 ? 0 : std::min<std::int64_t>(pos + count, doc.size());
  if (from < to) doc.EraseBytes(from, to - from);
  if (!text.empty()) {
    doc.InsertBytes(std::clamp<std::int64_t>(pos, 0, doc.size()), text);
  }
}

// The primitives over a text with std::string's erase(pos, n) and
// insert(pos, data, n) (libstdc++'s rope has them too).
template <typename Text>
class Splicing {
 public:
  explicit Splicing(Text& text) : text_(text) {}
  std::int64_t size() const { return static_cast<std::int64_t>(text_.size()); }
  void EraseBytes(std::int64_t from, std::int64_t n) {
    text_.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(n));
  }
  void InsertBytes(std::int64_t at, std::string_view text) {
    text_.insert(static_cast<std::size_t>(at), text.data(), text.size());
  }

 private:
  Text& text_;
};

// The rule over a text that splices.
template <typename Text>
inline void SpliceApply(Text& doc, std::int64_t pos, std::int64_t count,
                        std::string_view text) {
  Splicing<Text> splicing(doc);
  ApplyPatchRule(splicing, pos, count, text);
}

// The plain replay: the rule over one std::string.
inline void PlainApply(std::string& doc, std::int64_t pos, std::int64_t count,
                       std::string_view text) {
  SpliceApply(doc, pos, count, text);
}

// The document that chunks in document order make.
inline std::string JoinChunks(const std::vector<std::string_view>& chunks) {
  std::string doc;
  for (std::string_view c : chunks) doc += c;
  return doc;
}

}  // namespace replay

#endif  // REPLAY_TRACES_PATCH_RULE_H_
