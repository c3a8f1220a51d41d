// replay-bench: replays every trace table of the build into four structures
// and times each with Google Benchmark.
//
//   replay-bench [--check-only] [benchmark flags...]
//
// One benchmark per structure and trace, named <Structure>/<Label>; an
// iteration creates an empty structure and applies every patch of the table
// to it, as a replay program does. Each reports patches per second
// (items_per_second).
//
// Before anything is timed, every structure replays every table once and its
// document is compared with the trace's final document, rebuilt here by a
// plain byte-array replay (the table generator has already checked that
// this replay gives the trace's endContent). A mismatch is reported on
// standard error and ends the run with exit status 1: a wrong structure gets
// no figure. --check-only stops after the checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "bench/structures.h"

namespace {

using replay::bench::ChunkBufferReplay;
using replay::bench::GapBufferReplay;
using replay::bench::PlainStringReplay;
using replay::bench::SgiRopeReplay;

// Calls f.template operator()<T>() for each type of the tuple.
template <typename... T, typename F>
void ForEachType(std::tuple<T...>*, F&& f) {
  (f.template operator()<T>(), ...);
}

using Structures = std::tuple<ChunkBufferReplay, GapBufferReplay,
                              PlainStringReplay, SgiRopeReplay>;

// The final document of a table: each patch applied to a byte array by
// erasing and inserting elements, with the buffer's clamping rules.
template <typename Table>
std::string ExpectedDocument(const Table& table) {
  std::vector<char> doc;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const replay::Patch p = table[i];
    const auto size = static_cast<std::int64_t>(doc.size());
    if (p.deleteCount > 0) {
      const std::int64_t from = std::max<std::int64_t>(p.position, 0);
      const std::int64_t to =
          std::min(std::int64_t{p.position} + p.deleteCount, size);
      if (from < to) doc.erase(doc.begin() + from, doc.begin() + to);
    }
    const std::int64_t at = std::clamp<std::int64_t>(
        p.position, 0, static_cast<std::int64_t>(doc.size()));
    doc.insert(doc.begin() + at, p.text.begin(), p.text.end());
  }
  return {doc.begin(), doc.end()};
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

// Replays the table once into Structure; false (with a line on standard
// error) when the document is not the expected one.
template <typename Structure, typename Trace>
bool CheckDocument(const std::string& expected) {
  std::string doc;
  try {
    Structure s;
    Replay(Trace::Table(), s);
    doc = s.Document();
  } catch (const std::exception& e) {
    std::cerr << "replay-bench: " << Structure::kName << "/" << Trace::kLabel
              << ": the replay failed: " << e.what() << "\n";
    return false;
  }
  if (doc == expected) return true;
  std::cerr << "replay-bench: " << Structure::kName << "/" << Trace::kLabel
            << ": wrong document: " << doc.size() << " bytes where "
            << expected.size() << " are expected, first difference at byte "
            << FirstDifference(doc, expected) << "\n";
  return false;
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

  bool allRight = true;
  ForEachType(
      static_cast<replay::traces::AllTraces*>(nullptr), [&]<typename Trace>() {
        const std::string expected = ExpectedDocument(Trace::Table());
        ForEachType(static_cast<Structures*>(nullptr),
                    [&]<typename Structure>() {
                      allRight &= CheckDocument<Structure, Trace>(expected);
                    });
      });
  if (!allRight) return 1;
  if (checkOnly) return 0;

  ForEachType(static_cast<Structures*>(nullptr), [&]<typename Structure>() {
    ForEachType(static_cast<replay::traces::AllTraces*>(nullptr),
                [&]<typename Trace>() {
                  const std::string name = std::string(Structure::kName) + "/" +
                                           std::string(Trace::kLabel);
                  benchmark::RegisterBenchmark(name.c_str(),
                                               BM_Replay<Structure, Trace>)
                      ->Unit(benchmark::kMillisecond);
                });
  });

  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
