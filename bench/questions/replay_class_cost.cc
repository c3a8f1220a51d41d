// replay-class-cost: how many instructions each class of patch costs the
// chunk buffer and its yardstick, the gap buffer, for the same patches.
//
//   replay-class-cost --structure=ChunkBuffer|GapBuffer [--classes=N]
//                     [--output=FILE] [LABEL...]
//
// Made to run under valgrind --tool=callgrind, which counts instructions
// exactly, whatever else the machine is doing. For every trace table of the
// build (or the ones labelled), two replays:
//
//   1. The trace is replayed into a ChunkBuffer whose observer records the
//      class of each patch (patch_class.h: its deletion case and insertion
//      row, whether a seek moved chunks, whether the general path took a
//      half of it, and the fast paths' branches). The N most frequent
//      classes (default 20) get a slot each, 0 to N-1, most frequent first;
//      all other classes share slot N.
//   2. The trace is replayed into a fresh structure, the chunk buffer as the
//      replay programs run it (NullObserver) or the gap buffer, by
//      ReplaySlots, which applies each patch through ApplySlot<I, S>, one
//      function that is never inlined per slot I. Callgrind's inclusive cost
//      of ApplySlot<I, S> is then the instructions the patches of slot I
//      took, and ReplaySlots's the whole replay:
//
//        valgrind --tool=callgrind --toggle-collect='*ReplaySlots<*'
//          replay-class-cost --structure=GapBuffer Rust
//
//      collects the second replay alone (class_cost_report.py reads it).
//
// The second replay's document is then compared with that of a plain
// byte-string replay of the trace (tooling/document_check.h). Per trace,
// one JSON object on one line:
//
//   {"label": "Svelte", "structure": "GapBuffer", "patches": 19749,
//    "slots": [{"slot": 0, "patches": 9100, "classes": [
//      {"delete": null, "insert": "A2", "seek": false, "general": false,
//       "fastPaths": ["type at the point"], "patches": 9100}]}, ...,
//     {"slot": 20, "other": true, "patches": 310, "classes": [...]}],
//    "context": {...}}
//
// A slot of its own holds one class; the last, "other", every class left
// (it is left out when there are none). "context" is the machine as the
// run started (run_context.h). A wrong document or a failure of the buffer
// ends the run with status 1; a command line it refuses with status 2, as
// tooling/flags.h says.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "bench/questions/patch_class.h"
#include "bench/questions/question_args.h"
#include "bench/questions/run_context.h"
#include "bench/structures/chunk_buffer.h"
#include "bench/structures/gap_buffer.h"
#include "buffer/chunk_buffer.h"
#include "failure/failure.h"
#include "tooling/document_check.h"
#include "tooling/flags.h"
#include "tooling/json_line.h"
#include "traces/trace_selection.h"

namespace replay::bench::class_cost {

// The slots there are functions for: --classes is at most one less.
inline constexpr int kSlots = 64;

// Applies one patch of slot I. Each I is a function of its own, never
// inlined, so that callgrind gives each slot its inclusive cost; the asm
// names I so that no two of them are the same function to the compiler,
// which would fold them into one.
template <int I, typename S>
[[gnu::noinline]] void ApplySlot(S& s, std::int32_t position,
                                 std::int32_t deleteCount,
                                 std::string_view text) {
  s.ApplyPatch(position, deleteCount, text);
  asm volatile("" : : "i"(I) : "memory");
}

template <typename S>
using ApplyFunction = void (*)(S&, std::int32_t, std::int32_t,
                               std::string_view);

template <typename S, int... I>
constexpr std::array<ApplyFunction<S>, sizeof...(I)> ApplyTable(
    std::integer_sequence<int, I...> /*slots*/) {
  return {&ApplySlot<I, S>...};
}

// Applies patch i of table to s through the function of slots[i]. Never
// inlined, so that callgrind can collect this replay alone.
template <typename S, typename Table>
[[gnu::noinline]] void ReplaySlots(S& s, const Table& table,
                                   const std::vector<std::uint8_t>& slots) {
  static constexpr std::array<ApplyFunction<S>, kSlots> kApply =
      ApplyTable<S>(std::make_integer_sequence<int, kSlots>{});
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Patch p = table[i];
    kApply[slots[i]](s, p.position, p.deleteCount, p.text);
  }
}

// The classes of a trace and the slot of each patch.
struct Slots {
  // Per slot, its classes with their patches; the last slot may hold many.
  std::vector<std::vector<std::pair<PatchClass, std::int64_t>>> classes;
  std::vector<std::uint8_t> ofPatch;
};

