// replay-stats: replays every trace table of the build through a counting
// chunk buffer and prints its figures.
//
//   replay-stats [--json] [--series [N]] [LABEL...]
//
// Without labels every table is replayed, in build order; labels (matched
// without regard to case) restrict the output to those traces. The default
// output is one table with a column per trace; --json prints one JSON object
// per trace and line instead. --series prints, for each trace, one JSON
// object per line for the state after every N-th patch and after the last
// (replay_series.h); without N, or with a next argument that is not a
// number, N is chosen per trace for about 2,000 samples. --json and --series
// exclude each other. A command line it refuses (an unknown label or flag,
// say) is reported as tooling/flags.h reports it, with exit status 2; a
// failure of the buffer during a replay with exit status 1. A build without
// OpenSSL's libcrypto prints no SHA-256 of the documents, and says so in its
// help.
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "all_traces.h"
#include "failure/failure.h"
#include "stats/replay_series.h"
#include "stats/stats_report.h"
#include "stats/trace_stats.h"
#include "tooling/flags.h"
#include "traces/trace_selection.h"

namespace {

constexpr std::string_view kAbout =
    "Replays the built-in trace tables through a counting chunk buffer and\n"
    "prints its figures.\n"
#ifndef REPLAY_SHA256
    "This build has no SHA-256 of the documents: replay-stats computes it\n"
    "only when built with OpenSSL's libcrypto.\n"
#endif
    ;

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool series = false;
  std::int64_t interval = 0;  // 0: chosen per trace
  std::vector<std::string> wanted;
  replay::tooling::Flags flags("replay-stats", std::string(kAbout));
  flags.Switch("--json", json,
               "one JSON object per trace and line instead of the table");
  flags.OptionalWholeNumber(
      "--series", series, interval, 1, std::numeric_limits<std::int32_t>::max(),
      "the buffer's state after every N-th patch and after the last instead, "
      "one JSON object a line; without N about 2000 lines per trace");
  flags.Arguments("LABEL", wanted, "only the traces with these labels");
  if (const std::optional<int> status = flags.Parse(argc, argv)) {
    return *status;
  }
  if (json && series) {
    return flags.Refuse("--json and --series cannot be combined");
  }

  if (const std::optional<int> status = replay::tooling::RefuseUnknownLabels(
          flags, wanted, replay::traces::BuildLabels())) {
    return *status;
  }

  std::vector<replay::stats::TraceStats> all;
  std::string_view current;
  try {
    replay::traces::ForAllTraces([&]<typename Trace>() {
      if (!replay::traces::Wanted(wanted, Trace::kLabel)) return;
      current = Trace::kLabel;
      if (series) {
        const auto table = Trace::Table();
        const std::int64_t n =
            interval > 0 ? interval
                         : replay::stats::DefaultSeriesInterval(
                               static_cast<std::int64_t>(table.size()));
        replay::stats::ReplaySeries(
            table, n, [](const replay::stats::SeriesSample& sample) {
              std::cout << replay::stats::FormatSeriesJson(Trace::kLabel,
                                                           sample)
                        << '\n';
            });
        return;
      }
      replay::stats::TraceStats stats =
          replay::stats::CollectStats(Trace::kLabel, Trace::Table());
      if (json) {
        std::cout << replay::stats::FormatJson(stats) << std::endl;
      } else {
        all.push_back(std::move(stats));
      }
    });
  } catch (const replay::Failure& failure) {
    std::cout.flush();
    std::cerr << "replay-stats: " << current << ": "
              << replay::FailureMessage(failure) << '\n';
    return 1;
  }
  if (!json && !series) std::cout << replay::stats::FormatTable(all);
  std::cout.flush();
  return std::cout ? 0 : 1;
}
