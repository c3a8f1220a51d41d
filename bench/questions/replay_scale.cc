// replay-scale: how the cost of a patch grows with the document, for the
// chunk buffer and the structures it is compared with.
//
//   replay-scale [--check-only] [--families=sessions,scattered]
//                [--labels=A,B] [--max-copies=64] [--min-bytes=16384]
//                [--max-bytes=67108864] [--edits=2000] [--seed=1]
//                [--quadratic-max-bytes=4194304] [--seconds=0.2]
//                [--repetitions=5] [--max-run-seconds=1] [--output=FILE]
//
// The workloads (scale_workloads.h): for every trace table of the build (or
// those of --labels, matched without regard to case), the trace replayed
// k = 1, 2, 4, ... --max-copies times in a row; and on documents of
// S = --min-bytes, 4 S, 16 S, ... up to --max-bytes, --edits single-byte
// insertions and deletions at random positions drawn from --seed. A
// structure whose cost of a patch grows with the document on every patch
// (its registry line says QUADRATIC) is left out of any workload whose
// document is larger than --quadratic-max-bytes. A structure one of whose
// replays of a workload took more than --max-run-seconds is left out of the
// larger workloads of the same series (a trace's sessions, or the scattered
// edits): the output then simply has no point for it there.
//
// Every workload is first replayed into every structure once and its
// document compared with that of a plain byte-string replay of the same
// patches (traces/patch_rule.h); a mismatch ends the run with
// status 1 before that workload is timed. Then the structures take turns:
// each is built afresh with the starting document (not timed), the patches
// are applied under the clock, and the turns go on until a structure has
// spent --seconds in all or run --repetitions times. One JSON object per
// structure and workload and line:
//
//   {"family": "sessions", "trace": "Svelte", "copies": 4,
//    "bytes": 73804, "patches": 78996, "structure": "<name>",
//    "nsPerPatch": [3.1, 3.0], "median": 3.05, "context": {...}}
//
// "structure" is the registry's name of the structure, "bytes" the larger of
// the starting and the final document; "context" is the machine as the run
// started (run_context.h). With --check-only nothing is timed: one line per
// check, with the size and the 64-bit FNV-1a hash of the structure's
// document, and a summary. A command line it refuses ends the run with
// status 2, as tooling/flags.h says.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "all_structures.h"
#include "all_traces.h"
#include "bench/questions/question_args.h"
#include "bench/questions/run_context.h"
#include "bench/questions/scale_workloads.h"
#include "tooling/document_check.h"
#include "tooling/flags.h"
#include "tooling/json_line.h"
#include "tooling/steady_heap.h"
#include "traces/for_each_type.h"
#include "traces/trace_selection.h"