// Replays table into a ChunkBuffer that records the class of every patch,
// and gives the `own` most frequent classes a slot each (ties in the order
// of first appearance) and the others slot `own`.
template <typename Table>
Slots ClassSlots(const Table& table, int own) {
  const std::size_t n = table.size();
  std::vector<PatchClass> ofPatch(n);
  std::vector<PatchClass> order;
  std::map<PatchClass, std::int64_t> counts;
  ChunkBuffer<ClassObserver> buffer;
  ClassObserver& observer = buffer.observer();
  for (std::size_t i = 0; i < n; ++i) {
    const Patch p = table[i];
    observer.StartPatch();
    buffer.ApplyPatch(p.position, p.deleteCount, p.text);
    ofPatch[i] = observer.Class();
    if (counts[ofPatch[i]]++ == 0) order.push_back(ofPatch[i]);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](const PatchClass& a, const PatchClass& b) {
                     return counts[a] > counts[b];
                   });
  Slots slots;
  std::map<PatchClass, std::uint8_t> slotOf;
  for (const PatchClass& c : order) {
    const auto slot = static_cast<std::size_t>(
        std::min(static_cast<int>(slots.classes.size()), own));
    if (slot == slots.classes.size()) slots.classes.emplace_back();
    slots.classes[slot].emplace_back(c, counts[c]);
    slotOf[c] = static_cast<std::uint8_t>(slot);
  }
  slots.ofPatch.resize(n);
  for (std::size_t i = 0; i < n; ++i) slots.ofPatch[i] = slotOf[ofPatch[i]];
  return slots;
}

// The JSON line of one trace replayed into S, or nothing when its document
// is wrong (what is wrong goes to problem).
template <typename S, typename Table>
std::optional<std::string> ClassCost(std::string_view label,
                                     const Table& table, int own,
                                     const tooling::Json& context,
                                     std::string& problem) {
  const Slots slots = ClassSlots(table, own);
  S structure;
  ReplaySlots(structure, table, slots.ofPatch);
  problem = tooling::DocumentProblem(structure.Document(),
                                     tooling::PlainDocument(table));
  if (!problem.empty()) return std::nullopt;

  tooling::Json line;
  line["label"] = label;
  line["structure"] = S::kName;
  line["patches"] = table.size();
  line["slots"] = tooling::Json::array();
  for (std::size_t slot = 0; slot < slots.classes.size(); ++slot) {
    tooling::Json json;
    json["slot"] = slot;
    if (static_cast<int>(slot) == own) json["other"] = true;
    std::int64_t patches = 0;
    tooling::Json classList = tooling::Json::array();
    for (const auto& [c, count] : slots.classes[slot]) {
      tooling::Json figures = ClassJson(c, true);
      figures["patches"] = count;
      classList.push_back(std::move(figures));
      patches += count;
    }
    json["patches"] = patches;
    json["classes"] = std::move(classList);
    line["slots"].push_back(std::move(json));
  }
  line["context"] = context;
  return tooling::JsonLine(line);
}

int Main(int argc, char** argv) {
  std::string structure;
  std::int64_t classes = 20;
  std::string output;
  std::vector<std::string> wanted;
  tooling::Flags flags(
      "replay-class-cost",
      "Replays the built-in trace tables into the chunk buffer or the gap\n"
      "buffer, each class of patch applied through a function of its own,\n"
      "for valgrind --tool=callgrind to count; prints, per trace, the\n"
      "classes of each function as one JSON object a line.\n");
  flags.Text("--structure", structure, "ChunkBuffer|GapBuffer",
             "the structure replayed into");
  flags.WholeNumber("--classes", classes, 1, kSlots - 1,
                    "the most frequent classes that get a function each");
  flags.Text("--output", output, "FILE", "the file the lines go to",
             "standard output");
  flags.Arguments("LABEL", wanted, "only the traces with these labels");
  if (const std::optional<int> status = flags.Parse(argc, argv)) {
    return *status;
  }
  const bool chunkBuffer = structure == ChunkBufferReplay::kName;
  if (!chunkBuffer && structure != GapBufferReplay::kName) {
    return flags.Refuse(structure.empty()
                            ? "--structure is needed"
                            : "--structure=" + structure +
                                  ": not ChunkBuffer or GapBuffer");
  }
  if (const std::optional<int> status = tooling::RefuseUnknownLabels(
          flags, wanted, traces::BuildLabels())) {
    return *status;
  }
  std::ofstream file;
  std::ostream* out = OpenOutput("replay-class-cost", output, file);
  if (out == nullptr) return 1;
  const tooling::Json context = RunContextJson();
  const int own = static_cast<int>(classes);
  int status = 0;
  traces::ForAllTraces([&]<typename Trace>() {
    if (status != 0 || !traces::Wanted(wanted, Trace::kLabel)) return;
    std::string problem;
    try {
      const std::optional<std::string> line =
          chunkBuffer ? ClassCost<ChunkBufferReplay>(
                            Trace::kLabel, Trace::Table(), own, context, problem)
                      : ClassCost<GapBufferReplay>(Trace::kLabel, Trace::Table(),
                                                   own, context, problem);
      if (line) *out << *line << '\n' << std::flush;
    } catch (const Failure& failure) {
      problem = FailureMessage(failure);
    }
    if (!problem.empty()) {
      std::cerr << "replay-class-cost: " << Trace::kLabel << ": " << problem
                << '\n';
      status = 1;
    }
  });
  if (status == 0 && !*out) {
    std::cerr << "replay-class-cost: the output could not be written\n";
    status = 1;
  }
  return status;
}

}  // namespace replay::bench::class_cost

// A failure nothing above expects (the JSON library's, say) ends the run with
// one line and status 1 instead of std::terminate.
int main(int argc, char** argv) {
  try {
    return replay::bench::class_cost::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "replay-class-cost: " << e.what() << "\n";
    return 1;
  }
}
