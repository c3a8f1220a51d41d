// The class of a patch, as the question programs tell patches apart: the
// deletion case and the insertion row it took (a patch takes one of each,
// or either, or neither), whether a seek moved any chunk for it, whether the
// general path took either half of it (otherwise the fast paths did it all
// in place), and which branches of the fast paths it took. The cases, rows
// and branches are those of buffer/buffer_observer.h.
//
// ClassObserver is the observer of a ChunkBuffer that records the class of
// the patch at hand: StartPatch() before ApplyPatch, Class() after it.
#ifndef REPLAY_BENCH_QUESTIONS_PATCH_CLASS_H_
#define REPLAY_BENCH_QUESTIONS_PATCH_CLASS_H_

#include <compare>
#include <cstddef>
#include <cstdint>

#include "buffer/buffer_observer.h"
#include "buffer/counting_observer.h"
#include "tooling/json_line.h"

namespace replay::bench {

struct PatchClass {
  int deleteCase = -1;  // a DeleteCase, or -1 for none
  int insertRow = -1;   // an InsertCase, or -1 for none
  bool seek = false;    // a seek moved at least one chunk
  bool general = false;
  std::uint32_t fastPaths = 0;  // bit i set: FastPath i was taken

  friend auto operator<=>(const PatchClass&, const PatchClass&) = default;
};

// Counts like CountingObserver, and remembers what the current patch took.
struct ClassObserver : CountingObserver {
  PatchClass current;
  std::int64_t moved = 0;  // chunks the seeks of the current patch moved

  void StartPatch() {
    current = PatchClass{};
    moved = 0;
  }
  PatchClass Class() const {
    PatchClass c = current;
    c.seek = moved > 0;
    return c;
  }

  void OnGeneralPath(Edit edit) {
    CountingObserver::OnGeneralPath(edit);
    current.general = true;
  }
  void OnFastPath(FastPath path) {
    CountingObserver::OnFastPath(path);
    current.fastPaths |= std::uint32_t{1} << static_cast<unsigned>(path);
  }
  void OnInsert(InsertCase c) {
    CountingObserver::OnInsert(c);
    current.insertRow = static_cast<int>(c);
  }
  void OnDelete(DeleteCase c) {
    CountingObserver::OnDelete(c);
    current.deleteCase = static_cast<int>(c);
  }
  void OnSeekMoved(Edit edit, Seek seek) {
    CountingObserver::OnSeekMoved(edit, seek);
    ++moved;
  }
  void OnSeekCarried(Edit edit, Seek seek, std::int64_t chunks) {
    CountingObserver::OnSeekCarried(edit, seek, chunks);
    moved += chunks;
  }
};
static_assert(BufferObserver<ClassObserver>);

// The fields of a class in JSON: "delete" and "insert" (the short names, or
// null for none), "seek" and "general", and with withFastPaths
// "fastPaths", the names of the branches taken in the order of FastPath.
inline tooling::Json ClassJson(const PatchClass& c, bool withFastPaths) {
  tooling::Json json;
  json["delete"] =
      c.deleteCase < 0
          ? tooling::Json(nullptr)
          : tooling::Json(DeleteCaseName(static_cast<DeleteCase>(c.deleteCase)));
  json["insert"] =
      c.insertRow < 0
          ? tooling::Json(nullptr)
          : tooling::Json(InsertCaseName(static_cast<InsertCase>(c.insertRow)));
  json["seek"] = c.seek;
  json["general"] = c.general;
  if (withFastPaths) {
    json["fastPaths"] = tooling::Json::array();
    for (std::size_t p = 0; p < kFastPathCount; ++p) {
      if ((c.fastPaths >> p & 1U) != 0) {
        json["fastPaths"].push_back(FastPathName(static_cast<FastPath>(p)));
      }
    }
  }
  return json;
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_QUESTIONS_PATCH_CLASS_H_