namespace {

using replay::bench::Workload;

// One structure of the comparison, behind two functions.
struct Structure {
  std::string_view name;
  // Whether the cost of a patch grows with the whole document (QUADRATIC).
  bool quadratic = false;
  // The document left by the workload.
  std::function<std::string(const Workload&)> document;
  // Seconds to apply the workload's patches to a structure that holds its
  // starting document.
  std::function<double(const Workload&)> time;
};

template <typename S>
Structure MakeStructure() {
  return Structure{S::kName, replay::bench::kQuadratic<S>,
                   [](const Workload& w) {
                     auto s = std::make_unique<S>();
                     replay::bench::BuildStart(*s, w.start);
                     replay::bench::ApplyWorkload(*s, w);
                     return s->Document();
                   },
                   [](const Workload& w) {
                     auto s = std::make_unique<S>();
                     replay::bench::BuildStart(*s, w.start);
                     const auto t0 = std::chrono::steady_clock::now();
                     replay::bench::ApplyWorkload(*s, w);
                     const auto t1 = std::chrono::steady_clock::now();
                     return std::chrono::duration<double>(t1 - t0).count();
                   }};
}

// Every structure of the registry, in its order, but those it lists
// NOT_IN_SCALE (a replay far too slow for documents of many megabytes).
std::vector<Structure> AllStructures() {
  std::vector<Structure> all;
  replay::ForEachType<replay::bench::ScaleStructures>(
      [&]<typename S>() { all.push_back(MakeStructure<S>()); });
  return all;
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct Options {
  bool checkOnly = false;
  bool sessions = true;
  bool scattered = true;
  std::vector<std::string> labels;
  std::int64_t maxCopies = 64;
  std::int64_t minBytes = 16384;
  std::int64_t maxBytes = 67108864;
  std::int64_t edits = 2000;
  std::uint64_t seed = 1;
  std::int64_t quadraticMaxBytes = 4194304;
  double seconds = 0.2;
  std::int64_t repetitions = 5;
  double maxRunSeconds = 1.0;
  std::string output;
};

// What one workload is, for the output.
struct Point {
  std::string family;
  std::string trace;  // empty for the scattered edits
  std::int64_t copies = 1;
  std::int64_t bytes = 0;
  std::int64_t patches = 0;

  std::string Name(std::string_view structure) const {
    std::string name = std::string(structure) + "/" + family + "/";
    if (!trace.empty()) return name + trace + "/" + std::to_string(copies);
    return name + std::to_string(bytes);
  }
};

class Runner {
 public:
  Runner(const Options& options, std::ostream& out)
      : options_(options),
        out_(out),
        context_(replay::bench::RunContextJson()),
        structures_(AllStructures()) {}

  // Checks, then times (unless checkOnly), the workload; false when a
  // document was wrong.
  bool Run(const Point& point, const Workload& w, const std::string& expected) {
    const std::string series = point.family + "/" + point.trace;
    if (series != series_) {
      series_ = series;
      retired_.clear();
    }
    std::vector<const Structure*> taking;
    for (const Structure& s : structures_) {
      if (s.quadratic && point.bytes > options_.quadraticMaxBytes) continue;
      if (std::find(retired_.begin(), retired_.end(), s.name) != retired_.end())
        continue;
      taking.push_back(&s);
    }
    bool ok = true;
    for (const Structure* s : taking) {
      std::string doc;
      const std::string problem = replay::tooling::CheckDocument(
          [&] {
            const auto t0 = std::chrono::steady_clock::now();
            std::string made = s->document(w);
            const auto t1 = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(t1 - t0).count() >
                options_.maxRunSeconds) {
              retired_.push_back(s->name);
            }
            return made;
          },
          expected, doc);
      ++checks_;
      if (!problem.empty()) {
        ++failed_;
        ok = false;
        (options_.checkOnly ? std::cout : std::cerr)
            << (options_.checkOnly ? "" : "replay-scale: ")
            << point.Name(s->name) << ": " << problem << "\n";
      } else if (options_.checkOnly) {
        std::cout << point.Name(s->name) << ": " << doc.size()
                  << " bytes, fnv1a " << std::hex << std::setw(16)
                  << std::setfill('0') << Fnv1a(doc) << std::dec
                  << ", as expected\n";
      }
    }
    if (!ok || options_.checkOnly) return ok;

    std::vector<std::vector<double>> times(taking.size());
    std::vector<double> spent(taking.size(), 0.0);
    for (std::int64_t rep = 0; rep < options_.repetitions; ++rep) {
      bool any = false;
      for (std::size_t i = 0; i < taking.size(); ++i) {
        if (rep > 0 && spent[i] >= options_.seconds) continue;
        const double t = taking[i]->time(w);
        spent[i] += t;
        if (t > options_.maxRunSeconds &&
            std::find(retired_.begin(), retired_.end(), taking[i]->name) ==
                retired_.end()) {
          retired_.push_back(taking[i]->name);
        }
        times[i].push_back(t * 1e9 / static_cast<double>(point.patches));
        any = true;
      }
      if (!any) break;
    }
    for (std::size_t i = 0; i < taking.size(); ++i)
      Print(point, *taking[i], times[i]);
    return true;
  }

  int checks() const { return checks_; }
  int failed() const { return failed_; }

 private:
  void Print(const Point& point, const Structure& s,
             std::vector<double> nsPerPatch) {
    replay::tooling::Json line;
    line["family"] = point.family;
    line["trace"] = point.trace.empty() ? replay::tooling::Json(nullptr)
                                        : replay::tooling::Json(point.trace);
    line["copies"] = point.copies;
    line["bytes"] = point.bytes;
    line["patches"] = point.patches;
    line["structure"] = s.name;
    line["nsPerPatch"] = replay::tooling::Json::array();
    for (const double ns : nsPerPatch) {
      line["nsPerPatch"].push_back(replay::tooling::SignificantDigits(ns, 6));
    }
    std::sort(nsPerPatch.begin(), nsPerPatch.end());
    const std::size_t n = nsPerPatch.size();
    const double median = n % 2
                              ? nsPerPatch[n / 2]
                              : (nsPerPatch[n / 2 - 1] + nsPerPatch[n / 2]) / 2;
    line["median"] = replay::tooling::SignificantDigits(median, 6);
    line["context"] = context_;
    out_ << replay::tooling::JsonLine(line) << '\n' << std::flush;
  }

  const Options& options_;
  std::ostream& out_;
  // The machine as the run started, on every line.
  const replay::tooling::Json context_;
  std::vector<Structure> structures_;
  // The structures left out of the rest of the current series.
  std::string series_;
  std::vector<std::string_view> retired_;
  int checks_ = 0;
  int failed_ = 0;
};

template <typename Trace>
bool RunSessions(Runner& runner, const Options& options) {
  std::int64_t length = 0;
  Workload w;
  w.patches = replay::bench::ClampedPatches(Trace::Table(), length);
  // Positions of the last copy must stay in the 32-bit range.
  if (length * options.maxCopies > std::int64_t{1} << 30) {
    std::cerr << "replay-scale: " << Trace::kLabel << ": " << options.maxCopies
              << " copies are too long a document\n";
    return false;
  }
  w.shift = static_cast<std::int32_t>(length);
  std::string expected;
  std::int64_t done = 0;
  for (std::int64_t k = 1; k <= options.maxCopies; k *= 2) {
    for (; done < k; ++done)
      replay::tooling::PlainReplay(expected, w.patches, done * length);
    w.copies = static_cast<std::int32_t>(k);
    Point point{"sessions", std::string(Trace::kLabel), k,
                static_cast<std::int64_t>(expected.size()),
                k * static_cast<std::int64_t>(w.patches.size())};
    if (!runner.Run(point, w, expected)) return false;
  }
  return true;
}

bool RunScattered(Runner& runner, const Options& options) {
  for (std::int64_t bytes = options.minBytes; bytes <= options.maxBytes;
       bytes *= 4) {
    const std::string start = replay::bench::ScatteredStart(bytes);
    Workload w;
    w.start = start;
    w.patches =
        replay::bench::ScatteredEdits(bytes, options.edits, options.seed);
    std::string expected = start;
    replay::tooling::PlainReplay(expected, w.patches);
    Point point{"scattered", "", 1, bytes, options.edits};
    if (!runner.Run(point, w, expected)) return false;
  }
  return true;
}

}  // namespace

