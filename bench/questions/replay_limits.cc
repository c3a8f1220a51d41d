// replay-limits: what the merge limit changes, trace by trace.
//
//   replay-limits [--figures-only] [--repetitions=31] [--output=FILE]
//                 [LABEL...]
//
// For every trace table of the build (or the ones labelled, without regard
// to case), the chunk
// buffer is built with each merge limit of kLimits (64 to 8192 bytes; the
// programs' buffer joins up to 1024) and replays the trace twice over:
//
//   - once through replay-stats' collector at that limit, which checks the
//     buffer's structure after every patch (a built chunk over the limit is
//     a failure) and gives the figures of replay-stats --json, and the
//     patches whose deletion or insertion the general path took; the final
//     document must be that of a plain byte-string replay of the trace;
//   - then timed, in rounds: in each round every limit and the gap buffer
//     replay the trace once into a fresh structure, in an order shuffled
//     from a fixed seed, so that every structure is timed beside the others
//     under the same conditions. The clock is read just before the first
//     patch and just after the last; building and dropping the structure
//     are not timed.
//
// The timed buffers count nothing (NullObserver), as in the programs; each
// limit's buffer is its own instantiation in this one binary, so its times
// are to be compared with one another and with the gap buffer's beside
// them, not with replay-bench's. One JSON object per trace, structure and
// line:
//
//   {"trace": "Svelte", "structure": "ChunkBuffer", "limit": 256,
//    "ms": [1.41, ...], "median": 1.40, "generalPath": {"delete": 812,
//    "insert": 1520}, "longestBuiltChunk": 256, "stats": {...}}
//
// where "stats" is replay-stats --json's object for that limit (its
// "chunksOver1024" counts chunks over 1024 bytes at every limit, its
// "mergeablePairs" neighbours that fit that limit), and the gap buffer's
// line has "limit": null and only the times. Every line ends with "context",
// the machine as the run started (run_context.h). With --figures-only nothing
// is timed and "ms" is empty. A document that differs from the plain replay's,
// or a failure of the buffer, ends the run with status 1; a bad argument
// with status 2.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "bench/questions/question_args.h"
#include "bench/questions/run_context.h"
#include "bench/structures/chunk_buffer.h"
#include "bench/structures/gap_buffer.h"
#include "buffer/chunk_buffer.h"
#include "failure/failure.h"
#include "stats/stats_report.h"
#include "stats/trace_stats.h"
#include "tooling/document_check.h"
#include "tooling/json_line.h"
#include "traces/patch_rule.h"

namespace {

template <std::int32_t... L>
struct LimitList {};

// The limits studied, smallest first.
using StudiedLimits = LimitList<64, 128, 256, 512, 1024, 2048, 4096, 8192>;

constexpr std::string_view kUsage =
    "usage: replay-limits [--figures-only] [--repetitions=N] "
    "[--output=FILE] [LABEL...]\n"
    "Replays each trace into chunk buffers with merge limits of 64 to 8192\n"
    "bytes: their figures, checked against a plain replay, and their replay\n"
    "times beside the gap buffer's, one JSON object a line.\n";

struct Options {
  bool figuresOnly = false;
  std::int64_t repetitions = 31;
  std::string output;
  std::vector<std::string> labels;
};

// One structure replaying one trace, timed in rounds.
struct Timed {
  std::string structure;
  std::int32_t limit = 0;  // 0 for the gap buffer
  // Milliseconds of one replay into a fresh structure.
  std::function<double()> replay;
  std::vector<double> ms;
  // The figures of its line that follow the times, for a chunk buffer.
  replay::tooling::Json figures = replay::tooling::Json::object();
};

template <typename Structure, typename Table>
double TimeReplay(const Table& table) {
  auto s = std::make_unique<Structure>();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const replay::Patch p = table[i];
    s->ApplyPatch(p.position, p.deleteCount, p.text);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

template <std::int32_t Limit>
struct ChunkBufferAt {
  replay::ChunkBuffer<replay::NullObserver, replay::FastPaths, Limit> buffer;
  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
};

// The figures of the trace at one limit, the part of its line that follows
// the times; raises Fail when the document is not `expected`.
template <std::int32_t Limit, typename Trace>
replay::tooling::Json Figures(const std::string& expected) {
  const auto table = Trace::Table();
  replay::stats::BasicStatsCollector<Limit> collector;
  for (std::size_t i = 0; i < table.size(); ++i) collector.Apply(table[i]);
  const auto& counts = collector.buffer().observer();
  const std::int64_t generalDeletes =
      counts.GeneralPaths(replay::Edit::kDelete);
  const std::int64_t generalInserts =
      counts.GeneralPaths(replay::Edit::kInsert);
  const replay::stats::TraceStats stats = collector.Finish(Trace::kLabel);
  if (replay::testing::JoinChunks(collector.DocumentChunks()) != expected) {
    replay::RaiseFail("the document at limit " + std::to_string(Limit) +
                      " is not that of a plain replay");
  }
  replay::tooling::Json figures;
  figures["generalPath"]["delete"] = generalDeletes;
  figures["generalPath"]["insert"] = generalInserts;
  figures["longestBuiltChunk"] = stats.during.longestBuiltChunk;
  figures["stats"] = replay::stats::ToJson(stats);
  return figures;
}

template <typename Trace, std::int32_t... L>
std::vector<Timed> Structures(LimitList<L...>, const std::string& expected) {
  const auto table = Trace::Table();
  std::vector<Timed> out;
  (out.push_back(Timed{std::string(replay::bench::ChunkBufferReplay::kName),
                       L,
                       [table] { return TimeReplay<ChunkBufferAt<L>>(table); },
                       {},
                       Figures<L, Trace>(expected)}),
   ...);
  out.push_back(Timed{
      std::string(replay::bench::GapBufferReplay::kName),
      0,
      [table] { return TimeReplay<replay::bench::GapBufferReplay>(table); },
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

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--figures-only") {
      o.figuresOnly = true;
    } else if (arg.starts_with("--repetitions=")) {
      const std::string digits(arg.substr(arg.find('=') + 1));
      if (digits.empty() || digits.size() > 4 ||
          digits.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(digits) < 1) {
        std::cerr << "replay-limits: " << arg << ": not a value it takes\n"
                  << kUsage;
        return false;
      }
      o.repetitions = std::stoi(digits);
    } else if (arg.starts_with("--output=")) {
      o.output = std::string(arg.substr(arg.find('=') + 1));
      if (o.output.empty()) {
        std::cerr << "replay-limits: " << arg << ": not a value it takes\n"
                  << kUsage;
        return false;
      }
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg.starts_with("-")) {
      std::cerr << "replay-limits: unknown argument " << arg << "\n" << kUsage;
      return false;
    } else {
      o.labels.emplace_back(arg);
    }
  }
  return true;
}

}  // namespace

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (!replay::bench::KnownLabels("replay-limits", options.labels)) return 2;
  std::ofstream file;
  std::ostream* out =
      replay::bench::OpenOutput("replay-limits", options.output, file);
  if (out == nullptr) return 1;
  const replay::tooling::Json context = replay::bench::RunContextJson();
  int status = 0;
  replay::traces::ForAllTraces([&]<typename Trace>() {
    if (status != 0 || !replay::bench::Wanted(options.labels, Trace::kLabel)) {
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
