// The rule of a patch, written once: remove the part of [pos, pos + count)
// that lies in the document (nothing when count < 1), then insert the text
// at pos clamped into the document that is left. ApplyPatchRule does the
// clamping and calls the two primitives a text structure supplies; the
// tests, the fuzzer and the benchmark's check compare the chunk buffer with
// PlainApply, the rule over one std::string, and the benchmark's other
// structures apply their patches through ApplyPatchRule too.
#ifndef REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_
#define REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace replay::testing {

// Applies a patch to a document of `size` bytes: erase(from, n) removes the
// n > 0 bytes at from, insert(at, text) inserts the non-empty text at at;
// both are called with offsets inside the document of their turn.
template <typename Erase, typename Insert>
inline void ApplyPatchRule(std::int64_t pos, std::int64_t count,
                           std::string_view text, std::int64_t size,
                           Erase&& erase, Insert&& insert) {
  if (count > 0) {
    const std::int64_t from = std::max<std::int64_t>(pos, 0);
    const std::int64_t to = std::min(pos + count, size);
    if (from < to) {
      erase(from, to - from);
      size -= to - from;
    }
  }
  if (!text.empty()) insert(std::clamp<std::int64_t>(pos, 0, size), text);
}

// The rule over a text with std::string's erase(pos, n) and
// insert(pos, data, n) (libstdc++'s rope has them too).
template <typename Text>
inline void SpliceApply(Text& doc, std::int64_t pos, std::int64_t count,
                        std::string_view text) {
  ApplyPatchRule(
      pos, count, text, static_cast<std::int64_t>(doc.size()),
      [&doc](std::int64_t from, std::int64_t n) {
        doc.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(n));
      },
      [&doc](std::int64_t at, std::string_view t) {
        doc.insert(static_cast<std::size_t>(at), t.data(), t.size());
      });
}

// The plain replay: the rule over one std::string.
inline void PlainApply(std::string& doc, std::int64_t pos, std::int64_t count,
                       std::string_view text) {
  SpliceApply(doc, pos, count, text);
}

}  // namespace replay::testing

#endif  // REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_
