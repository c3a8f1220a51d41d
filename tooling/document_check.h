// The document check of the tool programs: a structure's document after a
// replay is compared with the document of the plain replay of the same
// patches (traces/patch_rule.h: the rule of a patch over one
// std::string), and a difference is said in one phrase that names its size
// and its first differing byte.
#ifndef REPLAY_TOOLING_DOCUMENT_CHECK_H_
#define REPLAY_TOOLING_DOCUMENT_CHECK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "traces/patch.h"
#include "traces/patch_rule.h"

namespace replay::tooling {

// The plain replay of patches (a trace table, or a vector of Patch) onto
// doc, every position moved by shift.
template <typename Patches>
void PlainReplay(std::string& doc, const Patches& patches,
                 std::int64_t shift = 0) {
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const Patch p = patches[i];
    PlainApply(doc, p.position + shift, p.deleteCount, p.text);
  }
}

// The document the plain replay of patches makes from an empty one.
template <typename Patches>
std::string PlainDocument(const Patches& patches) {
  std::string doc;
  PlainReplay(doc, patches);
  return doc;
}

// The first byte at which a and b differ; the shorter one's size when one
// begins the other.
inline std::size_t FirstDifference(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                    b.begin())
          .first -
      a.begin());
}

// What is wrong with doc where expected is due, or an empty string.
inline std::string DocumentProblem(std::string_view doc,
                                   std::string_view expected) {
  if (doc == expected) return {};
  return "wrong document: " + std::to_string(doc.size()) + " bytes where " +
         std::to_string(expected.size()) +
         " are expected, first difference at byte " +
         std::to_string(FirstDifference(doc, expected));
}

// Calls replay(), which returns a structure's document, and compares that
// with expected: what is wrong, or an empty string. A replay that throws is
// wrong too. The document itself is left in doc.
template <typename Replay>
std::string CheckDocument(Replay&& replay, std::string_view expected,
                          std::string& doc) {
  try {
    doc = replay();
  } catch (const std::exception& e) {
    return std::string("the replay failed: ") + e.what();
  }
  return DocumentProblem(doc, expected);
}

}  // namespace replay::tooling

#endif  // REPLAY_TOOLING_DOCUMENT_CHECK_H_
