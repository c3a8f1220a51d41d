// replay-stats: replays every trace table of the build through a counting
// chunk buffer and prints its figures.
//
//   replay-stats [--json | --series [N]] [LABEL...]
//
// Without labels every table is replayed, in build order; labels (matched
// without regard to case) restrict the output to those traces. The default
// output is one table with a column per trace; --json prints one JSON object
// per trace and line instead. --series prints, for each trace, one JSON
// object per line for the state after every N-th patch and after the last
// (replay_series.h); without N, or with a next argument that is not a
// number, N is chosen per trace for about 2,000 samples. An unknown label or
// option is reported on standard error with exit status 2; a failure of the
// buffer during a replay with exit status 1. A build without OpenSSL's
// libcrypto prints no SHA-256 of the documents, and says so in its help.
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

namespace {

using replay::SameLabel;

constexpr std::string_view kUsage =
    "usage: replay-stats [--json | --series [N]] [LABEL...]\n"
    "Replays the built-in trace tables through a counting chunk buffer and\n"
    "prints its figures; LABELs restrict the output to those traces.\n"
    "--series prints the buffer's state after every N-th patch and after\n"
    "the last instead, one JSON object a line; without N about 2000 lines\n"
    "per trace.\n"
#ifndef REPLAY_SHA256
    "This build has no SHA-256 of the documents: replay-stats computes it\n"
    "only when built with OpenSSL's libcrypto.\n"
#endif
    ;

// The number that arg spells in decimal, if it is one from 1 to 2^31 - 1.
std::optional<std::int64_t> SeriesInterval(std::string_view arg) {
  if (arg.empty() || arg.size() > 10) return std::nullopt;
  std::int64_t n = 0;
  for (char c : arg) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return n;
}

bool AllDigits(std::string_view arg) {
  if (arg.empty()) return false;
  for (char c : arg) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool series = false;
  std::int64_t interval = 0;  // 0: chosen per trace
  std::vector<std::string_view> wanted;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      json = true;
    } else if (options && arg == "--series") {
      series = true;
      if (i + 1 < argc && AllDigits(argv[i + 1])) {
        const std::optional<std::int64_t> n = SeriesInterval(argv[++i]);
        if (!n) {
          std::cerr << "replay-stats: --series " << argv[i]
                    << ": N must be a whole number from 1 to 2147483647\n";
          return 2;
        }
        interval = *n;
      }
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::cerr << "replay-stats: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else {
      wanted.push_back(arg);
    }
  }
  if (json && series) {
    std::cerr << "replay-stats: --json and --series cannot be combined\n"
              << kUsage;
    return 2;
  }

  std::vector<std::string_view> labels;
  replay::traces::ForAllTraces(
      [&]<typename Trace>() { labels.push_back(Trace::kLabel); });
  for (std::string_view w : wanted) {
    bool known = false;
    for (std::string_view l : labels) known = known || SameLabel(w, l);
    if (!known) {
      std::cerr << "replay-stats: no trace labelled \"" << w
                << "\" in this build; it has:";
      for (std::string_view l : labels) std::cerr << ' ' << l;
      std::cerr << '\n';
      return 2;
    }
  }
  const auto selected = [&](std::string_view label) {
    if (wanted.empty()) return true;
    for (std::string_view w : wanted) {
      if (SameLabel(w, label)) return true;
    }
    return false;
  };

  std::vector<replay::stats::TraceStats> all;
  std::string_view current;
  try {
    replay::traces::ForAllTraces([&]<typename Trace>() {
      if (!selected(Trace::kLabel)) return;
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
