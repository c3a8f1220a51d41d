// replay-limits: what the merge limit changes, trace by trace.
//
//   replay-limits [--figures-only] [--repetitions=31] [--output=FILE]
//                 [LABEL...]
//
// The registry's baseline (bench/structures/registry.cmake), the chunk
// buffer, is set against its yardstick, the registry's second structure;
// both come from the generated structure_roles.h, so their names are the
// registry's. For every trace table of the build (or the ones labelled,
// without regard to case), the chunk buffer is built with each merge limit
// of StudiedLimits (64 to 8192 bytes; the programs' buffer joins up to 1024),
// as its header's AtMergeLimit builds it, and replays the trace twice over:
//
//   - once through replay-stats' collector at that limit, which checks the
//     buffer's structure after every patch (a built chunk over the limit is
//     a failure) and gives the figures of replay-stats --json, and the
//     patches whose deletion or insertion the general path took; the final
//     document must be that of a plain byte-string replay of the trace;
//   - then timed, in rounds: in each round every limit and the yardstick
//     replay the trace once into a fresh structure, in an order shuffled
//     from a fixed seed, so that every structure is timed beside the others
//     under the same conditions. The clock is read just before the first
//     patch and just after the last; building and dropping the structure
//     are not timed.
//
// The timed buffers count nothing (NullObserver), as in the programs; each
// limit's buffer is its own instantiation in this one binary, so its times
// are to be compared with one another and with the yardstick's beside
// them, not with replay-bench's. One JSON object per trace, structure and
// line:
//
//   {"trace": "Svelte", "structure": "<baseline>", "limit": 256,
//    "ms": [1.41, ...], "median": 1.40, "generalPath": {"delete": 812,
//    "insert": 1520}, "longestBuiltChunk": 256, "stats": {...}}
//
// where "structure" is the registry's name of the baseline, "stats" is
// replay-stats --json's object for that limit (its "chunksOver1024" counts
// chunks over 1024 bytes at every limit, its "mergeablePairs" neighbours
// that fit that limit), and the yardstick's line has its own name,
// "limit": null and only the times. Every line ends with "context", the
// machine as the run started (run_context.h). With --figures-only nothing
// is timed and "ms" is empty. A document that differs from the plain replay's,
// or a failure of the buffer, ends the run with status 1; a command line it
// refuses with status 2, as tooling/flags.h says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "bench/questions/limit_replays.h"
#include "bench/questions/question_args.h"
#include "bench/questions/run_context.h"
#include "failure/failure.h"
#include "structure_roles.h"
#include "tooling/document_check.h"
#include "tooling/flags.h"
#include "tooling/json_line.h"
#include "tooling/steady_heap.h"
#include "traces/trace_selection.h"

