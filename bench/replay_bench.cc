// replay-bench: replays every trace table of the build into the structures of
// structures.h, and into absl::Cord in a build with Abseil (absl_cord.h),
// and times each with Google Benchmark.
//
//   replay-bench [--check-only] [benchmark flags...]
//
// One benchmark per structure and trace, named <Structure>/<Label>; an
// iteration creates an empty structure and applies every patch of the table
// to it, as a replay program does. Each reports patches per second
// (items_per_second). Times are in milliseconds unless
// --benchmark_time_unit names another unit.
//
// The flags are read first: an unknown flag or time unit ends the run with
// one line on standard error and exit status 2, before any replay. Then,
// before anything is timed, every structure replays every table once and its
// document is compared with the trace's final document, rebuilt here by a
// plain byte-array replay (the table generator has already checked that
// this replay gives the trace's endContent). A mismatch is reported on
// standard error and ends the run with exit status 1: a wrong structure gets
// no figure. --check-only prints one line per check and a summary on
// standard output instead, and stops after the checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "bench/absl_cord.h"
#include "bench/structures.h"
#include "buffer/testing/plain_replay.h"
#include "traces/for_each_type.h"

namespace {

using replay::bench::ChunkBufferReplay;
using replay::bench::GapBufferReplay;
using replay::bench::PieceTreeReplay;
using replay::bench::PlainStringReplay;
using replay::bench::SgiRopeReplay;

using Structures = std::tuple<ChunkBufferReplay, GapBufferReplay,
                              PlainStringReplay, SgiRopeReplay, PieceTreeReplay
#ifdef REPLAY_BENCH_ABSL_CORD
                              ,
                              replay::bench::AbslCordReplay
#endif
                              >;

// The final document of a table: the plain replay of the tests, one
// std::string and the rule of a patch.
template <typename Table>
std::string ExpectedDocument(const Table& table) {
  std::string doc;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const replay::Patch p = table[i];
    replay::testing::PlainApply(doc, p.position, p.deleteCount, p.text);
  }
  return doc;
}

template <typename Structure, typename Table>
void Replay(const Table& table, Structure& s) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const replay::Patch p = table[i];
    s.ApplyPatch(p.position, p.deleteCount, p.text);
  }
}

// The first byte at which a and b differ.
std::size_t FirstDifference(std::string_view a, std::string_view b) {
  const auto n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n),
                    b.begin())
          .first -
      a.begin());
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
  try {
    Structure s;
    Replay(Trace::Table(), s);
    doc = s.Document();
  } catch (const std::exception& e) {
    return std::string("the replay failed: ") + e.what();
  }
  if (doc == expected) return {};
  std::ostringstream problem;
  problem << "wrong document: " << doc.size() << " bytes where "
          << expected.size() << " are expected, first difference at byte "
          << FirstDifference(doc, expected);
  return problem.str();
}

template <typename Structure, typename Trace>
void BM_Replay(benchmark::State& state) {
  const auto table = Trace::Table();
  for (auto _ : state) {
    Structure s;
    Replay(table, s);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(table.size()));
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

// --help: this program's own flag, then Google Benchmark's help.
void PrintHelp() {
  std::cout << "replay-bench [--check-only] [benchmark flags]\n"
               "  --check-only: replay every table into every structure "
               "once, print one line per\n"
               "    check and a summary, and stop; nothing is timed\n"
               "  Times are in ms unless --benchmark_time_unit says "
               "otherwise.\n\n"
            << std::flush;
  benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char** argv) {
  bool checkOnly = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--check-only") == 0) {
      checkOnly = true;
    } else {
      args.push_back(argv[i]);
    }
  }

  if (const std::string unit = UnknownTimeUnit(args); !unit.empty()) {
    std::cerr << "replay-bench: " << unit
              << ": the time unit must be ns, us, ms or s\n";
    return 2;
  }
  // Milliseconds unless the flag says otherwise: Initialize sets the default
  // unit from --benchmark_time_unit when it is given.
  benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data(), PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;

  int checks = 0;
  int failed = 0;
  replay::traces::ForAllTraces([&]<typename Trace>() {
    const std::string expected = ExpectedDocument(Trace::Table());
    replay::ForEachType<Structures>([&]<typename Structure>() {
      const std::string name = BenchmarkName<Structure, Trace>();
      const std::string problem = DocumentProblem<Structure, Trace>(expected);
      ++checks;
      if (!problem.empty()) ++failed;
      if (checkOnly && problem.empty()) {
        std::cout << name << ": " << expected.size() << " bytes, as expected\n";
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