int Main(int argc, char** argv) {
  // Each replay is timed with the pages of the one before it reused, not
  // faulted in again.
  replay::tooling::KeepFreedHeap();
  Options options;
  constexpr std::int64_t kMaxDocument = std::int64_t{1} << 30;
  std::vector<std::string> families = {"sessions", "scattered"};
  std::int64_t seed = 1;
  replay::tooling::Flags flags(
      "replay-scale",
      "Times the patches of longer and longer sessions of each trace and of\n"
      "scattered edits on larger and larger documents, per structure, one\n"
      "JSON object a line; every document is checked first.\n");
  flags.Switch("--check-only", options.checkOnly,
               "check every document, print one line per check and a "
               "summary, and time nothing");
  flags.List("--families", families, {"sessions", "scattered"},
             "the workloads (default sessions,scattered)");
  flags.List("--labels", options.labels, {},
             "the traces whose sessions are replayed (default all)");
  flags.WholeNumber("--max-copies", options.maxCopies, 1, 1024,
                    "the most copies of a trace in a row");
  flags.WholeNumber("--min-bytes", options.minBytes, 1, kMaxDocument,
                    "the smallest document of the scattered edits");
  flags.WholeNumber("--max-bytes", options.maxBytes, 1, kMaxDocument,
                    "the largest document of the scattered edits");
  flags.WholeNumber("--edits", options.edits, 1, std::int64_t{1} << 24,
                    "the scattered edits on each document");
  flags.WholeNumber("--seed", seed, 0, std::int64_t{1} << 62,
                    "where the draws of the scattered edits start");
  flags.WholeNumber("--quadratic-max-bytes", options.quadraticMaxBytes, 0,
                    kMaxDocument,
                    "the largest document a structure whose cost of a patch "
                    "grows with the document (QUADRATIC in the registry) is "
                    "timed on");
  flags.Number("--seconds", options.seconds, 0, true, 3600,
               "the time a structure spends on a workload, in seconds");
  flags.WholeNumber("--repetitions", options.repetitions, 1, 1000,
                    "the most timed replays of a workload per structure");
  flags.Number("--max-run-seconds", options.maxRunSeconds, 0, false, 3600,
               "a structure one of whose replays took longer, in seconds, is "
               "left out of the larger workloads of the same series");
  flags.Text("--output", options.output, "FILE",
             "the file the lines go to (default standard output)");
  if (const std::optional<int> status = flags.Parse(argc, argv)) {
    return *status;
  }
  options.seed = static_cast<std::uint64_t>(seed);
  options.sessions =
      std::find(families.begin(), families.end(), "sessions") != families.end();
  options.scattered = std::find(families.begin(), families.end(),
                                "scattered") != families.end();
  if (const std::optional<int> status = replay::tooling::RefuseUnknownLabels(
          flags, options.labels, replay::traces::BuildLabels())) {
    return *status;
  }
  std::ofstream file;
  std::ostream* out =
      replay::bench::OpenOutput("replay-scale", options.output, file);
  if (out == nullptr) return 1;
  Runner runner(options, *out);
  bool ok = true;
  if (options.sessions) {
    replay::traces::ForAllTraces([&]<typename Trace>() {
      if (ok && replay::traces::Wanted(options.labels, Trace::kLabel)) {
        ok = RunSessions<Trace>(runner, options);
      }
    });
  }
  if (ok && options.scattered) ok = RunScattered(runner, options);
  if (options.checkOnly) {
    std::cout << runner.checks() << " checks, ";
    if (runner.failed() == 0) {
      std::cout << "all passed\n";
    } else {
      std::cout << runner.failed() << " failed\n";
    }
  }
  return ok ? 0 : 1;
}

// A failure nothing above expects (the JSON library's, say) ends the run with
// one line and status 1 instead of std::terminate.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "replay-scale: " << e.what() << "\n";
    return 1;
  }
}
