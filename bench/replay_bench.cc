// replay-bench: replays every trace table of the build into every structure
// of the registry (bench/structures/registry.cmake, as far as the build found
// their libraries), and times each with Google Benchmark.
//
//   replay-bench [--check-only] [--ladder-moves] [benchmark flags...]
//
// One benchmark per structure and trace, named <Structure>/<Label>; an
// iteration creates an empty structure and applies every patch of the table
// to it, as a replay program does. Each reports patches per second
// (items_per_second). Times are in milliseconds unless
// --benchmark_time_unit names another unit.
//
// The flags are read first: an unknown flag or time unit, or a
// --benchmark_filter that is not a regular expression, ends the run with one
// line on standard error and exit status 2, before any replay. Then, before
// anything is timed, every structure replays every table once, as far as
// the filter selects the benchmark of the pair, and its document is compared
// with the trace's final document, rebuilt here by a plain byte-array replay
// (the table generator has already checked that this replay gives the
// trace's endContent). A mismatch is reported on standard error and ends the
// run with exit status 1: a wrong structure gets no figure. --check-only
// prints one line per check and a summary on standard output instead, and
// stops after the checks.
//
// The JSON context names the CPUs the process could run on (cpus_usable, a
// list such as "0-14" or "3"), since a pinned run uses fewer than the
// machine's num_cpus, the structures in the registry's order (structures,
// such as "A,B,C"), the order of the reports, and whether the allocator
// keeps the memory the replays free (freed_heap_kept, "yes" or "no";
// tooling/steady_heap.h): with it kept, an iteration reuses the pages of
// the one before instead of faulting them in again, whichever structure it
// times; and whether the chunk buffer's short copies are masked moves on
// this processor (masked_move, "yes" or "no"; buffer/masked_move.h).
// --ladder-moves makes them take the ladder of word moves even where the
// processor has the masked move, for the checks and the timed runs alike:
// set against a run without it, it compares the two moves in one binary,
// whose code lies where it lies for both.
//
// Beside its times every benchmark reports the heap bytes of one replay, as
// two counters: peak_heap_bytes, the most bytes the structure held from the
// heap at any moment of the replay (the empty structure's own allocations
// included), and end_heap_bytes, those it held after the last patch. They
// come from one more replay, outside the timed loop and once per benchmark,
// with the heap counter open (heap_counter.h); the timed replays run with it
// closed. A build with a sanitizer has no counter and reports neither, and
// so does a structure whose header says the counter cannot see its heap
// (kHeapCounted); its benchmarks are labelled "heap not counted".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "all_structures.h"
#include "all_traces.h"
#include "bench/char_offsets.h"
#include "bench/heap/heap_counter.h"
#include "buffer/masked_move.h"
#include "tooling/document_check.h"
#include "tooling/steady_heap.h"
#include "tooling/usable_cpus.h"
#include "traces/for_each_type.h"

namespace {

using Structures = replay::bench::AllStructures;

// The names of the structures, in the registry's order: "A,B,C".
std::string StructureList() {
  std::string list;
  replay::ForEachType<Structures>([&]<typename Structure>() {
    if (!list.empty()) list += ',';
    list += Structure::kName;
  });
  return list;
}

// The patches Structure replays of Trace: the table itself, or, for a
// structure whose offsets count characters (kOffsetUnit), the table's
// patches counted in its unit (char_offsets.h), made once, before anything
// is timed.
template <typename Structure, typename Trace>
decltype(auto) PatchesOf() {
  if constexpr (requires { Structure::kOffsetUnit; }) {
    static const std::vector<replay::Patch> counted =
        replay::bench::CountOffsets(Trace::Table(), Structure::kOffsetUnit);
    return (counted);
  } else {
    return Trace::Table();
  }
}

// Forced inline, so that every benchmark's timed loop is its own function's,
// however many structures the binary holds: past some size GCC stopped
// inlining it into some of them, which then paid a call more per replay.
template <typename Structure, typename Table>
[[gnu::always_inline]] inline void Replay(const Table& table, Structure& s) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const replay::Patch p = table[i];
    s.ApplyPatch(p.position, p.deleteCount, p.text);
  }
}

// "<Structure>/<Label>", the name of a benchmark and of its check.
template <typename Structure, typename Trace>
std::string BenchmarkName() {
  return std::string(Structure::kName) + "/" + std::string(Trace::kLabel);
}

