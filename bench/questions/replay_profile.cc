// replay-profile: where the time of a chunk-buffer replay goes, case by case.
//
//   replay-profile [--repetitions=N] [--output=FILE] [LABEL...]
//
// Replays every trace table of the build (or the ones labelled) into a
// ChunkBuffer whose observer records which cases each patch takes, and reads
// the processor's time-stamp counter (std::chrono::steady_clock, in
// nanoseconds, where there is none) just before and just after each
// ApplyPatch. This is an instrumented build, never the timed one: the
// observer and the counter reads cost time of their own, so its figures are
// shares and per-patch costs to compare with one another, not a replay
// time. Each trace is replayed N times (default 5) into a fresh buffer; a
// patch's cost is the mean of its readings less the one highest (which
// drops a reading that an interrupt fell into), less the cost of an empty
// pair of reads (the least of many). A mean, not the least reading: the
// counter may tick in steps of several cycles (about 25 on the machine the
// README's figures come from), and the means of readings taken at random
// phases of those steps are not biased by them as a minimum is.
//
// A patch is classed by the deletion case and the insertion row it took (a
// patch may take one of each, or neither), by whether a seek moved any
// chunk for it, and by whether the general path took either half of it
// (otherwise the fast paths did it all in place). Per trace, one JSON object
// on one line:
//
//   {"label": "Svelte", "patches": 19749, "repetitions": 5, "counter": "tsc",
//    "counterOverhead": 38, "cycles": 1234567, "classes": [
//     {"delete": null, "insert": "A2", "seek": false, "general": false,
//      "patches": 9876, "moved": 0, "cycles": 345678, "median": 31}, ...],
//    "context": {"date": ..., "num_cpus": 15, "cpus_usable": "0-14",
//                "load_avg": [...]}}
//
// with "cycles" the sum over the patches of a class (or of the trace) and
// "median" the median per patch, both rounded to whole cycles; "moved" counts
// the chunks the seeks moved; "context" is the machine as the run started
// (run_context.h). The classes come in order of first appearance.
// The cases are the same on every repetition; a repetition that differs ends
// the run with status 1, as does a failure of the buffer; a command line it
// refuses with status 2, as tooling/flags.h says.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "all_traces.h"
#include "bench/questions/patch_class.h"
#include "bench/questions/question_args.h"
#include "bench/questions/run_context.h"
#include "buffer/chunk_buffer.h"
#include "failure/failure.h"
#include "tooling/flags.h"
#include "tooling/json_line.h"
#include "tooling/steady_heap.h"
#include "traces/trace_selection.h"

namespace {

using replay::bench::ClassJson;
using replay::bench::ClassObserver;
using replay::bench::PatchClass;

#if defined(__x86_64__) || defined(__i386__)
constexpr std::string_view kCounter = "tsc";
// The fences keep the patch's own instructions between the two reads.
inline std::uint64_t ReadCounter() {
  _mm_lfence();
  const std::uint64_t t = __rdtsc();
  _mm_lfence();
  return t;
}
#else
constexpr std::string_view kCounter = "steady_clock_ns";
inline std::uint64_t ReadCounter() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
#endif

struct ClassFigures {
  std::int64_t patches = 0;
  std::int64_t moved = 0;
  double cycles = 0;
  std::vector<double> perPatch;
};

// The least cost of two reads with nothing between them.
std::uint64_t CounterOverhead() {
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t t0 = ReadCounter();
    const std::uint64_t t1 = ReadCounter();
    least = std::min(least, t1 - t0);
  }
  return least;
}

// Cycles as whole cycles.
std::int64_t WholeCycles(double cycles) { return std::llround(cycles); }

