// The plain replay that defines what a patch does, for tests to compare the
// chunk buffer with: remove the part of [pos, pos + count) that lies in the
// document, then insert the text at pos clamped into the document.
#ifndef REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_
#define REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace replay::testing {

inline void PlainApply(std::string& doc, std::int64_t pos, std::int64_t count,
                       std::string_view text) {
  const auto size = static_cast<std::int64_t>(doc.size());
  if (count > 0) {
    const std::int64_t from = std::clamp<std::int64_t>(pos, 0, size);
    const std::int64_t to = std::clamp<std::int64_t>(pos + count, 0, size);
    if (from < to) {
      doc.erase(static_cast<std::size_t>(from),
                static_cast<std::size_t>(to - from));
    }
  }
  if (!text.empty()) {
    const auto at =
        std::clamp<std::int64_t>(pos, 0, static_cast<std::int64_t>(doc.size()));
    doc.insert(static_cast<std::size_t>(at), text);
  }
}

}  // namespace replay::testing

#endif  // REPLAY_BUFFER_TESTING_PLAIN_REPLAY_H_
