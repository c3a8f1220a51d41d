// An observer that counts every case a ChunkBuffer takes and what its
// store's blocks cost. It is a plain value: its owner (the buffer) hands it
// to the store, which reports to it for as long as the buffer lives.
#ifndef REPLAY_BUFFER_COUNTING_OBSERVER_H_
#define REPLAY_BUFFER_COUNTING_OBSERVER_H_

#include <array>
#include <cstdint>

#include "buffer/buffer_observer.h"

namespace replay {

struct CountingObserver {
  std::array<std::int64_t, kInsertCaseCount> inserts{};
  std::array<std::int64_t, kDeleteCaseCount> deletes{};
  // Chunks carried across the cursor, one at a time or in runs, indexed
  // [Edit][Seek].
  std::array<std::array<std::int64_t, 2>, 2> seekMoved{};
  // Runs that a seek carried across in one step, indexed [Edit][Seek].
  std::array<std::array<std::int64_t, 2>, 2> seekRuns{};
  std::int64_t emptySuffixesPushed = 0;
  // Deletions and insertions taken by the general path, indexed by Edit.
  std::array<std::int64_t, 2> generalPaths{};
  // Branches taken by the fast paths, indexed by FastPath.
  std::array<std::int64_t, kFastPathCount> fastPaths{};
  // Blocks held by built chunks now, and taken for new chunks so far.
  std::int64_t blocksInUse = 0;
  std::int64_t blocksAllocated = 0;
  // Bytes copied or moved into blocks so far.
  std::int64_t bytesCopied = 0;

  void OnInsert(InsertCase c) { ++inserts[static_cast<std::size_t>(c)]; }
  void OnDelete(DeleteCase c) { ++deletes[static_cast<std::size_t>(c)]; }
  void OnSeekMoved(Edit edit, Seek seek) {
    ++seekMoved[static_cast<std::size_t>(edit)][static_cast<std::size_t>(seek)];
  }
  void OnSeekCarried(Edit edit, Seek seek, std::int64_t chunks) {
    seekMoved[static_cast<std::size_t>(edit)][static_cast<std::size_t>(seek)] +=
        chunks;
    ++seekRuns[static_cast<std::size_t>(edit)][static_cast<std::size_t>(seek)];
  }
  void OnGeneralPath(Edit edit) {
    ++generalPaths[static_cast<std::size_t>(edit)];
  }
  void OnFastPath(FastPath path) {
    ++fastPaths[static_cast<std::size_t>(path)];
  }
  void OnEmptySuffixPushed() { ++emptySuffixesPushed; }
  void OnBlockTaken() {
    ++blocksInUse;
    ++blocksAllocated;
  }
  void OnBlockReleased() { --blocksInUse; }
  void OnBytesCopied(std::int32_t n) { bytesCopied += n; }

  std::int64_t Count(InsertCase c) const {
    return inserts[static_cast<std::size_t>(c)];
  }
  std::int64_t Count(DeleteCase c) const {
    return deletes[static_cast<std::size_t>(c)];
  }
  std::int64_t GeneralPaths(Edit edit) const {
    return generalPaths[static_cast<std::size_t>(edit)];
  }
  std::int64_t Count(FastPath path) const {
    return fastPaths[static_cast<std::size_t>(path)];
  }
  std::int64_t Moved(Edit edit, Seek seek) const {
    return seekMoved[static_cast<std::size_t>(edit)]
                    [static_cast<std::size_t>(seek)];
  }
};
static_assert(BufferObserver<CountingObserver>);

}  // namespace replay

#endif  // REPLAY_BUFFER_COUNTING_OBSERVER_H_