double Median(std::vector<double>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Profiles one table; the JSON line, ending with context, or nothing when
// the cases changed between repetitions (what changed goes to problem).
template <typename Table>
std::optional<std::string> Profile(std::string_view label, const Table& table,
                                   int repetitions, std::uint64_t overhead,
                                   const replay::tooling::Json& context,
                                   std::string& problem) {
  const std::size_t n = table.size();
  std::vector<std::uint64_t> sum(n, 0);
  std::vector<std::uint64_t> highest(n, 0);
  std::vector<PatchClass> keys(n);
  std::vector<std::int64_t> moved(n);
  for (int rep = 0; rep < repetitions; ++rep) {
    replay::ChunkBuffer<ClassObserver> buffer;
    ClassObserver& observer = buffer.observer();
    for (std::size_t i = 0; i < n; ++i) {
      const replay::Patch p = table[i];
      observer.StartPatch();
      const std::uint64_t t0 = ReadCounter();
      buffer.ApplyPatch(p.position, p.deleteCount, p.text);
      const std::uint64_t t1 = ReadCounter();
      sum[i] += t1 - t0;
      highest[i] = std::max(highest[i], t1 - t0);
      // The fast paths' branches are not told apart here.
      PatchClass key = observer.Class();
      key.fastPaths = 0;
      if (rep == 0) {
        keys[i] = key;
        moved[i] = observer.moved;
      } else if (keys[i] != key || moved[i] != observer.moved) {
        problem = "patch " + std::to_string(i + 1) +
                  " took other cases on repetition " + std::to_string(rep + 1);
        return std::nullopt;
      }
    }
  }

  std::vector<PatchClass> order;
  std::map<PatchClass, ClassFigures> classes;
  double total = 0;
  const int kept = repetitions > 1 ? repetitions - 1 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double mean =
        static_cast<double>(repetitions > 1 ? sum[i] - highest[i] : sum[i]) /
        kept;
    const double cycles = std::max(mean - static_cast<double>(overhead), 0.0);
    auto [it, added] = classes.try_emplace(keys[i]);
    ClassFigures& c = it->second;
    if (added) order.push_back(keys[i]);
    ++c.patches;
    c.moved += moved[i];
    c.cycles += cycles;
    c.perPatch.push_back(cycles);
    total += cycles;
  }

  replay::tooling::Json line;
  line["label"] = label;
  line["patches"] = n;
  line["repetitions"] = repetitions;
  line["counter"] = kCounter;
  line["counterOverhead"] = overhead;
  line["cycles"] = WholeCycles(total);
  line["classes"] = replay::tooling::Json::array();
  for (const PatchClass& key : order) {
    ClassFigures& c = classes[key];
    replay::tooling::Json figures = ClassJson(key, false);
    figures["patches"] = c.patches;
    figures["moved"] = c.moved;
    figures["cycles"] = WholeCycles(c.cycles);
    figures["median"] = WholeCycles(Median(c.perPatch));
    line["classes"].push_back(std::move(figures));
  }
  line["context"] = context;
  return replay::tooling::JsonLine(line);
}

}  // namespace

int Main(int argc, char** argv) {
  // Each replay is timed with the pages of the one before it reused, not
  // faulted in again.
  replay::tooling::KeepFreedHeap();
  std::int64_t repetitions = 5;
  std::string output;
  std::vector<std::string> wanted;
  replay::tooling::Flags flags(
      "replay-profile",
      "Replays the built-in trace tables into an instrumented chunk buffer\n"
      "and prints, per trace, the cost of each class of patch (the cases it\n"
      "took) as one JSON object a line.\n");
  flags.WholeNumber("--repetitions", repetitions, 1, 9999,
                    "replays of each trace into a fresh buffer");
  flags.Text("--output", output, "FILE", "the file the lines go to",
             "standard output");
  flags.Arguments("LABEL", wanted, "only the traces with these labels");
  if (const std::optional<int> status = flags.Parse(argc, argv)) {
    return *status;
  }
  if (const std::optional<int> status = replay::tooling::RefuseUnknownLabels(
          flags, wanted, replay::traces::BuildLabels())) {
    return *status;
  }
  std::ofstream file;
  std::ostream* out = replay::bench::OpenOutput("replay-profile", output, file);
  if (out == nullptr) return 1;
  const replay::tooling::Json context = replay::bench::RunContextJson();
  const std::uint64_t overhead = CounterOverhead();
  int status = 0;
  replay::traces::ForAllTraces([&]<typename Trace>() {
    if (status != 0 || !replay::traces::Wanted(wanted, Trace::kLabel)) {
      return;
    }
    std::string problem;
    try {
      const std::optional<std::string> line =
          Profile(Trace::kLabel, Trace::Table(), static_cast<int>(repetitions),
                  overhead, context, problem);
      if (line) *out << *line << '\n' << std::flush;
    } catch (const replay::Failure& failure) {
      problem = replay::FailureMessage(failure);
    }
    if (!problem.empty()) {
      std::cerr << "replay-profile: " << Trace::kLabel << ": " << problem
                << '\n';
      status = 1;
    }
  });
  if (status == 0 && !*out) {
    std::cerr << "replay-profile: the output could not be written\n";
    status = 1;
  }
  return status;
}

// A failure nothing above expects (the JSON library's, say) ends the run with
// one line and status 1 instead of std::terminate.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "replay-profile: " << e.what() << "\n";
    return 1;
  }
}
