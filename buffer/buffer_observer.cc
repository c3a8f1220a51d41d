/*
 * Turns the buffer's case enumerators into report names, each function indexing its own constant
 * table by the enumerator's value.
 */
#include "buffer/buffer_observer.h"

#include <array>

namespace replay {

std::string_view InsertCaseName(InsertCase c) {
  // Entries follow the enumerators' order: kR1 has value 8 and reads the ninth. A missing name
  // would still compile, leaving an empty view at the end.
  static constexpr std::array<std::string_view, kInsertCaseCount> kNames = {
      "A1",
      "A2",
      "A3",
      "A4",
      "A5",
      "R-empty",
      "R-end joined",
      "R-end not joined",
      "R1",
      "R2",
      "R3",
      "R4",
      "L-empty",
      "L-start joined",
      "L-start not joined",
      "L1",
      "L2",
      "L3",
      "L4"};
  // The index is unchecked, so c must be a declared enumerator.
  return kNames[static_cast<std::size_t>(c)];
}

std::string_view DeleteCaseName(DeleteCase c) {
  // "R1" is value 0 here but 8 among insertions, so a name alone does not tell the edit.
  static constexpr std::array<std::string_view, kDeleteCaseCount> kNames = {
      "R1", "R2", "R3", "R4", "R-empty", "A",
      "S",  "L1", "L2", "L3", "L4",      "L-empty"};
  return kNames[static_cast<std::size_t>(c)];
}

std::string_view FastPathName(FastPath p) {
  static constexpr std::array<std::string_view, kFastPathCount> kNames = {
      "type at the point",
      "backspace at the point",
      "A2 appended",
      "A2 joined anew",
      "L1 into the open gap",
      "L1 placing the gap",
      "L1 into a view",
      "L2 empty remainder",
      "L2 remainder prepended",
      "L2 prefix joined below",
      "L2 cut and pushed",
      "A next chunk trimmed",
      "A next chunk dropped",
      "L-start put below",
      "R1 into the next chunk"};
  return kNames[static_cast<std::size_t>(p)];
}

}  // namespace replay