// Replays the table once into Structure and compares its document with the
// expected one: what is wrong, or an empty string when nothing is.
template <typename Structure, typename Trace>
std::string DocumentProblem(const std::string& expected) {
  std::string doc;
  return replay::tooling::CheckDocument(
      [] {
        Structure s;
        Replay(PatchesOf<Structure, Trace>(), s);
        return s.Document();
      },
      expected, doc);
}

#ifdef REPLAY_BENCH_HEAP_COUNTER
// Whether the heap counter sees what Structure holds: all do but those whose
// header says otherwise (kHeapCounted), for an allocator of their own that
// keeps freed blocks out of malloc's sight.
template <typename Structure>
constexpr bool HeapCounted() {
  if constexpr (requires { Structure::kHeapCounted; }) {
    return Structure::kHeapCounted;
  } else {
    return true;
  }
}

// The heap bytes of one replay of a table into a new structure: the most
// held at once, and those held after the last patch.
struct HeapFigures {
  std::int64_t peak = 0;
  std::int64_t end = 0;
};

// One replay with the heap counter open, from the structure's construction
// to its destruction; nothing when the counter's table overflowed.
template <typename Structure, typename Table>
std::optional<HeapFigures> MeasureHeap(const Table& table) {
  HeapFigures figures;
  replay::bench::OpenHeapCount();
  {
    Structure s;
    Replay(table, s);
    benchmark::DoNotOptimize(s);
    figures.end = replay::bench::HeldHeapBytes();
  }
  // The structure gave back everything it took.
  assert(replay::bench::HeldHeapBytes() == 0);
  figures.peak = replay::bench::CloseHeapCount();
  if (figures.peak < 0) return std::nullopt;
  return figures;
}
#endif

template <typename Structure, typename Trace>
void BM_Replay(benchmark::State& state) {
  decltype(auto) table = PatchesOf<Structure, Trace>();
  for (auto _ : state) {
    Structure s;
    Replay(table, s);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(table.size()));
#ifdef REPLAY_BENCH_HEAP_COUNTER
  if constexpr (!HeapCounted<Structure>()) {
    state.SetLabel("heap not counted");
    return;
  }
  // Measured at the first run of the benchmark, after its timed loop.
  static const std::optional<HeapFigures> heap = MeasureHeap<Structure>(table);
  if (!heap) {
    static const bool said = [] {
      std::cerr << "replay-bench: " << BenchmarkName<Structure, Trace>()
                << ": more blocks held at once than the heap counter "
                   "records; no heap figures\n";
      return true;
    }();
    (void)said;
  } else {
    constexpr auto kBytes = benchmark::Counter::kIs1024;
    state.counters["peak_heap_bytes"] = benchmark::Counter(
        static_cast<double>(heap->peak), benchmark::Counter::kDefaults, kBytes);
    state.counters["end_heap_bytes"] = benchmark::Counter(
        static_cast<double>(heap->end), benchmark::Counter::kDefaults, kBytes);
  }
#endif
}

// The units Google Benchmark knows. It answers any other value of
// --benchmark_time_unit (or of BENCHMARK_TIME_UNIT, the flag's default) with
// its help and exit status 0, which a script would take for a finished run.
bool KnownTimeUnit(std::string_view unit) {
  return unit == "ns" || unit == "us" || unit == "ms" || unit == "s";
}

// The time unit given on the command line or in the environment that
// Google Benchmark does not know, as the flag or variable that gave it;
// empty when there is none.
std::string UnknownTimeUnit(const std::vector<char*>& args) {
  constexpr std::string_view kFlag = "--benchmark_time_unit=";
  for (std::string_view arg : args) {
    if (arg.starts_with(kFlag) && !KnownTimeUnit(arg.substr(kFlag.size()))) {
      return std::string(arg);
    }
  }
  const char* fromEnvironment = std::getenv("BENCHMARK_TIME_UNIT");
  if (fromEnvironment != nullptr && !KnownTimeUnit(fromEnvironment)) {
    return std::string("BENCHMARK_TIME_UNIT=") + fromEnvironment;
  }
  return {};
}

// The benchmarks --benchmark_filter selects, matched as Google Benchmark
// matches them: the filter is an extended regular expression searched for
// anywhere in "<Structure>/<Label>"; an empty filter or "all" selects every
// benchmark, and a leading '-' selects those the rest does not match.
class Selection {
 public:
  // Throws std::regex_error when the filter is not a regular expression.
  explicit Selection(std::string_view filter) {
    if (filter.starts_with('-')) {
      negative_ = true;
      filter.remove_prefix(1);
    }
    if (filter.empty() || filter == "all") filter = ".";
    pattern_ = std::regex(std::string(filter), std::regex::extended);
  }