namespace {

using replay::bench::BaselineStructure;
using replay::bench::YardstickStructure;

template <std::int32_t... L>
struct LimitList {};

// The limits studied, smallest first, as the build lists them: it compiles
// the buffers of each in a unit of its own (limit_replays.h).
#ifndef REPLAY_STUDIED_LIMITS
#error "REPLAY_STUDIED_LIMITS lists the merge limits studied, as 64,128,..."
#endif
using StudiedLimits = LimitList<REPLAY_STUDIED_LIMITS>;

struct Options {
  bool figuresOnly = false;
  std::int64_t repetitions = 31;
  std::string output;
  std::vector<std::string> labels;
};

// One structure replaying one trace, timed in rounds.
struct Timed {
  std::string structure;
  std::int32_t limit = 0;  // 0 for the yardstick
  // Milliseconds of one replay into a fresh structure.
  std::function<double()> replay;
  std::vector<double> ms;
  // The figures of its line that follow the times, for a chunk buffer.
  replay::tooling::Json figures = replay::tooling::Json::object();
};

// Each limit's buffers, timed and counted, come from the unit compiled for
// that limit (limit_replays.h); the figures are taken here, limit by limit,
// smallest first.
template <typename Trace, std::int32_t... L>
std::vector<Timed> Structures(LimitList<L...>, const std::string& expected) {
  constexpr std::size_t trace = replay::bench::TraceIndex<Trace>();
  const auto table = Trace::Table();
  std::vector<Timed> out;
  (out.push_back(Timed{std::string(BaselineStructure::kName),
                       L,
                       replay::bench::TimedAtLimit<L>()[trace],
                       {},
                       replay::bench::FiguresAtLimit<L>()[trace](expected)}),
   ...);
  out.push_back(Timed{std::string(YardstickStructure::kName),
                      0,
                      [table] { return replay::bench::TimeReplay<YardstickStructure>(table); },
                      {},
                      replay::tooling::Json::object()});
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Trace>
void RunTrace(const Options& options, const replay::tooling::Json& context,
              std::ostream& out) {
  const std::string expected = replay::tooling::PlainDocument(Trace::Table());
  std::vector<Timed> structures = Structures<Trace>(StudiedLimits{}, expected);
  if (!options.figuresOnly) {
    std::vector<std::size_t> order(structures.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 rng(1);
    for (std::int64_t round = 0; round < options.repetitions; ++round) {
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i : order) {
        structures[i].ms.push_back(structures[i].replay());
      }
    }
  }
  for (const Timed& s : structures) {
    replay::tooling::Json line;
    line["trace"] = Trace::kLabel;
    line["structure"] = s.structure;
    line["limit"] = s.limit == 0 ? replay::tooling::Json(nullptr)
                                 : replay::tooling::Json(s.limit);
    line["ms"] = replay::tooling::Json::array();
    for (const double ms : s.ms) {
      line["ms"].push_back(replay::tooling::SignificantDigits(ms, 6));
    }
    line["median"] = replay::tooling::SignificantDigits(Median(s.ms), 6);
    line.update(s.figures);
    line["context"] = context;
    out << replay::tooling::JsonLine(line) << '\n' << std::flush;
  }
}

}  // namespace

int Main(int argc, char** argv) {
  // Each replay is timed with the pages of the one before it reused, not
  // faulted in again.
  replay::tooling::KeepFreedHeap();
  Options options;
  replay::tooling::Flags flags(
      "replay-limits",
      "Replays each trace into chunk buffers with merge limits of 64 to 8192\n"
      "bytes: their figures, checked against a plain replay, and their replay\n"
      "times beside those of the registry's second structure, one JSON\n"
      "object a line.\n");
  flags.Switch("--figures-only", options.figuresOnly,
               "the figures alone; nothing is timed");
  flags.WholeNumber("--repetitions", options.repetitions, 1, 9999,
                    "rounds of timed replays");
  flags.Text("--output", options.output, "FILE",
             "the file the lines go to (default standard output)");
  flags.Arguments("LABEL", options.labels, "only the traces with these labels");
  if (const std::optional<int> status = flags.Parse(argc, argv)) {
    return *status;
  }
  if (const std::optional<int> status = replay::tooling::RefuseUnknownLabels(
          flags, options.labels, replay::traces::BuildLabels())) {
    return *status;
  }
  std::ofstream file;
  std::ostream* out =
      replay::bench::OpenOutput("replay-limits", options.output, file);
  if (out == nullptr) return 1;
  const replay::tooling::Json context = replay::bench::RunContextJson();
  int status = 0;
  replay::traces::ForAllTraces([&]<typename Trace>() {
    if (status != 0 || !replay::traces::Wanted(options.labels, Trace::kLabel)) {
      return;
    }
    try {
      RunTrace<Trace>(options, context, *out);
    } catch (const replay::Failure& failure) {
      std::cerr << "replay-limits: " << Trace::kLabel << ": "
                << replay::FailureMessage(failure) << "\n";
      status = 1;
    }
  });
  if (status != 0) return status;
  if (!*out) {
    std::cerr << "replay-limits: the output could not be written\n";
    return 1;
  }
  return 0;
}

// A failure nothing above expects (the JSON library's, say) ends the run with
// one line and status 1 instead of std::terminate.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "replay-limits: " << e.what() << "\n";
    return 1;
  }
}