  bool Selects(const std::string& name) const {
    return std::regex_search(name, pattern_) != negative_;
  }

 private:
  std::regex pattern_;
  bool negative_ = false;
};

// Where the filter comes from, for a message: the flag when the command line
// has it, or else the environment variable that is the flag's default. Read
// before benchmark::Initialize, which removes the flags it parses.
std::string_view FilterSource(const std::vector<char*>& args) {
  constexpr std::string_view kFlag = "--benchmark_filter=";
  const bool onCommandLine =
      std::any_of(args.begin(), args.end(),
                  [&](std::string_view arg) { return arg.starts_with(kFlag); });
  return onCommandLine ? kFlag : "BENCHMARK_FILTER=";
}

// --help: this program's own flag, then Google Benchmark's help.
void PrintHelp() {
  std::cout << "replay-bench [--check-only] [--ladder-moves] [benchmark "
               "flags]\n"
               "  --check-only: replay every table into every structure "
               "once, as far as\n"
               "    --benchmark_filter selects the pair, print one line per "
               "check and a\n"
               "    summary, and stop; nothing is timed\n"
               "  --ladder-moves: the chunk buffer's short copies by its "
               "ladder of word\n"
               "    moves, also where the processor has the masked move\n"
               "  Times are in ms unless --benchmark_time_unit says "
               "otherwise.\n\n"
            << std::flush;
  benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char** argv) {
  const bool heapKept = replay::tooling::KeepFreedHeap();
  bool checkOnly = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--check-only") == 0) {
      checkOnly = true;
    } else if (i > 0 && std::strcmp(argv[i], "--ladder-moves") == 0) {
      replay::UseLadderMoves();
    } else {
      args.push_back(argv[i]);
    }
  }

  if (const std::string unit = UnknownTimeUnit(args); !unit.empty()) {
    std::cerr << "replay-bench: " << unit
              << ": the time unit must be ns, us, ms or s\n";
    return 2;
  }
  const std::string_view filterSource = FilterSource(args);
  // Milliseconds unless the flag says otherwise: Initialize sets the default
  // unit from --benchmark_time_unit when it is given.
  benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data(), PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;
  const std::string filter = benchmark::GetBenchmarkFilter();
  std::optional<Selection> selection;
  try {
    selection.emplace(filter);
  } catch (const std::regex_error&) {
    std::cerr << "replay-bench: " << filterSource << filter
              << ": not a regular expression\n";
    return 2;
  }

  int checks = 0;
  int failed = 0;
  replay::traces::ForAllTraces([&]<typename Trace>() {
    std::optional<std::string> expected;
    replay::ForEachType<Structures>([&]<typename Structure>() {
      const std::string name = BenchmarkName<Structure, Trace>();
      if (!selection->Selects(name)) return;
      if (!expected) expected = replay::tooling::PlainDocument(Trace::Table());
      const std::string problem = DocumentProblem<Structure, Trace>(*expected);
      ++checks;
      if (!problem.empty()) ++failed;
      if (checkOnly && problem.empty()) {
        std::cout << name << ": " << expected->size()
                  << " bytes, as expected\n";
      } else if (checkOnly) {
        std::cout << name << ": " << problem << "\n";
      } else if (!problem.empty()) {
        std::cerr << "replay-bench: " << name << ": " << problem << "\n";
      }
    });
  });
  if (checkOnly) {
    std::cout << checks << " checks, ";
    if (failed == 0) {
      std::cout << "all passed\n";
    } else {
      std::cout << failed << " failed\n";
    }
  }
  if (failed != 0) return 1;
  if (checkOnly) return 0;

  if (const std::string cpus =
          replay::tooling::CpuList(replay::tooling::UsableCpus());
      !cpus.empty()) {
    benchmark::AddCustomContext("cpus_usable", cpus);
  }
  benchmark::AddCustomContext("structures", StructureList());
  benchmark::AddCustomContext("freed_heap_kept", heapKept ? "yes" : "no");
  benchmark::AddCustomContext("masked_move",
                              replay::MaskedMoveInUse() ? "yes" : "no");
  replay::ForEachType<Structures>([&]<typename Structure>() {
    replay::traces::ForAllTraces([&]<typename Trace>() {
      benchmark::RegisterBenchmark(BenchmarkName<Structure, Trace>().c_str(),
                                   BM_Replay<Structure, Trace>);
    });
  });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
